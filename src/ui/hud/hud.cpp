// The HUD's windows, layout and periodic updates. Painting is hud_paint.cpp.
#include "ui/hud/hud.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <cwchar>
#include <iterator>

#include "core/app.h"
#include "core/settings.h"
#include "core/text_format.h"
#include "core/trace.h"
#include "core/trace_format.h"
#include "core/ui_resources.h"
#include "core/recording.h"
#include "ui/dialogs/dialog_plumbing.h"

// The one HUD state shared by these functions and the window procedure; its window and button
// handles are set to null whenever those windows are destroyed.
Hud hud;

namespace {

// The sampler in place until another is installed: both meters read as off.
HudMeterSamples no_meter_samples() {
    return {meter_off_sample, meter_off_sample};
}

LRESULT CALLBACK hud_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;

bool register_hud_class() {
    // Registered once per process; ERROR_CLASS_ALREADY_EXISTS counts as success, so an existing
    // class with this name is used as it is.
    if (hud.class_registered) return true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = hud_window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = ui_resources.arrow_cursor ? ui_resources.arrow_cursor : LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = hud_window_class_name;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    hud.class_registered = true;
    return true;
}

void delete_fonts() {
    if (hud.normal_font) DeleteObject(hud.normal_font);
    if (hud.bold_font) DeleteObject(hud.bold_font);
    hud.normal_font = hud.bold_font = nullptr;
}

HFONT create_hud_font(int size, int weight, UINT dpi) {
    // A negative height asks for the character height in pixels; sizes are at 96 DPI, so size 11
    // at 144 DPI gives -MulDiv(11, 144, 96) = -17.
    return CreateFontW(-MulDiv(size, static_cast<int>(dpi), 96), 0, 0, 0, weight, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                       DEFAULT_PITCH, L"Segoe UI");
}

void create_fonts(HWND display) {
    const UINT dpi = get_window_dpi(display);
    // The old fonts are deleted before new ones replace them, so a DPI change does not leak the
    // previous pair.
    delete_fonts();
    hud.normal_font = create_hud_font(11, FW_NORMAL, dpi);
    hud.bold_font = create_hud_font(13, FW_BOLD, dpi);
}

void set_button_fonts() {
    for (HWND button : {hud.pause_button, hud.stop_button})
        if (button) SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(hud.normal_font), TRUE);
}

void invalidate(HWND window) {
    // No erase is asked for: both windows answer WM_ERASEBKGND themselves and paint their whole
    // client area.
    if (window) InvalidateRect(window, nullptr, FALSE);
}

void free_paint_buffer() {
    // The original bitmap is selected back first, because a bitmap still selected into a DC cannot
    // be deleted.
    if (hud.back_dc && hud.back_old_bitmap) SelectObject(hud.back_dc, hud.back_old_bitmap);
    if (hud.back_bitmap) DeleteObject(hud.back_bitmap);
    if (hud.back_dc) DeleteDC(hud.back_dc);
    hud.back_dc = nullptr;
    hud.back_bitmap = nullptr;
    hud.back_old_bitmap = nullptr;
    hud.back_width = hud.back_height = 0;
}

void paint_controls(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (!dc) return;
    RECT client;
    GetClientRect(window, &client);
    HIGHCONTRASTW contrast{sizeof contrast, 0, nullptr};
    // In high contrast the panel takes the window colour instead of the button face.
    const bool high = SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
                      (contrast.dwFlags & HCF_HIGHCONTRASTON);
    FillRect(dc, &client, GetSysColorBrush(high ? COLOR_WINDOW : COLOR_BTNFACE));
    EndPaint(window, &ps);
}

// Draws through the kept back buffer when it can be had, directly on the window otherwise.
void paint_display(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (!dc) return;
    RECT client;
    GetClientRect(window, &client);
    const int width = client.right, height = client.bottom;
    if (width > 0 && height > 0) {
        // The back buffer is kept between paints and made again only when the size changes: a 300
        // × 80 buffer is reused at 300 × 80 and replaced at 320 × 80.
        if (!hud.back_dc) hud.back_dc = CreateCompatibleDC(dc);
        if (hud.back_dc && (!hud.back_bitmap || hud.back_width != width || hud.back_height != height)) {
            if (hud.back_old_bitmap) SelectObject(hud.back_dc, hud.back_old_bitmap);
            if (hud.back_bitmap) DeleteObject(hud.back_bitmap);
            hud.back_old_bitmap = nullptr;
            hud.back_width = hud.back_height = 0;
            hud.back_bitmap = CreateCompatibleBitmap(dc, width, height);
            // When the bitmap cannot be made, the recorded size stays 0, this paint draws
            // directly, and the next paint tries again.
            if (hud.back_bitmap) {
                hud.back_old_bitmap = SelectObject(hud.back_dc, hud.back_bitmap);
                hud.back_width = width;
                hud.back_height = height;
            }
        }
        if (hud.back_dc && hud.back_bitmap) {
            paint_hud_display(hud.back_dc, client);
            // One copy of the finished picture, so the window never shows a half-drawn frame.
            BitBlt(dc, 0, 0, width, height, hud.back_dc, 0, 0, SRCCOPY);
        } else {
            paint_hud_display(dc, client);
        }
    }
    EndPaint(window, &ps);
}

