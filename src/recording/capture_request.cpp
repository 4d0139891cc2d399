// Capture requests: the pre-flight dialog, the start countdown (timer 3) with its click-through
// overlay, or a direct start.
#include "recording/capture_request.h"

#include <dwmapi.h>

#include <algorithm>
#include <vector>

#include "core/modeless_dialogs.h"
#include "core/settings.h"
#include "core/trace.h"
#include "core/notices.h"
#include "core/tray_rules.h"
#include "capture/capture.h"
#include "core/recording.h"
#include "encode/media_foundation.h"
#include "recording/recording_control.h"
#include "recording/window_target.h"
#include "ui/overlays/countdown_rules.h"
#include "ui/overlays/region_overlay.h"
#include "ui/preflight/preflight_dialog.h"

bool start_in_progress = false;
int32_t requested_capture_type = 0;

namespace {

int32_t countdown_type = 0;
uint32_t seconds_left = 0;
bool overlay_visible = false;

void show_countdown_tooltip(int32_t type, uint32_t seconds) {
    wchar_t tip[tray_tooltip_capacity];
    countdown_tooltip(type, seconds, tip, tray_tooltip_capacity);
    tray_set_tooltip(tip);
}

WindowFacts window_facts(HWND window) {
    WindowFacts f{};
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    f.ours = pid == GetCurrentProcessId();
    f.visible = IsWindowVisible(window) != FALSE;
    f.minimized = IsIconic(window) != FALSE;
    const LONG_PTR ex_style = GetWindowLongPtrW(window, GWL_EXSTYLE);
    f.tool = (ex_style & WS_EX_TOOLWINDOW) != 0;
    f.topmost = (ex_style & WS_EX_TOPMOST) != 0;
    RECT r{};
    f.empty = !GetWindowRect(window, &r) || r.right <= r.left || r.bottom <= r.top;
    DWORD cloaked = 0;
    f.cloaked =
        SUCCEEDED(DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloaked, sizeof cloaked)) && cloaked != 0;
    f.shell = window == GetShellWindow() || window == GetDesktopWindow();
    return f;
}

// The window a window capture records: the foreground window, or when that is one of the program's
// own windows (the saved window, a message box, the pre-flight dialog) the user's window below it;
// null when there is none.
HWND user_target_window() {
    const HWND foreground = GetForegroundWindow();
    const WindowFacts foreground_facts = foreground ? window_facts(foreground) : WindowFacts{};
    if (foreground && !foreground_facts.ours) return foreground;
    std::vector<HWND> windows;
    std::vector<WindowFacts> facts;
    for (HWND w = GetTopWindow(nullptr); w && windows.size() < 4096; w = GetWindow(w, GW_HWNDNEXT)) {
        windows.push_back(w);
        facts.push_back(window_facts(w));
    }
    const int pick =
        pick_capture_window(foreground ? &foreground_facts : nullptr, facts.data(), facts.size());
    if (pick >= 0) return windows[static_cast<size_t>(pick)];
    trace_event(L"capture.no_user_window");
    return nullptr;
}

// Picks the monitor: the foreground window's for a window capture, else the one under the mouse, else
// the primary one.
HMONITOR countdown_monitor(int32_t type) {
    HMONITOR monitor = nullptr;
    if (type == capture_window) {
        if (HWND target = user_target_window()) monitor = MonitorFromWindow(target, MONITOR_DEFAULTTONULL);
    }
    if (!monitor) {
        POINT cursor{};
        if (GetCursorPos(&cursor)) monitor = MonitorFromPoint(cursor, MONITOR_DEFAULTTONULL);
    }
    if (!monitor) monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    return monitor;
}

void show_countdown(int32_t type) {
    if (!settings.ShowStartCountdownOverlay) return;
    const HMONITOR monitor = countdown_monitor(type);
    if (!monitor) return;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) return;
    overlay_visible = true;
    SetWindowLongW(main_window, GWL_EXSTYLE,
                   WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT);
    SetLayeredWindowAttributes(main_window, 0, 216, LWA_ALPHA);
    const RECT& r = info.rcMonitor;
    SetWindowPos(main_window, HWND_TOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE);
    InvalidateRect(main_window, nullptr, FALSE);
}

// A GDI font owned for one paint.
class PaintFont {
  public:
    PaintFont(int height, int weight)
        : font_(CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH,
                            L"Segoe UI")) {}
    ~PaintFont() {
        if (font_) DeleteObject(font_);
    }
    PaintFont(const PaintFont&) = delete;
    PaintFont& operator=(const PaintFont&) = delete;
    HFONT get() const { return font_; }

  private:
    HFONT font_;
};

// With ShowPreflight the dialog chooses and starts; it is opened afresh for the request, with the
// request's type and the target under the mouse or in the foreground.
void open_preflight_for_capture(CaptureType type) {
    POINT cursor{};
    const HMONITOR under = GetCursorPos(&cursor) ? MonitorFromPoint(cursor, MONITOR_DEFAULTTOPRIMARY)
                                                 : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    preflight.mode = type;
    if (type == capture_monitor) preflight.monitor = under;
    if (type == capture_window) preflight.window = user_target_window();
    if (type == capture_region) {
        preflight.region_chosen = false;
        preflight.monitor = under;
    }
    close_preflight_dialog();
    open_preflight_dialog();
}

