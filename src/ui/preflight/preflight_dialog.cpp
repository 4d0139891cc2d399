// The pre-flight check dialog: its window, controls, layout and messages, the start checks that end
// in a posted WM_REC_PREFLIGHT_START, and the 5-second test's result.
#include "ui/preflight/preflight_dialog.h"

#include <dwmapi.h>
#include <shlwapi.h>

#include <algorithm>

#include "core/app.h"
#include "core/settings.h"
#include "core/settings_store.h"
#include "core/text_format.h"
#include "core/trace.h"
#include "base/long_path.h"
#include "base/windows_version.h"
#include "output/manifest_file.h"
#include "core/recording.h"
#include "ui/dialogs/dialog_plumbing.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/overlays/region_overlay.h"
#include "ui/preflight/preflight_internal.h"

// Value-initialised, so mode starts at 0 and every handle is null; open_preflight_dialog turns a
// mode outside 1..3 into 2 (monitor) before the first dialog is made.
Preflight preflight{};
// Value-initialised, so each hook stays null until the shell sets it; disk_text and
// open_settings_from_dialog check for null before they call one.
PreflightHooks preflight_hooks{};

namespace {

// The two ids tell the WM_TIMER messages apart; both timers are set by init_dialog and by the
// reopen path of open_preflight_dialog, and killed by WM_DESTROY and select_region.
constexpr UINT_PTR meter_timer = 5; // 100 ms: the meters
constexpr UINT_PTR text_timer = 6;  // 2000 ms: texts and layout

// One child control: the id is passed as the HMENU so GetDlgItem finds it, and the style is
// combined with WS_CHILD | WS_VISIBLE when it is created.
struct ControlRow {
    uint16_t id;
    const wchar_t* class_name;
    const wchar_t* text;
    DWORD style;
};
// In creation (and tab) order.
const ControlRow control_rows[] = {
    {id_mode_label, L"Static", L"Mode:", SS_NOPREFIX},
    {id_target_label, L"Static", L"Target:", SS_NOPREFIX},
    {id_mode_list, L"ComboBox", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
    {id_target_list, L"ComboBox", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
    {id_select_region, L"Button", L"Select region...", WS_TABSTOP},
    {id_refresh, L"Button", L"Refresh", WS_TABSTOP},
    {id_preview, L"Static", L"", SS_OWNERDRAW},
    {id_summary, L"Static", L"", SS_NOPREFIX},
    {id_microphone, L"Button", L"Microphone", BS_AUTOCHECKBOX | WS_TABSTOP},
    {id_microphone_list, L"ComboBox", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
    {id_microphone_meter, L"Static", L"", SS_OWNERDRAW},
    {id_microphone_status, L"Static", L"", SS_NOPREFIX},
    {id_system_audio, L"Button", L"System audio", BS_AUTOCHECKBOX | WS_TABSTOP},
    {id_system_meter, L"Static", L"", SS_OWNERDRAW},
    {id_system_status, L"Static", L"", SS_NOPREFIX},
    {id_disk_text, L"Static", L"", SS_NOPREFIX},
    {id_encoder_text, L"Static", L"", SS_NOPREFIX},
    {id_status_text, L"Static", L"", SS_NOPREFIX},
    {id_settings, L"Button", L"Settings...", WS_TABSTOP},
    {id_test, L"Button", L"Test 5 seconds", WS_TABSTOP},
    {id_start, L"Button", L"Start recording", BS_DEFPUSHBUTTON | WS_TABSTOP},
    {id_close, L"Button", L"Close", WS_TABSTOP},
};

// The null test comes first so IsWindow never sees a null handle; IsWindow also rejects a handle
// whose window has since been destroyed, such as a target window that was closed.
bool live(HWND window) {
    return window && IsWindow(window);
}

// Font height is negative to ask for a character height: at 144 DPI, -MulDiv(12, 144, 96) = -18
// pixels. Controls are made at 0,0 with size 0 and only get their places from layout_preflight. A
// control that fails is logged and skipped; init_dialog then checks only the five it cannot do
// without.
void create_preflight_controls(HWND dialog) {
    const UINT dpi = get_window_dpi(dialog);
    preflight.font = CreateFontW(-MulDiv(12, static_cast<int>(dpi), 96), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                                 FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                 CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Segoe UI");
    // When creation fails, the null font is still sent, and WM_SETFONT with null leaves the
    // controls on the system font.
    if (!preflight.font) trace_eventf(L"preflight.font_failed error=%lu", GetLastError());
    SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(preflight.font), TRUE);
    for (const ControlRow& c : control_rows) {
        const HWND control = CreateWindowExW(
            0, c.class_name, c.text, c.style | WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, dialog,
            reinterpret_cast<HMENU>(static_cast<UINT_PTR>(c.id)), GetModuleHandleW(nullptr), nullptr);
        if (!control) {
            trace_eventf(L"preflight.control_failed id=%u error=%lu", c.id, GetLastError());
            continue;
        }
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(preflight.font), TRUE);
    }
}

// The height DrawTextW needs for `text` wrapped at `width` in the dialog font; 0 for no text.
int32_t text_height(HWND dialog, const wchar_t* text, int32_t width) {
    // Empty text or a non-positive width skips getting a DC altogether.
    if (!text || !text[0] || width <= 0) return 0;
    const HDC dc = GetDC(dialog);
    if (!dc) return 0;
    // The dialog font is selected so the measured height matches what the controls draw; the
    // previous font goes back before the DC is released.
    const HGDIOBJ old = preflight.font ? SelectObject(dc, preflight.font) : nullptr;
    RECT r{0, 0, width, 0};
    // With DT_CALCRECT nothing is drawn: the right edge stays at `width` and DrawTextW sets the
    // bottom to the wrapped height.
    DrawTextW(dc, text, -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    if (old) SelectObject(dc, old);
    ReleaseDC(dialog, dc);
    return r.bottom - r.top;
}

// The buffer is disk_time_text_capacity long and std::min caps the read at that, so a larger
// `capacity` cannot overrun it; longer text is cut to fit before it is measured.
int32_t control_text_height(HWND dialog, uint16_t id, size_t capacity, int32_t width) {
    wchar_t text[disk_time_text_capacity];
    GetDlgItemTextW(dialog, id, text, static_cast<int>(std::min(capacity, disk_time_text_capacity)));
    return text_height(dialog, text, width);
}

// Measures the four wrapping texts at the widths for this DPI, adds the frame size and the work
// area of the monitor under the cursor, and applies the rectangles layout_preflight_controls
// returns. For example a 816-pixel-wide window with an 800-pixel client area gives frame_width 16.
void layout_preflight(HWND dialog) {
    LayoutInput in{};
    in.dpi = get_window_dpi(dialog);
    const PreflightTextWidths widths = preflight_text_widths(in.dpi);
    in.summary_height = control_text_height(dialog, id_summary, summary_text_capacity, widths.summary);
    in.encoder_height = control_text_height(dialog, id_encoder_text, encoder_text_capacity, widths.left);
    in.disk_height = control_text_height(dialog, id_disk_text, disk_time_text_capacity, widths.right);
    in.status_height = control_text_height(dialog, id_status_text, preflight_status_capacity, widths.status);
    RECT window_rect{}, client{};
    GetWindowRect(dialog, &window_rect);
    GetClientRect(dialog, &client);
    in.frame_width = (window_rect.right - window_rect.left) - (client.right - client.left);
    in.frame_height = (window_rect.bottom - window_rect.top) - (client.bottom - client.top);
    POINT cursor{};
    MONITORINFO info{};
    info.cbSize = sizeof info;
    // Work area of the monitor under the cursor (or the nearest one); if either call fails,
    // has_work_area stays false.
    if (GetCursorPos(&cursor) && GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &info)) {
        in.has_work_area = true;
        in.work_left = info.rcWork.left;
        in.work_top = info.rcWork.top;
        in.work_right = info.rcWork.right;
        in.work_bottom = info.rcWork.bottom;
    }
    const PreflightLayout layout = layout_preflight_controls(in);
    // layout.controls[i] belongs to preflight_control_ids[i]; the two arrays share one order.
    for (size_t i = 0; i < preflight_control_count; ++i) {
        const PreviewRect& r = layout.controls[i];
        SetWindowPos(GetDlgItem(dialog, preflight_control_ids[i]), nullptr, r.x, r.y, r.w, r.h,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // SWP_NOACTIVATE keeps the 2-second text timer's relayout from activating the dialog each
    // time.
    SetWindowPos(dialog, nullptr, layout.window.x, layout.window.y, layout.window.w, layout.window.h,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// Error starts as ERROR_NOT_SUPPORTED, so when either hook is null disk.ok stays false and that
// error's text is reported; the query runs only when both hooks are set.
void disk_text(wchar_t* out, size_t capacity) {
    DiskFacts disk{};
    DWORD error = ERROR_NOT_SUPPORTED;
    wchar_t error_text[320] = L"";
    if (preflight_hooks.query_free_space && preflight_hooks.format_free_space)
        disk.ok = preflight_hooks.query_free_space(settings.OutputFolder, disk.free_bytes, error);
    if (!disk.ok) {
        system_error_text(error, error_text, 320);
        disk.error_text = error_text;
    }
    disk_time_text(settings, disk, preflight_hooks.format_free_space, out, capacity);
}

// Collects the target's pixel size, its monitor's refresh rate and whether application audio
// applies, for encoder_summary_text; any size it cannot find stays 0.
void encoder_text(wchar_t* out, size_t capacity) {
    EncoderFacts facts{};
    HMONITOR monitor = nullptr;
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    if (preflight.mode == 2 && preflight.monitor) {
        monitor = preflight.monitor;
        if (GetMonitorInfoW(monitor, &info)) {
            facts.width = static_cast<uint32_t>(info.rcMonitor.right - info.rcMonitor.left);
            facts.height = static_cast<uint32_t>(info.rcMonitor.bottom - info.rcMonitor.top);
        }
    } else if (preflight.mode == 3) {
        monitor = preflight.monitor;
        // A region whose right or bottom lies before its left or top gives 0 rather than a wrapped
        // unsigned value, for example left 300 and right 100 gives width 0.
        if (preflight.region_chosen) {
            facts.width =
                static_cast<uint32_t>(std::max<LONG>(0, preflight.region.right - preflight.region.left));
            facts.height =
                static_cast<uint32_t>(std::max<LONG>(0, preflight.region.bottom - preflight.region.top));
        }
    } else if (preflight.mode == 1 && live(preflight.window)) {
        monitor = MonitorFromWindow(preflight.window, MONITOR_DEFAULTTONEAREST);
        // As the start decides it: application-local audio for a window on a build that has it.
        facts.application_audio = settings.ApplicationLocalAudio != 0 && is_windows_build_19041_or_newer();
        RECT r{};
        bool ok = false;
        // OnlyClientArea measures only the client rectangle; otherwise the DWM frame bounds are
        // used, which leave out the invisible resize borders, with GetWindowRect as the fallback
        // when DWM fails.
        if (settings.OnlyClientArea)
            ok = GetClientRect(preflight.window, &r) != FALSE;
        else
            ok = SUCCEEDED(
                     DwmGetWindowAttribute(preflight.window, DWMWA_EXTENDED_FRAME_BOUNDS, &r, sizeof r)) ||
                 GetWindowRect(preflight.window, &r);
        // A failed or empty rectangle leaves the size at 0 rather than storing a zero or negative
        // span.
        if (ok && r.right > r.left && r.bottom > r.top) {
            facts.width = static_cast<uint32_t>(r.right - r.left);
            facts.height = static_cast<uint32_t>(r.bottom - r.top);
        }
    }
    // MONITORINFOEXW carries szDevice, the display name EnumDisplaySettingsW needs for the current
    // refresh rate; without a monitor has_monitor stays false and display_hz 0.
    if (monitor && GetMonitorInfoW(monitor, &info)) {
        facts.has_monitor = true;
        DEVMODEW mode{};
        mode.dmSize = sizeof mode;
        if (EnumDisplaySettingsW(info.szDevice, ENUM_CURRENT_SETTINGS, &mode))
            facts.display_hz = mode.dmDisplayFrequency;
    }
    encoder_summary_text(settings, facts, out, capacity);
}

// One buffer is reused for the summary, disk and encoder texts in turn, each written with its own
// capacity. The check boxes are set again from settings so changes made elsewhere, such as in the
// Settings dialog, show here.
void update_preflight_texts(HWND dialog) {
    wchar_t text[disk_time_text_capacity];
    preflight_summary_text(text, summary_text_capacity);
    SetDlgItemTextW(dialog, id_summary, text);
    disk_text(text, disk_time_text_capacity);
    SetDlgItemTextW(dialog, id_disk_text, text);
    encoder_text(text, encoder_text_capacity);
    SetDlgItemTextW(dialog, id_encoder_text, text);
    SetDlgItemTextW(dialog, id_status_text, preflight.status_text);
    CheckDlgButton(dialog, id_microphone, settings.CaptureMicrophone ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, id_system_audio, settings.CaptureAudio ? BST_CHECKED : BST_UNCHECKED);
    update_preflight_meters(dialog);
}

// Region mode focuses "Select region..." because choosing a region is the next step there; other
// modes focus the mode list.
void focus_first_control(HWND dialog) {
    SetFocus(GetDlgItem(dialog, preflight.mode == 3 ? id_select_region : id_mode_list));
}

// Checks run in order (a recording already running, the Settings dialog open, a target problem);
// each failure but the first writes status_text and leaves the dialog open. Only after all pass
// does it reset the test state, stop the meters, close the dialog and post the start with wParam 1
// for a test, so the main window's handler runs the start after the dialog is gone.
void preflight_start(HWND dialog, bool test) {
    // While a recording runs, Start and Test do nothing and show no message.
    if (recording.active) return;
    if (settings_dialog_window()) { // its OK could still change what this recording is made with
        copy_text(preflight.status_text, preflight_status_capacity, settings_open_text);
        refresh_preflight(dialog);
        return;
    }
    TargetFacts target{};
    target.mode = preflight.mode;
    target.has_monitor = preflight.monitor != nullptr;
    // The window must still exist and be visible; a closed or hidden window is left to
    // preflight_target_problem to report.
    target.window_usable =
        preflight.window && IsWindow(preflight.window) && IsWindowVisible(preflight.window);
    target.region_chosen = preflight.region_chosen;
    target.region_left = preflight.region.left;
    target.region_top = preflight.region.top;
    target.region_right = preflight.region.right;
    target.region_bottom = preflight.region.bottom;
    if (const wchar_t* problem = preflight_target_problem(target)) {
        copy_text(preflight.status_text, preflight_status_capacity, problem);
        refresh_preflight(dialog);
        return;
    }
    // Reset before the start so a previous test's file name or status cannot appear in this run's
    // result.
    preflight.test_pending = test;
    preflight.test_limits_active = false;
    preflight.test_file[0] = L'\0';
    preflight.status_text[0] = L'\0';
    trace_eventf(L"preflight.start mode=%d test=%d", preflight.mode, test ? 1 : 0);
    if (test) {
        // In memory only: the settings file keeps the user's limits.
        preflight.saved_limits = apply_test_limits(settings);
        preflight.test_limits_active = true;
    }
    // The meters' own captures are closed before the start is posted, so they are not running
    // while the recording opens its devices.
    stop_preflight_meters();
    close_preflight_dialog();
    PostMessageW(main_window, WM_REC_PREFLIGHT_START, test ? 1 : 0, 0);
}

// Saves preflight_user_settings rather than `settings`, so a test's limits never reach the
// settings file; the meters restart so the changed checkbox or device takes effect at once.
void audio_setting_changed(HWND dialog) {
    settings_save(preflight_user_settings());
    start_preflight_meters();
    refresh_preflight(dialog);
}

// The dialog is disabled while the hook runs the Settings dialog and returns. When the program is
// closing it returns at once and leaves it disabled; otherwise it re-enables it, rebuilds the
// microphone list (devices or the chosen id may have changed), restarts the meters and refreshes.
void open_settings_from_dialog(HWND dialog) {
    if (!preflight_hooks.open_settings) return;
    EnableWindow(dialog, FALSE);
    (void)preflight_hooks.open_settings();
    if (app_exiting || quit_pending()) return; // the program is closing; the dialog goes with it
    EnableWindow(dialog, TRUE);
    fill_microphone_list(dialog);
    start_preflight_meters();
    refresh_preflight(dialog);
    SetForegroundWindow(dialog);
}

// The region overlay's hand-back: the chosen region, or a null monitor when it was cancelled.
void region_handed_back(HMONITOR monitor, const RECT& region) {
    if (monitor) {
        preflight.mode = capture_region;
        preflight.monitor = monitor;
        preflight.region = region;
        preflight.region_chosen = true;
    }
    open_preflight_dialog();
}

// The dialog is only hidden, not destroyed, so open_preflight_dialog later takes its reopen path.
// If the overlay did not open, the hand-back is cleared and the dialog comes back at once.
void select_region(HWND dialog) {
    stop_preflight_meters();
    KillTimer(dialog, meter_timer);
    KillTimer(dialog, text_timer);
    ShowWindow(dialog, SW_HIDE);
    region_hand_back = region_handed_back;
    open_region_overlay(nullptr); // Enter hands the region back to the dialog; nothing starts here
    if (!region_overlay_open()) {
        region_hand_back = nullptr;
        open_preflight_dialog();
    }
}

// Returns TRUE for a handled command. IDOK (Enter) and IDCANCEL (Escape) do what Start and Close
// do.
INT_PTR on_command(HWND dialog, WORD id, WORD code, HWND control) {
    switch (id) {
    case IDOK:
    case id_start: preflight_start(dialog, false); return TRUE;
    case IDCANCEL:
    case id_close: DestroyWindow(dialog); return TRUE;
    case id_mode_list: {
        if (code != CBN_SELCHANGE) return FALSE;
        const LRESULT i = SendMessageW(control, CB_GETCURSEL, 0, 0);
        const LRESULT data = i >= 0 ? SendMessageW(control, CB_GETITEMDATA, i, 0) : CB_ERR;
        // Missing or out-of-range item data falls back to monitor mode: data 0 or CB_ERR gives 2.
        preflight.mode = data == CB_ERR || data < 1 || data > 3 ? 2 : static_cast<int32_t>(data);
        // ensure_target fills the target list for the new mode before read_target_selection reads
        // from it.
        ensure_target(dialog);
        read_target_selection(dialog);
        start_preflight_meters();
        refresh_preflight(dialog);
        return TRUE;
    }
    case id_target_list:
        if (code != CBN_SELCHANGE) return FALSE;
        read_target_selection(dialog);
        start_preflight_meters();
        refresh_preflight(dialog);
        return TRUE;
    case id_refresh: refresh_targets(dialog); return TRUE;
    case id_select_region: select_region(dialog); return TRUE;
    // BS_AUTOCHECKBOX has already toggled the box, so its state is the new setting.
    case id_microphone:
        settings.CaptureMicrophone = IsDlgButtonChecked(dialog, id_microphone) == BST_CHECKED ? 1 : 0;
        audio_setting_changed(dialog);
        return TRUE;
    case id_microphone_list: {
        if (code != CBN_SELCHANGE) return FALSE;
        const LRESULT i = SendMessageW(control, CB_GETCURSEL, 0, 0);
        const LRESULT data = i >= 0 ? SendMessageW(control, CB_GETITEMDATA, i, 0) : CB_ERR;
        // Item 0 carries 0 and means the default device; every other item's data points at an id
        // string owned by the list (see fill_microphone_list), copied here into settings.
        if (data == 0 || data == CB_ERR)
            settings.MicrophoneDeviceId[0] = L'\0'; // "Default microphone"
        else
            copy_text(settings.MicrophoneDeviceId, microphone_id_capacity,
                      reinterpret_cast<const wchar_t*>(data));
        audio_setting_changed(dialog);
        return TRUE;
    }
    case id_system_audio:
        settings.CaptureAudio = IsDlgButtonChecked(dialog, id_system_audio) == BST_CHECKED ? 1 : 0;
        audio_setting_changed(dialog);
        return TRUE;
    case id_settings: open_settings_from_dialog(dialog); return TRUE;
    case id_test: preflight_start(dialog, true); return TRUE;
    default: return FALSE;
    }
}

// The window is recorded before anything else so code that reads preflight_dialog_window during
// setup finds it. If any of the five required controls is missing, the dialog is destroyed and
// false is returned. The lists are filled and the targets enumerated before ensure_target, which
// chooses from that snapshot.
bool init_dialog(HWND dialog) {
    preflight_dialog_window = dialog;
    create_preflight_controls(dialog);
    SetDlgItemTextW(dialog, id_mode_label, L"Mode:");
    SetDlgItemTextW(dialog, id_target_label, L"Target:");
    for (uint16_t id : {id_mode_list, id_target_list, id_select_region, id_microphone, id_system_audio}) {
        if (!GetDlgItem(dialog, id)) {
            DestroyWindow(dialog);
            return false;
        }
    }
    // Makes "Start recording" the default push button.
    SendMessageW(dialog, DM_SETDEFID, id_start, 0);
    fill_mode_list(dialog);
    fill_microphone_list(dialog);
    enumerate_targets();
    ensure_target(dialog);
    read_target_selection(dialog);
    start_preflight_meters();
    refresh_preflight(dialog);
    SetTimer(dialog, meter_timer, 100, nullptr);
    SetTimer(dialog, text_timer, 2000, nullptr);
    focus_first_control(dialog);
    return true;
}

INT_PTR CALLBACK preflight_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG:
        init_dialog(dialog);
        return FALSE; // the focus is already on the mode list or "Select region..."
    case WM_COMMAND:
        // LOWORD is the control id, HIWORD the notification code, and lParam the control's handle.
        return on_command(dialog, LOWORD(wparam), HIWORD(wparam), reinterpret_cast<HWND>(lparam));
    case WM_TIMER:
        if (wparam == meter_timer) {
            update_preflight_meters(dialog);
            return TRUE;
        }
        if (wparam == text_timer) {
            update_preflight_texts(dialog);
            // Texts go in before the layout, because the layout measures their current heights.
            layout_preflight(dialog);
            return TRUE;
        }
        return FALSE;
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
        if (!item) return FALSE;
        // Only the preview and the two meters are owner-drawn; any other id returns FALSE.
        if (item->CtlID == id_preview)
            paint_preview(dialog, *item);
        else if (item->CtlID == id_system_meter)
            paint_level_meter(*item, false);
        else if (item->CtlID == id_microphone_meter)
            paint_level_meter(*item, true);
        else
            return FALSE;
        return TRUE;
    }
    case WM_CTLCOLORSTATIC:
        // Transparent text on the button-face brush makes the static controls blend with the
        // dialog background.
        SetBkMode(reinterpret_cast<HDC>(wparam), TRANSPARENT);
        return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_CLOSE: DestroyWindow(dialog); return TRUE;
    // Undoes what init_dialog set up. The global is cleared only while it still names this dialog,
    // so a newer dialog's handle is never lost.
    case WM_DESTROY:
        KillTimer(dialog, meter_timer);
        KillTimer(dialog, text_timer);
        stop_preflight_meters();
        clear_preview();
        free_microphone_list(dialog);
        if (preflight.font) DeleteObject(preflight.font);
        preflight.font = nullptr;
        if (preflight_dialog_window == dialog) preflight_dialog_window = nullptr;
        return TRUE;
    default: return FALSE;
    }
}

// The empty template: the controls are created in code and sized in pixels.
TemplateBlock make_preflight_template() {
    // The size of 100 by 100 is a placeholder that layout_preflight replaces. Overflow gives an
    // empty block, on which open_preflight_dialog returns without a dialog. WS_EX_APPWINDOW gives
    // the dialog a taskbar button.
    TemplateBlock block(512);
    if (!block) return block;
    TemplateBuffer& b = block.buffer();
    constexpr uint32_t style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT;
    dialog_begin_template(b, style, 100, 100, "Pre-flight check", 9, "Segoe UI");
    if (b.overflow) return TemplateBlock(0);
    reinterpret_cast<DLGTEMPLATE*>(b.data)->dwExtendedStyle = WS_EX_APPWINDOW;
    return block;
}

} // namespace

// Order: read the selection, set the texts, take the preview, then lay out last so the layout
// measures the new texts.
void refresh_preflight(HWND dialog) {
    read_target_selection(dialog);
    update_preflight_texts(dialog);
    snapshot_preview(dialog);
    layout_preflight(dialog);
}

// An open dialog is shown and refreshed in place; calling SetTimer again with the same ids
// replaces the running timers. Otherwise a new modeless dialog is made, and its WM_INITDIALOG does
// the rest of the setup.
void open_preflight_dialog() {
    const HWND open = preflight_dialog_window;
    if (live(open)) {
        ShowWindow(open, SW_SHOWNORMAL);
        SetForegroundWindow(open);
        start_preflight_meters();
        ensure_target(open);
        refresh_preflight(open);
        SetTimer(open, meter_timer, 100, nullptr);
        SetTimer(open, text_timer, 2000, nullptr);
        focus_first_control(open);
        return;
    }
    if (preflight.mode < 1 || preflight.mode > 3) preflight.mode = 2;
    const TemplateBlock block = make_preflight_template();
    if (!block) return;
    const HWND dialog =
        CreateDialogIndirectParamW(GetModuleHandleW(nullptr), block.get(), nullptr, preflight_dialog_proc, 0);
    if (!dialog) {
        trace_eventf(L"preflight.create_failed error=%lu", GetLastError());
        return;
    }
    // Set again here since init_dialog's early return on failure destroys the dialog and
    // CreateDialogIndirectParamW then returns null.
    preflight_dialog_window = dialog;
    ShowWindow(dialog, SW_SHOWNORMAL);
    bring_window_to_front(dialog);
    focus_first_control(dialog);
}

Settings preflight_user_settings() {
    // A copy: only the copy gets the user's limits back, and `settings` keeps the test's.
    Settings user = settings;
    if (preflight.test_limits_active) restore_test_limits(user, preflight.saved_limits);
    return user;
}

// Say the user accepts a 30-minute limit during a test: `settings` takes it, apply_test_limits
// saves those 30 minutes and puts the test's limit back, so the 30 minutes return when the test
// ends.
void preflight_accept_user_settings(const Settings& accepted) {
    settings = accepted;
    if (preflight.test_limits_active) preflight.saved_limits = apply_test_limits(settings);
}

// Clears both flags, so a later preflight_test_result does nothing.
void preflight_abandon_test() {
    if (preflight.test_limits_active) restore_test_limits(settings, preflight.saved_limits);
    preflight.test_pending = false;
    preflight.test_limits_active = false;
}

// Runs only while a test is pending. It restores the user's limits first, so the facts read from
// settings are the user's own. The file is the name saved at the start, or else the recording's
// final path, reduced to its file name. The result goes into status_text, which
// update_preflight_texts shows in the reopened dialog.
void preflight_test_result() {
    if (!preflight.test_pending) return;
    if (preflight.test_limits_active) restore_test_limits(settings, preflight.saved_limits);
    preflight.test_pending = false;
    // Decided before the flag is cleared: the dialog reopens only after a test whose limits were
    // applied, and not while the program exits.
    const bool reopen = preflight.test_limits_active && !app_exiting;
    preflight.test_limits_active = false;

    TestResultFacts f{};
    f.capture_microphone = settings.CaptureMicrophone != 0;
    f.capture_audio = settings.CaptureAudio != 0;
    f.application_local_audio = settings.ApplicationLocalAudio != 0;
    f.microphone_started = recording.microphone;
    f.system_started = recording.system_audio;
    f.mic_peak = recording.mic_peak_level.load();
    f.system_peak = recording.system_peak_level.load();
    f.capture_mode = recording.capture_mode;
    const wchar_t* path = preflight.test_file[0] ? preflight.test_file : recording.final_path.c_str();
    wchar_t name[MAX_PATH] = L"";
    if (path[0]) copy_text(name, MAX_PATH, PathFindFileNameW(path));
    f.file_name = name;
    // An empty manifest path counts as not written, without asking the file system.
    f.manifest_written = !manifest_info.manifest_path.empty() && path_exists(manifest_info.manifest_path);
    test_result_text(f, preflight.status_text, preflight_status_capacity);
    trace_event(L"preflight.test_result");
    if (reopen) open_preflight_dialog();
}