LRESULT controls_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_COMMAND:
        // Only the control id counts, not the notification code.
        if (LOWORD(wparam) == hud_pause_button_id) {
            // The main window pauses or resumes, as for the pause shortcut.
            if (recording.active) PostMessageW(main_window, WM_REC_PAUSE, 0, 0);
            return 0;
        }
        if (LOWORD(wparam) == hud_stop_button_id) {
            if (recording.active)
                PostMessageW(main_window, WM_REC_STOP, 0, 0);
            else
                recording.stop_during_start = true;
            return 0;
        }
        break;
    case WM_PAINT: paint_controls(window); return 0;
    case WM_ERASEBKGND: return 1;
    // Clicking the panel never activates it, so the window being recorded keeps the focus.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_DESTROY:
        // Only the current handle is cleared: an older window, or one destroyed after
        // hide_recording_hud cleared the handles, leaves a newer panel's handle alone.
        if (window == hud.controls_window) hud.controls_window = nullptr;
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT display_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_PAINT: paint_display(window); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_NCHITTEST: return HTTRANSPARENT; // clicks go to what lies below
    case WM_TIMER:
        // The three timers share WM_TIMER and are told apart by id.
        if (wparam == hud_timer_meters) hud_update_meters(window);
        if (wparam == hud_timer_time) hud_update_time(window);
        if (wparam == hud_timer_free_space) hud_update_free_space(window);
        return 0;
    case WM_DISPLAYCHANGE: // a new resolution or rotation
        layout_hud(window);
        return 0;
    case WM_SETTINGCHANGE: // the taskbar moved, grew or hides itself
        // Other setting changes go on to DefWindowProcW.
        if (wparam != SPI_SETWORKAREA) break;
        layout_hud(window);
        return 0;
    case WM_DPICHANGED:
        // The suggested rectangle is ignored: the panel is placed again in its own corner.
        create_fonts(window);
        set_button_fonts();
        layout_hud(window);
        invalidate(window);
        return 0;
    case WM_DESTROY:
        for (UINT_PTR id : {hud_timer_meters, hud_timer_time, hud_timer_free_space})
            KillTimer(window, id);
        delete_fonts();
        free_paint_buffer();
        // The buttons are children of the controls window, which is owned by this one; their
        // handles are dropped with this window's.
        if (window == hud.display_window) {
            hud.display_window = nullptr;
            hud.pause_button = nullptr;
            hud.stop_button = nullptr;
        }
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK hud_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    // hide_recording_hud forgets the handles before it destroys the windows, so the controls window is
    // also known by its style: only the display window is layered.
    const bool controls =
        window == hud.controls_window || (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYERED) == 0;
    if (controls) return controls_message(window, message, wparam, lparam);
    return display_message(window, message, wparam, lparam);
}

// A push button presses itself with SetFocus, which activates its top-level window whatever its
// WS_EX_NOACTIVATE says; the panel would then take the focus from the window being recorded. So the
// HUD's buttons handle the left button themselves: capture, pressed look, and BN_CLICKED to the
// controls window on a release inside, without ever asking for the focus.
LRESULT CALLBACK no_focus_button_proc(HWND button, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                      DWORD_PTR) noexcept {
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // Capture keeps the release coming to this button even when the pointer leaves it.
        SetCapture(button);
        SendMessageW(button, BM_SETSTATE, TRUE, 0);
        return 0;
    case WM_MOUSEMOVE:
        if (GetCapture() == button) {
            RECT client;
            GetClientRect(button, &client);
            const POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
            // While held, the pressed look follows whether the pointer is inside the button.
            SendMessageW(button, BM_SETSTATE, PtInRect(&client, at), 0);
        }
        return 0;
    case WM_LBUTTONUP:
        if (GetCapture() == button) {
            RECT client;
            GetClientRect(button, &client);
            const POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
            ReleaseCapture(); // WM_CAPTURECHANGED releases the pressed look
            // A release outside, or on a disabled button (the pause button before the recording
            // runs), sends nothing.
            if (PtInRect(&client, at) && IsWindowEnabled(button))
                SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                             reinterpret_cast<LPARAM>(button));
        }
        return 0;
    case WM_CAPTURECHANGED: SendMessageW(button, BM_SETSTATE, FALSE, 0); return 0;
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    // The subclass is removed at the last message, then default processing goes on.
    case WM_NCDESTROY: RemoveWindowSubclass(button, no_focus_button_proc, 0); break;
    }
    return DefSubclassProc(button, message, wparam, lparam);
}