// Window and monitor targets: the foreground window, or the monitor under the mouse.
void start_capture_of_type(CaptureType type) {
    if (type == capture_window) {
        start_window_recording(user_target_window()); // null: refused with "No window is selected!"
        return;
    }
    POINT cursor{};
    const HMONITOR monitor =
        GetCursorPos(&cursor) ? MonitorFromPoint(cursor, MONITOR_DEFAULTTONULL) : nullptr;
    start_monitor_recording(monitor);
}

} // namespace

void start_region_capture(HMONITOR monitor, const RECT& region) {
    // The overlay's Enter starts here, after begin_capture has returned: marked in progress like the
    // other starts, so a shortcut pressed while a refusal's message box is shown starts nothing inside
    // this start (whose failure would then strip that recording of its capture and HUD).
    const bool outer = start_in_progress;
    start_in_progress = true;
    requested_capture_type = capture_region;
    start_region_recording(monitor, region);
    start_in_progress = outer;
}

void request_capture(CaptureType type) {
    if (recording.stopping) return; // the stop's message boxes pump messages; nothing starts inside
    const CaptureRouting routing =
        route_capture_request(settings.ShowPreflight != 0, cli_mode, settings.StartDelaySec);
    switch (routing.route) {
    case CaptureRoute::preflight: open_preflight_for_capture(type); return;
    case CaptureRoute::direct: begin_capture(type); return;
    case CaptureRoute::countdown:
        countdown_type = type;
        seconds_left = routing.seconds;
        SetTimer(main_window, main_timer_countdown, 1000, nullptr);
        show_countdown(type);
        show_countdown_tooltip(type, routing.seconds);
        return;
    }
}

void begin_capture(CaptureType type) {
    if (recording.stopping) return;
    if (!media_foundation_available()) { // Windows without Media Foundation: nothing can be recorded
        trace_event(L"capture.media_foundation_missing");
        if (cli_mode)
            show_notice(media_foundation_missing_text, app_caption, MB_ICONERROR);
        else
            tray_balloon(media_foundation_missing_text, L"Cannot Start Recording", NIIF_WARNING);
        tray_report_problem(L"recording did not start");
        return;
    }
    start_in_progress = true;
    requested_capture_type = type;
    switch (type) {
    case capture_region: open_region_overlay(start_region_capture); break;
    case capture_window:
    case capture_monitor:
    default: start_capture_of_type(type); break;
    }
    start_in_progress = false;
    if (!recording.active && !(type == capture_region && region_overlay_open()))
        tray_report_problem(L"recording did not start");
}

bool countdown_running() {
    return countdown_type != 0;
}

void cancel_countdown() {
    if (countdown_type == 0 && !overlay_visible) return;
    countdown_type = 0;
    seconds_left = 0;
    if (main_window) KillTimer(main_window, main_timer_countdown);
    if (overlay_visible) {
        overlay_visible = false;
        SetWindowPos(main_window, HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
        SetWindowLongW(main_window, GWL_EXSTYLE, 0);
    }
    tray_refresh_tooltip();
}

void countdown_tick() {
    const int32_t type = countdown_type;
    const CountdownStep step = countdown_step(type, seconds_left, recording.active);
    switch (step.action) {
    case CountdownAction::cancel: cancel_countdown(); return;
    case CountdownAction::wait:
        seconds_left = step.seconds_left;
        show_countdown_tooltip(type, seconds_left);
        if (overlay_visible) InvalidateRect(main_window, nullptr, FALSE);
        return;
    case CountdownAction::start:
        cancel_countdown();
        begin_capture(static_cast<CaptureType>(type));
        return;
    }
}

bool countdown_overlay_visible() {
    return overlay_visible;
}

uint32_t countdown_seconds_left() {
    return seconds_left;
}

void paint_countdown(HDC dc, const RECT& client) {
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SetBkMode(dc, TRANSPARENT);
    const CountdownFontSizes sizes =
        countdown_font_sizes(client.right - client.left, client.bottom - client.top);
    const PaintFont number_font(sizes.number, 700), title_font(sizes.title, 700), hint_font(sizes.hint, 600);
    const int cy = client.top + (client.bottom - client.top) / 2;
    const HGDIOBJ old_font = SelectObject(dc, title_font.get());

    RECT title = client;
    title.bottom = cy - std::max(sizes.title / 2, 18) - sizes.number / 2;
    SetTextColor(dc, 0x60EBFF);
    DrawTextW(dc, L"Recording starts in", -1, &title, DT_SINGLELINE | DT_BOTTOM | DT_CENTER);

    wchar_t number[16];
    wsprintfW(number, L"%u", seconds_left);
    RECT whole = client;
    SelectObject(dc, number_font.get());
    SetTextColor(dc, 0xFFFFFF);
    DrawTextW(dc, number, -1, &whole, DT_SINGLELINE | DT_VCENTER | DT_CENTER);

    RECT hint = client;
    hint.top = cy + std::max(sizes.hint / 2, 18) + sizes.number / 2;
    SelectObject(dc, hint_font.get());
    SetTextColor(dc, 0xE0E0E0);
    DrawTextW(dc, L"Press capture hotkey again to cancel", -1, &hint, DT_SINGLELINE | DT_CENTER);
    SelectObject(dc, old_font);
}
