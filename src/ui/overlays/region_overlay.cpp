// The region overlay: the main window made full-screen and topmost over a frozen, dimmed picture of
// the monitor under the mouse; afterwards, while the region records, the same window is a thin
// click-through frame around it.
#include "ui/overlays/region_overlay.h"

#include <dwmapi.h>
#include <shellapi.h>

#include <algorithm>
#include <utility>

#include "base/unique_handle.h"
#include "core/app.h"
#include "core/notices.h"
#include "core/trace.h"
#include "core/ui_resources.h"
#include "core/recording.h"
#include "ui/dialogs/dialog_plumbing.h"

// Stays null unless a window that wants the region for itself sets it. on_enter and cancel take it
// with std::exchange before calling it, so each setting is used at most once.
RegionHandBack region_hand_back = nullptr;
// These default to the real DwmFlush and DPI reader; open_region_overlay and update_sizes_for_dpi
// call only through these pointers.
CompositorWait region_wait_for_compositor = DwmFlush;
WindowDpiReader region_window_dpi = get_window_dpi;

namespace {

// All overlay state lives in the single instance below. picture_dc doubles as the open flag that
// region_overlay_open reads.
struct Overlay {
    HDC picture_dc = nullptr; // the monitor as it was; null while closed
    HBITMAP picture = nullptr;
    HGDIOBJ picture_old = nullptr;
    HDC dimmed_dc = nullptr; // the same at a quarter of its brightness
    HBITMAP dimmed = nullptr;
    HGDIOBJ dimmed_old = nullptr;
    HMONITOR monitor = nullptr;
    int32_t width = 0, height = 0;
    RegionSelection selection{};
    // 0 while a new rectangle is drawn; otherwise the region_hit_test code of the handle the press
    // landed on.
    int drag_mode = 0;
    DragAnchor anchor{};
    // The preset under the mouse as of the last paint. A non-zero width makes the next press apply
    // it instead of starting a drag.
    RegionPreset armed{};
    // Set by a press that applied a preset, so the matching button release is swallowed without
    // ordering the corners.
    bool preset_just_applied = false;
    RegionStart start = nullptr; // what Enter calls with the chosen region (null: nothing starts)
    // The label fonts and grab zones for the window's DPI, made again when the DPI changes.
    UINT dpi = 0;
    Unique<GdiTraits<HFONT>> normal_font, bold_font;
    int32_t grab_x = 0, grab_y = 0;
};
Overlay overlay;

constexpr wchar_t cannot_start[] = L"Cannot Start Recording";

// Each original bitmap is put back into its memory DC before the DC is deleted, so no bitmap is
// still selected when it is deleted. Every handle is checked first, so this can run when nothing
// is held, as open_region_overlay does first.
void free_pictures() {
    if (overlay.picture_dc) {
        SelectObject(overlay.picture_dc, overlay.picture_old);
        DeleteDC(overlay.picture_dc);
    }
    if (overlay.picture) DeleteObject(overlay.picture);
    if (overlay.dimmed_dc) {
        SelectObject(overlay.dimmed_dc, overlay.dimmed_old);
        DeleteDC(overlay.dimmed_dc);
    }
    if (overlay.dimmed) DeleteObject(overlay.dimmed);
    // Nulling the DCs makes region_overlay_open report the overlay as closed.
    overlay.picture_dc = overlay.dimmed_dc = nullptr;
    overlay.picture = overlay.dimmed = nullptr;
}

// The sizing-frame width at 96 DPI, from GetSystemMetricsForDpi (looked up once in user32.dll, like
// GetDpiForWindow); the plain metric where that function is missing.
int frame_metric_at_96(int index) {
    using GetSystemMetricsForDpiFn = int(WINAPI*)(int, UINT);
    // Looked up once; only the user-interface thread calls this.
    static const GetSystemMetricsForDpiFn get_metric = [] {
        const HMODULE user32 = GetModuleHandleW(L"user32.dll");
        return user32 ? reinterpret_cast<GetSystemMetricsForDpiFn>(
                            reinterpret_cast<void*>(GetProcAddress(user32, "GetSystemMetricsForDpi")))
                      : nullptr;
    }();
    // Asking for 96 DPI gives the unscaled value, which region_overlay_sizes then scales to the
    // window's DPI.
    return get_metric ? get_metric(index, 96) : GetSystemMetrics(index);
}

HFONT create_label_font(int height, int weight) {
    return CreateFontW(height, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0,
                       L"Segoe UI");
}

// Sizes for the monitor the overlay covers: the window has its DPI once it is placed there.
void update_sizes_for_dpi() {
    const UINT dpi = region_window_dpi(main_window);
    // Fonts are rebuilt only when the DPI changed or an earlier CreateFontW returned null, so
    // calling this on every paint and hit test costs little.
    if (dpi == overlay.dpi && overlay.normal_font && overlay.bold_font) return;
    const RegionOverlaySizes sizes =
        region_overlay_sizes(dpi, frame_metric_at_96(SM_CXFRAME), frame_metric_at_96(SM_CYFRAME));
    // reset deletes the previous font. A null result leaves label_font falling back to the
    // start-up fonts.
    overlay.normal_font.reset(create_label_font(sizes.font_height, FW_NORMAL));
    overlay.bold_font.reset(create_label_font(sizes.font_height, FW_BOLD));
    overlay.grab_x = sizes.grab_x;
    overlay.grab_y = sizes.grab_y;
    overlay.dpi = dpi;
}

// The label font, or the start-up one while a font for the DPI cannot be had.
HFONT label_font(bool bold) {
    const HFONT font = bold ? overlay.bold_font.get() : overlay.normal_font.get();
    return font ? font : bold ? ui_resources.bold_font : ui_resources.normal_font;
}

void set_cursor(int code) {
    // Codes 0 to 9 pick the matching region cursor; any other code falls back to the arrow.
    const HCURSOR cursor =
        code >= 0 && code < 10 ? ui_resources.region_cursors[code] : ui_resources.arrow_cursor;
    if (cursor) SetCursor(cursor);
}

int hit_test(int32_t x, int32_t y) {
    // The grab zones are refreshed first, so a hit test after a DPI change uses the new widths.
    update_sizes_for_dpi();
    return region_hit_test(overlay.selection, x, y, overlay.grab_x, overlay.grab_y);
}

// A command-line run has nothing left to do once its region start is cancelled or failed: it ends
// with code 2 instead of waiting without a window.
void end_command_line_without_recording() {
    if (!cli_mode || recording.active) return;
    // An exit code already set by an earlier failure is kept.
    if (app_exit_code == 0) app_exit_code = 2;
    PostMessageW(main_window, WM_CLOSE, 0, 0);
}

// Esc, deactivation and WM_CLOSE; only the first two return to the pre-flight dialog.
void cancel(bool back_to_preflight) {
    SetCursor(ui_resources.arrow_cursor);
    ReleaseCapture();
    close_region_overlay();
    // The hand-back is taken and cleared even on WM_CLOSE, so a later Enter cannot call a stale
    // one. Only Esc and deactivation invoke it, with a null monitor.
    if (const RegionHandBack hand_back = std::exchange(region_hand_back, nullptr);
        hand_back && back_to_preflight)
        hand_back(nullptr, RECT{});
    // After any hand-back, a command-line run without a recording still closes the main window.
    end_command_line_without_recording();
}

void start_region_from_overlay() {
    SetCursor(ui_resources.arrow_cursor);
    ReleaseCapture();
    // Closing frees the pictures but keeps selection and monitor, which the rest of this function
    // still reads.
    close_region_overlay();
    MONITORINFO info{};
    info.cbSize = sizeof info;
    // rcMonitor is needed to turn the monitor-relative region into screen coordinates for the
    // border window.
    if (!GetMonitorInfoW(overlay.monitor, &info)) {
        tray_report_problem(L"recording did not start");
        end_command_line_without_recording();
        return;
    }
    // The window becomes the border: magenta is transparent through the colour key, clicks pass, and
    // as a tool window it has no taskbar button or Alt+Tab entry.
    SetWindowLongW(main_window, GWL_EXSTYLE, WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW);
    SetLayeredWindowAttributes(main_window, 0xFF00FF, 0, LWA_COLORKEY);
    const RegionSelection& s = overlay.selection;
    const RECT region{s.x0, s.y0, s.x1, s.y1};
    // start reports success only through recording.active, which is checked next.
    if (overlay.start) overlay.start(overlay.monitor, region);
    if (recording.active) {
        // The border window reaches 3 pixels past each side of the region. A region (100,
        // 50)-(900, 650) on a monitor at (1920, 0) gives a window at (2017, 47), 806 by 606. Its
        // 2-pixel yellow band and 1-pixel black frame from paint_region_border leave the region
        // itself under the transparent magenta. SWP_NOACTIVATE keeps focus where it is.
        SetWindowPos(main_window, HWND_TOPMOST, info.rcMonitor.left + s.x0 - 3, info.rcMonitor.top + s.y0 - 3,
                     s.x1 - s.x0 + 6, s.y1 - s.y0 + 6, SWP_SHOWWINDOW | SWP_NOACTIVATE);
        InvalidateRect(main_window, nullptr, FALSE);
        return;
    }
    tray_report_problem(L"recording did not start");
    close_region_overlay();
    end_command_line_without_recording();
}

void on_enter() {
    // Enter does nothing until a rectangle exists.
    if (!overlay.selection.selected) return;
    // A preset or a move can carry the rectangle past the monitor's edge: record what can be captured.
    if (!region_clip_to_monitor(overlay.selection, overlay.width, overlay.height)) {
        InvalidateRect(main_window, nullptr, FALSE);
        return; // nothing of it is on the monitor: keep the overlay open for another try
    }
    // With a hand-back, the clipped region goes to the window that set it, and nothing starts
    // here.
    if (const RegionHandBack hand_back = std::exchange(region_hand_back, nullptr)) {
        SetCursor(ui_resources.arrow_cursor);
        ReleaseCapture();
        close_region_overlay();
        const RegionSelection& r = overlay.selection;
        hand_back(overlay.monitor, RECT{std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1),
                                        std::max(r.y0, r.y1)});
        return;
    }
    start_region_from_overlay();
}