HWND create_button(const wchar_t* text, int id) {
    const HWND button = CreateWindowExW(
        0, L"BUTTON", text, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 0, 0, hud.controls_window,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    if (button && !SetWindowSubclass(button, no_focus_button_proc, 0, 0)) {
        // The button is destroyed; the caller sees null and gives up the whole panel.
        DestroyWindow(button); // a button that would take the focus is no button for this panel
        return nullptr;
    }
    return button;
}

// The user is told nothing (the recording goes on without a panel); the trace says what failed.
bool trace_create_failed(const wchar_t* window) {
    // Returns false so a caller can return its result directly.
    trace_eventf(L"hud.create_failed call=CreateWindowExW window=%ls error=%u", window,
                 static_cast<unsigned>(GetLastError()));
    return false;
}

// The rest of the showing: windows, buttons, fonts and timers; false when the HUD must not stay.
bool create_hud_windows(const RECT& work) {
    const HINSTANCE module = GetModuleHandleW(nullptr);
    // Both windows start 1 × 1 in the work area's last pixel and hidden; layout_hud gives them
    // their real place and size and show_recording_hud shows them.
    const int x = work.right - 1, y = work.bottom - 1;
    hud.display_window = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW |
                                             WS_EX_TRANSPARENT | WS_EX_TOPMOST,
                                         hud_window_class_name, hud_display_title, WS_POPUP, x, y, 1, 1,
                                         main_window, nullptr, module, nullptr);
    if (!hud.display_window) return trace_create_failed(L"display");
    create_fonts(hud.display_window);

    hud.controls_window = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST,
                                          hud_window_class_name, hud_controls_title, WS_POPUP, x, y, 1, 1,
                                          hud.display_window, nullptr, module, nullptr);
    // On each failure the caller's hide_recording_hud destroys whatever was already made.
    if (!hud.controls_window) return trace_create_failed(L"controls");
    hud.pause_button = create_button(hud_pause_button_text(false), hud_pause_button_id);
    hud.stop_button = create_button(L"Stop recording", hud_stop_button_id);
    if (!hud.pause_button || !hud.stop_button) return trace_create_failed(L"button");

    set_button_fonts();
    EnableWindow(hud.pause_button, FALSE); // enabled once the recording runs
    // A layered window is not drawn until its attributes are set; 255 makes it fully opaque.
    SetLayeredWindowAttributes(hud.display_window, 0, 255, LWA_ALPHA);
    // Runs after both buttons and the fonts exist, which layout_hud requires.
    layout_hud(hud.display_window);

    // Capture exclusion on both windows; a panel that would appear in the recording is not shown.
    if (!hud_set_display_affinity(hud.display_window, WDA_EXCLUDEFROMCAPTURE) ||
        !hud_set_display_affinity(hud.controls_window, WDA_EXCLUDEFROMCAPTURE)) {
        trace_eventf(L"hud.exclude_failed error=%u", static_cast<unsigned>(GetLastError()));
        return false;
    }
    return true;
}

bool monitor_work_area(HMONITOR monitor, RECT& work) {
    MONITORINFO info{sizeof info, {}, {}, 0};
    // No monitor or no monitor information leaves work untouched and gives false.
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return false;
    work = info.rcWork;
    return true;
}

int text_width(HDC dc, HFONT font, const wchar_t* text) {
    SelectObject(dc, font);
    SIZE size{};
    // The font stays selected into dc; layout_hud selects the original one back when done.
    GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &size);
    return size.cx;
}

int text_height(HDC dc, HFONT font) {
    SelectObject(dc, font);
    TEXTMETRICW metrics{};
    return GetTextMetricsW(dc, &metrics) ? metrics.tmHeight : 0;
}

} // namespace

