#pragma once
// The tray action "Create diagnostic report...": the folder picker, the build, and the result (the
// modeless "Diagnostic Report Created" window or an error box). User-interface thread only.
#include <windows.h>

#include <string>

#include "core/modeless_dialogs.h"
#include "diagnostics/report_build.h"

inline constexpr int report_text_id = 2300;
inline constexpr int report_open_id = 2301;
inline constexpr int report_full_paths_check_id = 2302;
inline constexpr wchar_t report_caption[] = L"Diagnostic Report";
inline constexpr wchar_t report_created_title[] = L"Diagnostic Report Created";

// The open result window is report_dialog_window (core/modeless_dialogs.h), which the message loop
// gives keyboard navigation.

// The whole action, with `owner` (the main window) owning the picker and the error boxes. Runs the
// picker, builds the report and shows the result; a cancelled picker, or a program that closed while
// the picker was open, ends it silently. A second call while one runs (from the tray while the picker
// is open) does nothing.
void create_diagnostic_report(HWND owner, const ReportInputs& inputs);

// The folder picker: "Create report here" with the check box "Include full folder paths and user
// name" (unchecked), starting in Documents\Vorlith reports when it exists, else Documents.
struct PickedReportFolder {
    HRESULT hr = E_FAIL; // the picker's result; S_OK with a path
    std::wstring path;
    bool include_full_paths = false;
};
PickedReportFolder pick_report_folder(HWND owner);

// The error box's text for a failed build of `folder`.
std::wstring report_failure_text(const std::wstring& folder, DWORD error);

// Opens the result window for a built report (a previous one is destroyed first).
void show_report_created(const ReportResult& result, bool include_full_paths);
void close_report_dialog();

// What "Open folder" calls with the report's folder: open_folder_and_select, or a test's recorder.
using ReportFolderOpener = void (*)(const wchar_t* path);
extern ReportFolderOpener report_folder_opener;
