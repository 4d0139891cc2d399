/*
 * Runs the tray's diagnostic report action on the user-interface thread. create_diagnostic_report
 * guards against re-entry, asks pick_report_folder for a folder and an include-paths choice, and
 * hands them to build_report. It then shows an error box or, through show_report_created, a
 * modeless result window built from an in-memory dialog template. The window's folder and text
 * live in file-level buffers that are written before the window is created and read by
 * report_dialog_proc. report_dialog_window tracks that window and is cleared when it is destroyed.
 */
#include "diagnostics/diagnostic_report.h"

#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <iterator>

#include "core/notices.h"
#include "core/text_format.h"
#include "core/trace.h"
#include "base/long_path.h"
#include "diagnostics/report_rules.h"
#include "ui/dialogs/dialog_plumbing.h"
#include "ui/dialogs/dialog_template.h"

using Microsoft::WRL::ComPtr;

// A plain function pointer, so it can be swapped before "Open folder" is pressed; the dialog calls
// whatever it holds at that moment.
ReportFolderOpener report_folder_opener = open_folder_and_select;

namespace {

constexpr uint32_t report_dialog_style =
    0x80C80840; // WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER | DS_SETFONT
// The controls fit_dialog_to_text places below the text, in this order.
constexpr int button_row[] = {report_open_id, IDCANCEL};
constexpr int text_width_limit = 660; // pixels at 96 DPI

// The open window's own copy of its folder, for "Open folder"; written just before it is created.
std::wstring shown_folder;
// Read once, at WM_INITDIALOG, so show_report_created must format it before it creates the window;
// longer text is whatever format_text leaves within 2048 characters.
wchar_t shown_text[2048];
// Set for the whole picker and build, so a second tray command arriving through the picker's modal
// loop returns at once.
bool report_running = false;

// Returns Documents\Vorlith reports when that folder exists, plain Documents otherwise, and an
// empty string when Documents cannot be found; empty leaves the picker at its own default.
std::wstring start_folder() {
    wchar_t* documents = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &documents)) && documents) {
        folder = documents;
        const std::wstring reports = join_path(folder, L"Vorlith reports");
        if (directory_exists(reports)) folder = reports;
    }
    // Freed on every path, including a failed query; freeing a null pointer does nothing.
    CoTaskMemFree(documents);
    return folder;
}

INT_PTR CALLBACK report_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) noexcept {
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemTextW(dialog, report_text_id, shown_text);
        fit_dialog_to_text(dialog, report_text_id, button_row, std::size(button_row), text_width_limit);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case report_open_id:
            // An empty folder makes the button do nothing rather than open some default location.
            if (!shown_folder.empty()) report_folder_opener(shown_folder.c_str());
            return TRUE;
        case IDOK:
        // A modeless dialog is ended with DestroyWindow, not EndDialog; Escape arrives here as
        // IDCANCEL.
        case IDCANCEL: DestroyWindow(dialog); return TRUE;
        }
        return FALSE;
    case WM_CLOSE: DestroyWindow(dialog); return TRUE;
    case WM_DESTROY:
        // The check keeps an older window's late destruction from clearing the handle of a newer
        // one.
        if (dialog == report_dialog_window) report_dialog_window = nullptr;
        return TRUE;
    }
    return FALSE;
}

bool build_report_template(TemplateBuffer& buffer) {
    namespace ds = dialog_style;
    // The sizes are in dialog units of the 9-point font; false means the template did not fit in
    // the buffer.
    size_t at = dialog_begin_template(buffer, report_dialog_style, 340, 142, "Diagnostic Report Created", 9,
                                      "Segoe UI");
    if (buffer.overflow) return false;
    // The header's extended style (bytes 4 to 7): WS_EX_APPWINDOW, so the ownerless window has a taskbar
    // button.
    const uint32_t app_window = WS_EX_APPWINDOW;
    // Little-endian, low byte first: 0x00040000 becomes the bytes 00 00 04 00.
    for (int i = 0; i < 4; ++i)
        buffer.data[4 + i] = static_cast<uint8_t>(app_window >> (8 * i));
    // The static starts empty and gets shown_text at WM_INITDIALOG.
    at = dialog_add_item(buffer, at, "", report_text_id, class_static, ds::static_no_prefix, 8, 8, 324, 104);
    at = dialog_add_item(buffer, at, "Open folder", report_open_id, class_button,
                         ds::default_push_button | ds::tab_stop, 8, 120, 76, 14);
    dialog_add_item(buffer, at, "Close", IDCANCEL, class_button, ds::push_button | ds::tab_stop, 268, 120, 64,
                    14);
    // Must equal the number of dialog_add_item calls above.
    dialog_set_control_count(buffer, 3);
    return !buffer.overflow;
}

} // namespace

