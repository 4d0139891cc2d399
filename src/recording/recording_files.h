#pragma once
// The recording's files and folder on disk: names, the folder's existence and writability, and its
// free space. User-interface thread, except query_free_space (any thread).
#include <windows.h>

#include <cstdint>

// Forms recording.final_path and recording.temp_path in OutputFolder from the local start time
// (with "-preflight-test" while the pre-flight test runs), at any length Windows takes; false when
// 1000 names are taken or the paths are longer than that.
bool make_timestamped_paths(const SYSTEMTIME& local_time);
// Forms both paths from the --output text: a directory gets a timestamped name (OutputFolder is left
// as it was); anything else names the file (".mp4" added when it has no extension) in a folder that
// is created when missing. The full path may be of any length Windows takes (a relative text in a deep
// current folder). False when it is longer, or either file already exists: --output never overwrites
// a file.
bool resolve_output_option();
// The path exists as a directory, creating it with missing parents when absent (any length).
bool ensure_directory(const wchar_t* path);
// Creates, opens for writing and deletes a temporary file in `folder` (any length); on failure
// `error_out` holds the Win32 error (3 for an empty folder).
bool probe_folder_writable(const wchar_t* folder, DWORD& error_out);
// Free bytes available to this user in `folder`; on failure `error_out` holds the Win32 error (3 for
// an empty folder). Goes through free_space_function so that tests can stand in for the disk.
bool query_free_space(const wchar_t* folder, uint64_t& bytes_out, DWORD& error_out);
using FreeSpaceFunction = BOOL(WINAPI*)(LPCWSTR folder, PULARGE_INTEGER available, PULARGE_INTEGER total,
                                        PULARGE_INTEGER total_free);
extern FreeSpaceFunction free_space_function; // GetDiskFreeSpaceExW

// The suffix of a pre-flight test recording's name; set by the pre-flight dialog while its test runs.
extern bool preflight_test_naming;