void on_button_down(int32_t x, int32_t y) {
    // A press over a hovered preset resizes from corner 0 and does not capture the mouse;
    // preset_just_applied makes the release skip its work.
    if (overlay.armed.width != 0) {
        region_apply_preset(overlay.selection, overlay.armed.width, overlay.armed.height);
        overlay.preset_just_applied = true;
        InvalidateRect(main_window, nullptr, FALSE);
        return;
    }
    // Handles are tested only when a rectangle exists. Otherwise, or on a miss, the press begins a
    // new rectangle at the press point.
    const int h = overlay.selection.selected ? hit_test(x, y) : 0;
    if (h != 0) {
        overlay.drag_mode = h;
        overlay.anchor = {x, y};
    } else {
        // selected stays false until a drag step gives a non-zero width and height.
        overlay.selection = {x, y, x, y, false};
        overlay.drag_mode = 0;
        InvalidateRect(main_window, nullptr, FALSE);
    }
    // Capture keeps moves and the release arriving while the drag goes past the window's edge.
    SetCapture(main_window);
}

void on_mouse_move(WPARAM keys, int32_t x, int32_t y) {
    // While a preset is armed, every move repaints, so paint_selection can check again which
    // preset the mouse is over and arm or clear it.
    if (overlay.armed.width != 0) {
        SetCursor(ui_resources.hand_cursor);
        InvalidateRect(main_window, nullptr, FALSE);
    } else if (overlay.preset_just_applied) {
        InvalidateRect(main_window, nullptr, FALSE);
    } else if (!(keys & MK_LBUTTON)) {
        const int h = overlay.selection.selected ? hit_test(x, y) : 0;
        set_cursor(h);
        if (h == 0) InvalidateRect(main_window, nullptr, FALSE); // the preset row follows the mouse
    } else if (region_drag_step(overlay.selection, overlay.drag_mode, x, y, overlay.anchor)) {
        InvalidateRect(main_window, nullptr, FALSE);
    }
}