// Replaceable hooks, read through these pointers at each use.
HudMeterSampler hud_take_meter_samples = no_meter_samples;
DisplayAffinitySetter hud_set_display_affinity = SetWindowDisplayAffinity;
WindowsVersionReader hud_read_windows_version = read_windows_version;

void show_recording_hud() {
    if (!settings.ShowRecordingHUD || cli_mode || app_exiting) return;
    // Any earlier panel is destroyed first, so at most one is shown.
    hide_recording_hud();
    // Before build 19041 the exclusion is granted but acts as WDA_MONITOR: the panel would be
    // recorded as a black box, so there is none.
    WindowsVersion version{};
    // A failed read leaves the major version and the build at 0 for the check below.
    if (!hud_read_windows_version(version)) version = {};
    if (!hud_capture_exclusion_works(version.major, version.build)) {
        trace_eventf(L"hud.exclude_unavailable build=%u", static_cast<unsigned>(version.build));
        return;
    }
    // The chosen monitor, else the primary one, which holds the point (0, 0).
    HMONITOR monitor = hud.hud_monitor ? hud.hud_monitor : MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
    RECT work{};
    if (!monitor_work_area(monitor, work)) return;
    if (!register_hud_class()) {
        trace_eventf(L"hud.create_failed call=RegisterClassExW error=%u",
                     static_cast<unsigned>(GetLastError()));
        return;
    }
    if (!create_hud_windows(work)) {
        hide_recording_hud(); // nothing is shown to the user
        return;
    }

    const bool active = recording.active;
    // While recording, each meter is off when the recording does not capture that source; before
    // it runs, the settings decide.
    hud.mic = {active ? !recording.microphone : settings.CaptureMicrophone == 0, 0.0f, 0};
    hud.system = {active ? !recording.system_audio : settings.CaptureAudio == 0, 0.0f, 0};
    // A stop pressed on an earlier panel must not stop this recording.
    recording.stop_during_start = false;
    hud.shown_paused = recording.paused;
    copy_text(hud.elapsed_text, hud_elapsed_capacity, L"00:00:00");
    copy_text(hud.free_text, hud_free_capacity, L"Free: unknown");
    hud.free_low = false;
    // The texts and meters are filled now instead of after the first timer tick.
    hud_update_time(hud.display_window);
    hud_update_meters(hud.display_window);
    hud_update_free_space(hud.display_window);
    // Meters every 100 ms, time every 250 ms, free space every 2000 ms.
    SetTimer(hud.display_window, hud_timer_meters, 100, nullptr);
    SetTimer(hud.display_window, hud_timer_time, 250, nullptr);
    SetTimer(hud.display_window, hud_timer_free_space, 2000, nullptr);
    // Both windows are shown and raised without activation and without moving or resizing what
    // layout_hud placed.
    for (HWND window : {hud.display_window, hud.controls_window})
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0,
                     SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    invalidate(hud.display_window);
    invalidate(hud.controls_window);
    trace_event(L"hud.shown");
}

void hide_recording_hud() {
    const HWND display = hud.display_window, controls = hud.controls_window;
    // The handles are cleared first; the controls window is destroyed before the display window
    // that owns it.
    hud.display_window = hud.controls_window = hud.pause_button = hud.stop_button = nullptr;
    if (controls && IsWindow(controls)) DestroyWindow(controls);
    if (display && IsWindow(display)) DestroyWindow(display);
}

void hud_recording_running() {
    if (!hud.display_window) return;
    if (hud.pause_button) EnableWindow(hud.pause_button, TRUE);
    hud_update_time(hud.display_window);
    hud_update_meters(hud.display_window);
    hud_update_free_space(hud.display_window);
    invalidate(hud.display_window);
    // Carries out a stop pressed while the recording was still starting.
    if (recording.stop_during_start) {
        recording.stop_during_start = false;
        PostMessageW(main_window, WM_REC_STOP, 0, 0);
    }
}

void hud_update_time(HWND display) {
    wchar_t text[hud_elapsed_capacity];
    format_hms(recording_elapsed_ms(), text, hud_elapsed_capacity);
    // The time is repainted only when its text or the paused state changed; the button text is set
    // on every call.
    const bool repaint = wcscmp(text, hud.elapsed_text) != 0 || recording.paused != hud.shown_paused;
    copy_text(hud.elapsed_text, hud_elapsed_capacity, text);
    hud.shown_paused = recording.paused;
    if (hud.pause_button) SetWindowTextW(hud.pause_button, hud_pause_button_text(recording.paused));
    if (repaint) invalidate(display);
}

