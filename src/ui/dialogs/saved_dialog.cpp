#include "ui/dialogs/saved_dialog.h"

#include <shellapi.h>

#include <cstdint>
#include <iterator>
#include <string>

#include "core/modeless_dialogs.h"
#include "core/settings.h"
#include "core/modeless_dialogs.h"
#include "core/text_format.h"
#include "core/notices.h"
#include "base/long_path.h"
#include "output/manifest_file.h"
#include "output/saved_summary.h"
#include "core/recording.h"
#include "ui/dialogs/clipboard.h"
#include "ui/dialogs/dialog_plumbing.h"
#include "ui/dialogs/dialog_template.h"

namespace {

// The open window's own texts; written by show_saved_dialog just before it creates the window.
wchar_t saved_summary[saved_summary_capacity];
// Any length; the file calls take them through file_api_path.
std::wstring saved_recording_path;
std::wstring saved_manifest_path;

constexpr uint32_t saved_dialog_style =
    0x80C80840; // WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER | DS_SETFONT
constexpr int button_row[] = {saved_open_id, saved_show_id, saved_copy_id, saved_delete_id, IDCANCEL};

INT_PTR shell_open(HWND owner, const wchar_t* path) {
    return reinterpret_cast<INT_PTR>(ShellExecuteW(owner, L"open", path, nullptr, nullptr, SW_SHOWNORMAL));
}

void warn(HWND dialog, const wchar_t* text) {
    MessageBoxW(dialog, text, L"Vorlith", MB_OK | MB_ICONWARNING);
}

void delete_recording(HWND dialog) {
    if (saved_recording_path.empty()) return;
    const std::wstring question = saved_delete_question(saved_recording_path.c_str());
    if (MessageBoxW(dialog, question.c_str(), L"Delete Recording",
                    MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
        return;
    if (!DeleteFileW(file_api_path(saved_recording_path).c_str())) {
        const DWORD error = GetLastError();
        wchar_t message[256];
        format_text(
            message, std::size(message),
            L"Could not delete the recording.\n\nIf it is open in a player, close it and try again.\n\n"
            L"Error %u.",
            static_cast<unsigned>(error));
        MessageBoxW(dialog, message, L"Delete Recording", MB_OK | MB_ICONERROR);
        return; // the buttons stay, so the user can try again
    }
    if (!saved_manifest_path.empty())
        (void)DeleteFileW(file_api_path(saved_manifest_path).c_str()); // a manifest left behind is harmless
    SetDlgItemTextW(dialog, saved_summary_id, L"Recording deleted.");
    for (int id : {saved_open_id, saved_show_id, saved_copy_id, saved_delete_id})
        EnableWindow(GetDlgItem(dialog, id), FALSE);
}

INT_PTR CALLBACK saved_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) noexcept {
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemTextW(dialog, saved_summary_id, saved_summary);
        fit_saved_dialog(dialog);
        return FALSE; // no focus yet: setting it would activate the window (see show_saved_dialog)
    case WM_COMMAND:
        // Only the control id counts, not the notification code.
        switch (LOWORD(wparam)) {
        case IDOK:
        case IDCANCEL: DestroyWindow(dialog); return TRUE;
        case saved_open_id:
            if (!saved_recording_path.empty() &&
                saved_recording_opener(dialog, saved_recording_path.c_str()) <= 32)
                warn(dialog, L"Could not open the recording.");
            return TRUE;
        case saved_show_id:
            if (!saved_recording_path.empty()) open_folder_and_select(saved_recording_path.c_str());
            return TRUE;
        case saved_copy_id:
            if (!saved_recording_path.empty() &&
                !copy_text_to_clipboard(dialog, saved_recording_path.c_str()))
                warn(dialog, L"Could not copy the path to the clipboard.");
            return TRUE;
        case saved_delete_id: delete_recording(dialog); return TRUE;
        }
        return FALSE;
    case WM_CLOSE: DestroyWindow(dialog); return TRUE;
    case WM_DESTROY:
        if (dialog == saved_dialog_window) saved_dialog_window = nullptr;
        return TRUE;
    }
    return FALSE;
}

bool build_saved_template(TemplateBuffer& buffer) {
    namespace ds = dialog_style;
    size_t at = dialog_begin_template(buffer, saved_dialog_style, 340, 148, "Recording Saved", 9, "Segoe UI");
    if (buffer.overflow) return false;
    // The header's extended style (bytes 4 to 7): WS_EX_APPWINDOW, so the ownerless window has a
    // taskbar button.
    const uint32_t app_window = WS_EX_APPWINDOW;
    for (int i = 0; i < 4; ++i)
        buffer.data[4 + i] = static_cast<uint8_t>(app_window >> (8 * i));
    at =
        dialog_add_item(buffer, at, "", saved_summary_id, class_static, ds::static_no_prefix, 8, 8, 324, 108);
    at = dialog_add_item(buffer, at, "Open", saved_open_id, class_button,
                         ds::default_push_button | ds::tab_stop, 8, 126, 60, 14);
    at = dialog_add_item(buffer, at, "Show in folder", saved_show_id, class_button, ds::tab_stop, 72, 126, 68,
                         14);
    at =
        dialog_add_item(buffer, at, "Copy path", saved_copy_id, class_button, ds::tab_stop, 144, 126, 60, 14);
    at = dialog_add_item(buffer, at, "Delete", saved_delete_id, class_button, ds::tab_stop, 208, 126, 56, 14);
    dialog_add_item(buffer, at, "Close", IDCANCEL, class_button, ds::tab_stop, 268, 126, 64, 14);
    dialog_set_control_count(buffer, 6);
    return !buffer.overflow;
}

} // namespace

RecordingOpener saved_recording_opener = shell_open;

void show_saved_dialog(bool manifest_written) {
    build_saved_summary_text(
        manifest_info,
        {manifest_written, settings.ApplicationLocalAudio != 0, recording.system_peak_level.load()},
        saved_summary);
    saved_recording_path = manifest_info.recording_path;
    saved_manifest_path = manifest_info.manifest_path;
    close_saved_dialog();

    alignas(4) uint8_t memory[1024] = {};
    TemplateBuffer buffer{memory, sizeof memory, false};
    if (!build_saved_template(buffer)) return; // 1 KiB holds this fixed template
    saved_dialog_window =
        CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(memory),
                                   nullptr, saved_dialog_proc, 0);
    if (!saved_dialog_window) return; // silent, as the stop sequence has nothing to fall back on
    // In front once, without staying on top and without taking the foreground: the user's application
    // keeps the keyboard, so a Space or Enter typed there never reaches the Open button, and the next
    // window shortcut finds the user's window in front. A click activates the window as usual.
    ShowWindow(saved_dialog_window, SW_SHOWNOACTIVATE);
    SetWindowPos(saved_dialog_window, HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
    SetWindowPos(saved_dialog_window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void close_saved_dialog() {
    if (saved_dialog_window && IsWindow(saved_dialog_window)) DestroyWindow(saved_dialog_window);
    saved_dialog_window = nullptr;
}

void fit_saved_dialog(HWND dialog) {
    fit_dialog_to_text(dialog, saved_summary_id, button_row, std::size(button_row), 700);
}