void on_button_up() {
    if (overlay.preset_just_applied) {
        overlay.preset_just_applied = false;
        return;
    }
    // Ordering after the drag makes corner 0 the top-left, so a later preset grows from there.
    if (overlay.selection.selected) region_order(overlay.selection);
    ReleaseCapture();
}

void draw_text_at(HDC dc, int x, int y, const wchar_t* text, COLORREF colour) {
    SetTextColor(dc, colour);
    TextOutW(dc, x, y, text, static_cast<int>(wcslen(text)));
}

void paint_selection(HDC dc) {
    const RegionSelection& s = overlay.selection;
    const int l = std::min(s.x0, s.x1), r = std::max(s.x0, s.x1), t = std::min(s.y0, s.y1),
              b = std::max(s.y0, s.y1);
    // Only the selection is copied from the undimmed picture, so it shows at full brightness over
    // the dimmed background.
    BitBlt(dc, l, t, r - l, b - t, overlay.picture_dc, l, t, SRCCOPY);
    // The white frame sits one pixel outside the selection and covers none of the selected pixels.
    const RECT frame{l - 1, t - 1, r + 1, b + 1};
    FrameRect(dc, &frame, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetBkMode(dc, TRANSPARENT);
    const HGDIOBJ old_font = SelectObject(dc, label_font(true));
    wchar_t size[32];
    // With TA_RIGHT | TA_TOP at (r, b), the size label ends at the right edge, just below the
    // bottom-right corner.
    wsprintfW(size, L"%d x %d", r - l, b - t);
    SetTextAlign(dc, TA_RIGHT | TA_TOP);
    draw_text_at(dc, r, b, size, 0xFFFFFF);

    SetTextAlign(dc, TA_LEFT | TA_BOTTOM);
    const wchar_t label[] = L"Resize:  ";
    draw_text_at(dc, l, t, label, 0xFFFFFF);
    SIZE extent{};
    GetTextExtentPoint32W(dc, label, static_cast<int>(wcslen(label)), &extent);
    int x = l + extent.cx;
    SelectObject(dc, label_font(false));
    POINT mouse{};
    GetCursorPos(&mouse);
    ScreenToClient(main_window, &mouse);
    // armed is recomputed on every paint: it is cleared, then set to the preset whose label box
    // holds the cursor, which on_button_down then applies.
    overlay.armed = {};
    for (const RegionPreset& preset : region_presets) {
        wchar_t text[32];
        wsprintfW(text, L"%dx%d  ", preset.width, preset.height);
        GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &extent);
        // Each preset's box is its text extent just above the selection's top edge, matching the
        // TA_BOTTOM alignment used to draw it.
        const RECT box{x, t - extent.cy, x + extent.cx, t};
        const bool hovered = PtInRect(&box, mouse) != FALSE;
        if (hovered) {
            overlay.armed = preset;
            SetCursor(ui_resources.hand_cursor);
        }
        draw_text_at(dc, x, t, text, hovered ? 0xFFFFFF : 0xC0C0C0);
        x += extent.cx;
    }
    SelectObject(dc, old_font);
    SetTextAlign(dc, TA_LEFT | TA_TOP);
}