void hud_update_meters(HWND display) {
    // Without a recording a captured source shows 0 and one not captured shows off.
    float mic = settings.CaptureMicrophone ? 0.0f : meter_off_sample;
    float system = settings.CaptureAudio ? 0.0f : meter_off_sample;
    if (recording.active) {
        // The peaks are taken only while recording, so none is lost to an idle panel.
        const HudMeterSamples samples = hud_take_meter_samples();
        mic = samples.mic;
        system = samples.system;
    }
    const bool mic_changed = step_meter(hud.mic, mic);
    const bool system_changed = step_meter(hud.system, system);
    // step_meter reports whether a meter changed; repainting happens only then.
    if (mic_changed || system_changed) invalidate(display);
}

void hud_update_free_space(HWND display) {
    wchar_t text[hud_free_capacity];
    hud_free_space_text(recording.free_known, recording.free_bytes, recording.hud_low_space, text);
    // Low space is shown only when the free space is known.
    const bool low = recording.free_known && recording.hud_low_space;
    // Nothing changed, so no repaint.
    if (wcscmp(text, hud.free_text) == 0 && low == hud.free_low) return;
    copy_text(hud.free_text, hud_free_capacity, text);
    hud.free_low = low;
    invalidate(display);
}

void layout_hud(HWND display) {
    // Both fonts and the controls window are required, so layout waits until creation has made
    // them.
    if (!display || !hud.normal_font || !hud.bold_font || !hud.controls_window) return;
    HDC dc = GetDC(display);
    if (!dc) return;
    // text_width and text_height select fonts into dc; the original is put back before the DC is
    // released.
    const HGDIOBJ old_font = GetCurrentObject(dc, OBJ_FONT);
    HudTextMetrics m{};
    m.normal_height = text_height(dc, hud.normal_font);
    m.bold_height = text_height(dc, hud.bold_font);
    // The widest texts each line can show are measured, so the layout can reserve their width.
    m.bold_starting = text_width(dc, hud.bold_font, L"STARTING");
    m.bold_paused = text_width(dc, hud.bold_font, L"PAUSED");
    m.bold_reserved_time = text_width(dc, hud.bold_font, hud_reserved_time_text);
    m.normal_mic_off = text_width(dc, hud.normal_font, L"Mic off");
    m.normal_system_off = text_width(dc, hud.normal_font, L"System off");
    for (size_t i = 0; i < std::size(hud_reserved_free_texts); ++i)
        m.normal_free[i] = text_width(dc, hud.normal_font, hud_reserved_free_texts[i]);
    m.normal_pause = text_width(dc, hud.normal_font, hud_pause_button_text(false));
    m.normal_resume = text_width(dc, hud.normal_font, hud_pause_button_text(true));
    m.normal_stop = text_width(dc, hud.normal_font, L"Stop recording");
    SelectObject(dc, old_font);
    ReleaseDC(display, dc);

    const UINT dpi = get_window_dpi(display);
    hud.layout = layout_hud_panel(m, dpi);
    const HudLayout& l = hud.layout;

    RECT work{};
    // The chosen monitor, else the one nearest the display window; with neither, the panel keeps
    // its place.
    if (!monitor_work_area(hud.hud_monitor, work) &&
        !monitor_work_area(MonitorFromWindow(display, MONITOR_DEFAULTTONEAREST), work))
        return;
    const HudPoint at =
        place_hud_panel({work.left, work.top, work.right, work.bottom}, l.width, l.height, dpi);
    SetWindowPos(display, HWND_TOPMOST, at.x, at.y, l.width, l.height, SWP_NOACTIVATE);
    // The controls window is placed at its offset inside the panel, both topmost.
    SetWindowPos(hud.controls_window, HWND_TOPMOST, at.x + l.controls_x, at.y + l.controls_y,
                 l.controls_width, l.controls_height, SWP_NOACTIVATE);
    // The buttons are placed inside the controls window: pause at its left edge, stop at stop_x,
    // both the full controls height.
    if (hud.pause_button)
        SetWindowPos(hud.pause_button, nullptr, 0, 0, l.pause_width, l.controls_height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    if (hud.stop_button)
        SetWindowPos(hud.stop_button, nullptr, l.stop_x, 0, l.stop_width, l.controls_height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
}
