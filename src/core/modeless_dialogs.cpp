/*
 * Keeps the handles of the modeless dialogs and routes each retrieved message through them before
 * the usual translate and dispatch. This gives those dialogs Tab and arrow-key navigation.
 */
#include "core/modeless_dialogs.h"

HWND preflight_dialog_window = nullptr;
HWND saved_dialog_window = nullptr;
HWND report_dialog_window = nullptr;

namespace {

constexpr int preflight_start_command = 2117;

bool focus_is_dropped_combo(HWND focus) {
    wchar_t class_name[64];
    if (!focus || !GetClassNameW(focus, class_name, 64)) return false;
    // An open drop-down list uses Enter to take its selection, so Enter must not start the
    // recording then.
    return lstrcmpiW(class_name, L"ComboBox") == 0 && SendMessageW(focus, CB_GETDROPPEDSTATE, 0, 0) != 0;
}

} // namespace

void close_preflight_dialog() {
    if (!preflight_dialog_window) return;
    // The window may already have been destroyed; the handle is cleared either way.
    if (IsWindow(preflight_dialog_window)) DestroyWindow(preflight_dialog_window);
    preflight_dialog_window = nullptr;
}

void process_message(MSG& msg) {
    if (preflight_dialog_window) {
        const HWND dialog = preflight_dialog_window;
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN && IsWindow(dialog) &&
            (msg.hwnd == dialog || IsChild(dialog, msg.hwnd))) {
            const HWND focus = GetFocus();
            // Enter anywhere in the pre-flight dialog starts the recording, except in an open
            // combo list or when the dialog itself has focus; those cases go on to
            // IsDialogMessageW.
            if (!focus_is_dropped_combo(focus) && focus != dialog) {
                SendMessageW(dialog, WM_COMMAND, preflight_start_command, 0);
                return;
            }
        }
        if (IsDialogMessageW(dialog, &msg)) return;
    }
    if (saved_dialog_window && IsDialogMessageW(saved_dialog_window, &msg)) return;
    if (report_dialog_window && IsDialogMessageW(report_dialog_window, &msg)) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}