void paint_instructions(HDC dc) {
    const wchar_t line1[] = L"Select region with the mouse and press ENTER to start capture.";
    const wchar_t line2[] = L"Press ESC to cancel.";
    const HGDIOBJ old_font = SelectObject(dc, label_font(false));
    SIZE a{}, b{};
    GetTextExtentPoint32W(dc, line1, static_cast<int>(wcslen(line1)), &a);
    GetTextExtentPoint32W(dc, line2, static_cast<int>(wcslen(line2)), &b);
    const int w = std::max(a.cx, b.cx), h = a.cy;
    // The box has one text height of margin on each side and is three heights tall: with h = 20
    // and a wider line of 400, it is 440 by 60, centred on the monitor.
    const int box_w = w + 2 * h, box_h = 3 * h;
    const int left = (overlay.width - box_w) / 2, top = (overlay.height - box_h) / 2;
    const HPEN pen = CreatePen(PS_SOLID, 1, 0xFFFFFF);
    const HBRUSH brush = CreateSolidBrush(0x800000);
    const HGDIOBJ old_pen = SelectObject(dc, pen);
    const HGDIOBJ old_brush = SelectObject(dc, brush);
    Rectangle(dc, left, top, left + box_w, top + box_h);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(brush);
    DeleteObject(pen);
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_CENTER | TA_TOP);
    draw_text_at(dc, overlay.width / 2, top + h / 2, line1, 0x00FFFF);
    draw_text_at(dc, overlay.width / 2, top + h / 2 + h, line2, 0x00FFFF);
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    SelectObject(dc, old_font);
}

} // namespace

