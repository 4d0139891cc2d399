#pragma once
// Building a diagnostic-report folder in a chosen folder: the files are written into a staging folder
// ".vorlith-report-<pid>-<counter>.tmp", summed, scanned for recording artefacts and only then renamed
// to "Vorlith-report-<date>-<time>" (with "-2" ... "-999" when taken). Every failure removes the staging
// folder with everything in it, so either a complete report exists or nothing. Runs on the calling
// thread (the user-interface thread, or the main thread of a "--report" run); changes no setting.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/settings.h"
#include "diagnostics/report_text.h"

// What the report reads of the running program. The shell fills it, because the free-space query
// and the settings file belong to layers above this one.
struct ReportInputs {
    Settings settings;
    std::wstring settings_path; // the INI file; empty when none can be named
    std::wstring runtrace_path; // the run-trace log; empty when none can be named
    std::wstring free_space;    // free space of the output folder as text; empty when unknown
};

struct ReportResult {
    DWORD error = 0; // 0: built; otherwise the Win32 error that stopped it
    std::wstring final_path;
    uint64_t total_size = 0; // bytes of every file in the final folder
};

// The whole build for `folder` (an existing folder shorter than 212 characters). `include_full_paths`
// is the picker's check box: without it, settings.txt and system.txt name no path, user or computer,
// and every copied log is redacted.
ReportResult build_report(const wchar_t* folder, bool include_full_paths, const ReportInputs& inputs);

// --- Replaceable for tests ---
// Writes one whole new file (create_new_plain_file: never through a link; no sharing, flushed). False
// with the thread's last error set.
using ReportFileWriter = bool (*)(const std::wstring& path, const void* bytes, size_t size);
extern ReportFileWriter report_file_writer;
bool write_report_file(const std::wstring& path, const void* bytes, size_t size);
// The local and UTC time of the report (GetLocalTime and GetSystemTime).
using ReportClock = void (*)(SYSTEMTIME& local, SYSTEMTIME& utc);
extern ReportClock report_clock;
// Called with the staging folder just before the scan for forbidden files (a link anywhere in it is
// one); null in the product.
using ReportStagingHook = void (*)(const std::wstring& staging);
extern ReportStagingHook report_before_scan;

// The entries of one folder ("." and ".." included, as FindFirstFileW lists them); false when it cannot
// be listed. Replaceable so that tests can show links Wine cannot make (a junction, a symbolic link).
using ReportFolderLister = bool (*)(const std::wstring& folder, std::vector<WIN32_FIND_DATAW>& entries);
extern ReportFolderLister report_folder_lister;
bool list_folder_entries(const std::wstring& folder, std::vector<WIN32_FIND_DATAW>& entries);

// The walks below never enter a reparse point (a junction, a symbolic link).
// Deletes `folder` with all its files and subfolders; a link inside is removed itself, never what it
// points at. False when anything stayed.
bool remove_folder_tree(const std::wstring& folder);
// The sizes of all files under `folder`, recursively; links count nothing.
uint64_t folder_size(const std::wstring& folder);