PickedReportFolder pick_report_folder(HWND owner) {
    PickedReportFolder picked;
    ComPtr<IFileDialog> picker;
    // On every early return the path stays empty and include_full_paths stays false.
    picked.hr = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&picker));
    if (FAILED(picked.hr)) return picked;
    FILEOPENDIALOGOPTIONS options = 0;
    (void)picker->GetOptions(&options); // on failure the options below stand alone
    picked.hr = picker->SetOptions(options | FOS_NOCHANGEDIR | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM |
                                   FOS_PATHMUSTEXIST);
    if (FAILED(picked.hr)) return picked;
    (void)picker->SetTitle(L"Choose a folder for the Vorlith diagnostic report"); // texts are cosmetic
    (void)picker->SetOkButtonLabel(L"Create report here");
    ComPtr<IFileDialogCustomize> customize;
    // The check box is optional. Without the customize interface, or if adding it fails, customize
    // is null and the paths stay out.
    if (SUCCEEDED(picker.As(&customize)) &&
        FAILED(customize->AddCheckButton(report_full_paths_check_id,
                                         L"Include full folder paths and user name", FALSE)))
        customize.Reset(); // no check box: the paths stay out
    const std::wstring start = start_folder();
    ComPtr<IShellItem> start_item;
    if (!start.empty() &&
        SUCCEEDED(SHCreateItemFromParsingName(start.c_str(), nullptr, IID_PPV_ARGS(&start_item))))
        (void)picker->SetFolder(start_item.Get()); // a folder it cannot start in is not an error

    picked.hr = picker->Show(owner);
    if (picked.hr != S_OK) return picked; // cancelled (or S_FALSE) or failed
    ComPtr<IShellItem> chosen;
    wchar_t* path = nullptr;
    picked.hr = picker->GetResult(&chosen);
    if (SUCCEEDED(picked.hr)) picked.hr = chosen->GetDisplayName(SIGDN_FILESYSPATH, &path);
    if (SUCCEEDED(picked.hr) && path) picked.path = path;
    CoTaskMemFree(path);
    // A success code with no file-system path becomes E_FAIL, so callers see only two outcomes: a
    // path with S_OK, or a failure.
    if (picked.path.empty()) {
        if (SUCCEEDED(picked.hr)) picked.hr = E_FAIL;
        return picked;
    }
    BOOL checked = FALSE;
    if (customize && SUCCEEDED(customize->GetCheckButtonState(report_full_paths_check_id, &checked)))
        picked.include_full_paths = checked != FALSE;
    return picked;
}

std::wstring report_failure_text(const std::wstring& folder, DWORD error) {
    wchar_t error_text[400];
    system_error_text(error, error_text, std::size(error_text));
    std::wstring text = L"Could not create the diagnostic report.\n\nFolder: ";
    text += folder;
    text += L"\nWindows error: ";
    text += error_text;
    text += L"\n\nNo partial report was left behind. Vorlith is still running.";
    return text;
}

void close_report_dialog() {
    // IsWindow covers a handle whose window is already gone; the pointer is cleared in either
    // case.
    if (report_dialog_window && IsWindow(report_dialog_window)) DestroyWindow(report_dialog_window);
    report_dialog_window = nullptr;
}

void show_report_created(const ReportResult& result, bool include_full_paths) {
    // Closing the old window first means shown_folder and shown_text are overwritten only when no
    // window reads them.
    close_report_dialog();
    shown_folder = result.final_path;
    format_text(shown_text, std::size(shown_text),
                L"Diagnostic report created.\n\nFolder:\n%ls\n\nSize: %ls (%llu bytes)\nFull folder paths: "
                L"%ls\n\nNothing was uploaded. You can open the folder now or close this window.",
                result.final_path.c_str(), report_size_text(result.total_size).c_str(),
                static_cast<unsigned long long>(result.total_size), full_paths_text(include_full_paths));
    // DLGTEMPLATE must be DWORD-aligned; zero-filling leaves unused fields and padding at zero.
    alignas(4) uint8_t memory[1024] = {};
    TemplateBuffer buffer{memory, sizeof memory, false};
    if (!build_report_template(buffer)) return; // 1 KiB holds this fixed template
    report_dialog_window =
        CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(memory),
                                   nullptr, report_dialog_proc, 0);
    if (!report_dialog_window) {
        trace_call_failed(L"report.dialog_failed", L"CreateDialogIndirectParamW", GetLastError());
        return;
    }
    ShowWindow(report_dialog_window, SW_SHOWNORMAL);
    bring_window_to_front(report_dialog_window);
}

void create_diagnostic_report(HWND owner, const ReportInputs& inputs) {
    if (report_running) return; // the picker's modal loop lets the tray menu run again
    report_running = true;
    const PickedReportFolder picked = pick_report_folder(owner);
    // The program closed while the picker was open (its owner is gone or a quit waits): no answer.
    const bool closing = quit_pending() || (owner && !IsWindow(owner));
    // Cancelling the picker yields HRESULT_FROM_WIN32(ERROR_CANCELLED); either form ends the
    // action with no message.
    if (closing || picked.hr == HRESULT_FROM_WIN32(ERROR_CANCELLED) || picked.hr == S_FALSE) {
        report_running = false;
        return;
    }
    // Shows the raw HRESULT, for example E_FAIL as 0x80004005 when the picker returned no path.
    if (FAILED(picked.hr) || picked.path.empty()) {
        wchar_t text[200];
        format_text(text, std::size(text),
                    L"Could not open the folder picker.\n\nWindows error: 0x%08X\n\nNo report was created.",
                    static_cast<unsigned>(picked.hr));
        MessageBoxW(owner, text, report_caption, MB_OK | MB_ICONERROR);
        report_running = false;
        return;
    }
    const ReportResult result = build_report(picked.path.c_str(), picked.include_full_paths, inputs);
    // Cleared before any result is shown, so a new report can start while the error box or result
    // window is still open.
    report_running = false;
    if (result.error != 0) {
        MessageBoxW(owner, report_failure_text(picked.path, result.error).c_str(), report_caption,
                    MB_OK | MB_ICONERROR);
        return;
    }
    show_report_created(result, picked.include_full_paths);
}