void open_region_overlay(RegionStart start) {
    POINT cursor{};
    GetCursorPos(&cursor);
    // MONITOR_DEFAULTTONULL gives null when the cursor is on no monitor; that case is reported
    // instead of falling back to the nearest monitor.
    const HMONITOR monitor = MonitorFromPoint(cursor, MONITOR_DEFAULTTONULL);
    if (!monitor) {
        tray_balloon(L"Unknown monitor!", cannot_start, NIIF_WARNING);
        return;
    }
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    // The DC made from the monitor's device name has its origin at that monitor's top-left, so the
    // copy from (0, 0) takes just this monitor.
    HDC screen =
        GetMonitorInfoW(monitor, &info) ? CreateDCW(L"DISPLAY", info.szDevice, nullptr, nullptr) : nullptr;
    if (!screen) {
        tray_balloon(L"Error getting HDC of monitor!", cannot_start, NIIF_WARNING);
        return;
    }
    // Any picture from an earlier open is freed before the new ones are made.
    free_pictures();
    const int32_t width = info.rcMonitor.right - info.rcMonitor.left;
    const int32_t height = info.rcMonitor.bottom - info.rcMonitor.top;
    overlay.picture_dc = CreateCompatibleDC(screen);
    overlay.picture = CreateCompatibleBitmap(screen, width, height);
    overlay.dimmed_dc = CreateCompatibleDC(screen);
    overlay.dimmed = CreateCompatibleBitmap(screen, width, height);
    if (!overlay.picture_dc || !overlay.picture || !overlay.dimmed_dc || !overlay.dimmed) {
        free_pictures();
        DeleteDC(screen);
        tray_balloon(L"Error getting HDC of monitor!", cannot_start, NIIF_WARNING);
        return;
    }
    overlay.picture_old = SelectObject(overlay.picture_dc, overlay.picture);
    overlay.dimmed_old = SelectObject(overlay.dimmed_dc, overlay.dimmed);
    // A window hidden just before (the countdown, the pre-flight dialog) stays on the screen until the
    // compositor has drawn the next frame: copied earlier, it would be frozen into the picture.
    if (const HRESULT hr = region_wait_for_compositor(); FAILED(hr))
        trace_eventf(L"region.wait_failed call=DwmFlush hr=0x%08lX", static_cast<unsigned long>(hr));
    BitBlt(overlay.picture_dc, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    const RECT all{0, 0, width, height};
    FillRect(overlay.dimmed_dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // A constant source alpha of 64 blends the picture over the black fill at 64/255 of its
    // strength.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 64, 0};
    AlphaBlend(overlay.dimmed_dc, 0, 0, width, height, overlay.picture_dc, 0, 0, width, height, blend);
    DeleteDC(screen);

    // Every open starts with no selection, no drag and no armed preset; start and monitor belong
    // to this open only.
    overlay.selection = {};
    overlay.drag_mode = 0;
    overlay.armed = {};
    overlay.preset_just_applied = false;
    overlay.monitor = monitor;
    overlay.start = start;
    overlay.width = width;
    overlay.height = height;
    // A tool window: no taskbar button or Alt+Tab entry for the overlay.
    SetWindowLongW(main_window, GWL_EXSTYLE, WS_EX_TOOLWINDOW);
    SetCursor(ui_resources.region_cursors[0]);
    SetWindowPos(main_window, HWND_TOPMOST, info.rcMonitor.left, info.rcMonitor.top, width, height,
                 SWP_SHOWWINDOW);
    // Bringing the window to the foreground lets Esc and Enter reach it; losing activation later
    // cancels the overlay through WM_ACTIVATEAPP.
    SetForegroundWindow(main_window);
    InvalidateRect(main_window, nullptr, FALSE);
}

void close_region_overlay() {
    // One call hides the window and drops topmost; SWP_NOMOVE | SWP_NOSIZE keep the zero position
    // and size from being applied.
    SetWindowPos(main_window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE);
    // Style 0 removes the layered, click-through and tool-window styles alike.
    SetWindowLongW(main_window, GWL_EXSTYLE, 0);
    free_pictures();
}

bool region_overlay_open() {
    // picture_dc is non-null from a successful open until free_pictures runs.
    return overlay.picture_dc != nullptr;
}

void cancel_region_overlay() {
    cancel(false);
}

const RegionSelection& region_selection() {
    return overlay.selection;
}

HMONITOR region_monitor() {
    return overlay.monitor;
}

LRESULT region_overlay_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Mouse coordinates are signed 16-bit values, so the casts keep positions left of or above the
    // client area negative.
    const int32_t x = static_cast<int16_t>(LOWORD(lparam));
    const int32_t y = static_cast<int16_t>(HIWORD(lparam));
    switch (message) {
    case WM_KEYDOWN:
        if (wparam == VK_ESCAPE) {
            cancel(true);
            return 0;
        }
        if (wparam == VK_RETURN) {
            on_enter();
            return 0;
        }
        break;
    case WM_ACTIVATEAPP:
        // wparam 0 means a window of another application is being activated.
        if (wparam == 0) cancel(true);
        return 0;
    case WM_LBUTTONDOWN: on_button_down(x, y); return 0;
    case WM_MOUSEMOVE: on_mouse_move(wparam, x, y); return 0;
    case WM_LBUTTONUP: on_button_up(); return 0;
    default: break;
    }
    // Other keys and all other messages get default handling.
    return DefWindowProcW(window, message, wparam, lparam);
}

void paint_region_overlay(HDC dc, const RECT& client) {
    if (!region_overlay_open()) return;
    // The DPI is checked before painting, so the labels use fonts for the monitor the window is
    // on.
    update_sizes_for_dpi();
    // Only the invalidated part of the client area is copied from the dimmed picture.
    BitBlt(dc, client.left, client.top, client.right - client.left, client.bottom - client.top,
           overlay.dimmed_dc, client.left, client.top, SRCCOPY);
    if (overlay.selection.selected)
        paint_selection(dc);
    else
        paint_instructions(dc);
}

void paint_region_border(HDC dc, const RECT& client) {
    // The yellow band is 2 pixels wide. The interior is the colour key set in
    // start_region_from_overlay, so only the band and the black line inside it show.
    const HBRUSH yellow = CreateSolidBrush(0x00FFFF);
    const HBRUSH magenta = CreateSolidBrush(0xFF00FF);
    FillRect(dc, &client, yellow);
    const RECT inner{client.left + 2, client.top + 2, client.right - 2, client.bottom - 2};
    FillRect(dc, &inner, magenta);
    FrameRect(dc, &inner, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    DeleteObject(magenta);
    DeleteObject(yellow);
}
