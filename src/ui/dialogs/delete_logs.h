#pragma once
// "Delete diagnostic logs" in the settings dialog: counts the run-trace log (and its ".old") beside
// the executable and the ".mp4.diag.txt" / ".mp4.stoptrace.txt" sidecars in the output folder, asks,
// deletes and reports. Recordings and manifests are never matched.
#include <windows.h>

#include <cstdint>

#include "core/settings.h"

// The sidecars directly in `folder` (no subfolders; directories skipped). With delete_files set they
// are deleted too and only the deleted ones count. An empty folder name gives 0.
uint32_t count_sidecars(const wchar_t* folder, bool delete_files);

// The button's action; every message box is owned by `dialog`.
void delete_diagnostic_logs(HWND dialog, const Settings& settings);

// The same with the run-trace log's path given (null: none); delete_diagnostic_logs passes the one
// beside the executable. The path with ".old" appended is the rotated log.
void delete_diagnostic_logs_at(HWND dialog, const wchar_t* output_folder, const wchar_t* runtrace_path);
