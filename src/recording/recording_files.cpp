#include "recording/recording_files.h"

#include <shlobj.h>
#include <shlwapi.h>

#include "app/command_line.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "base/unique_handle.h"
#include "recording/output_names.h"
#include "recording/recording.h"

FreeSpaceFunction free_space_function = GetDiskFreeSpaceExW;
bool preflight_test_naming = false;

namespace {

bool path_exists(const wchar_t* path) {
    return PathFileExistsW(path) != FALSE;
}

bool timestamped_paths_in(const wchar_t* folder, const SYSTEMTIME& t) {
    const LocalTime time{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
    return choose_timestamped_paths(folder, time, preflight_test_naming ? L"-preflight-test" : L"",
                                    path_exists, recording.final_path, recording.temp_path);
}

} // namespace

bool make_timestamped_paths(const SYSTEMTIME& local_time) {
    return timestamped_paths_in(settings.OutputFolder, local_time);
}

bool resolve_output_option() {
    wchar_t full[MAX_PATH];
    const DWORD length = GetFullPathNameW(command_line.output_path, MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH) return false;
    if (PathIsDirectoryW(full)) {
        if (!ensure_directory(full)) return false;
        // The directory stands in for OutputFolder for this one naming only; the setting is untouched.
        SYSTEMTIME now;
        GetLocalTime(&now);
        return timestamped_paths_in(full, now);
    }
    RecordingPath final_path, temp_path;
    if (!output_file_paths(full, final_path, temp_path)) return false;
    wchar_t folder[MAX_PATH];
    copy_text(folder, MAX_PATH, final_path);
    if (!PathRemoveFileSpecW(folder) || folder[0] == L'\0' || !ensure_directory(folder)) return false;
    if (path_exists(final_path) || path_exists(temp_path)) return false;
    copy_text(recording.final_path, recording_path_capacity, final_path);
    copy_text(recording.temp_path, recording_path_capacity, temp_path);
    return true;
}

bool ensure_directory(const wchar_t* path) {
    if (path == nullptr || path[0] == L'\0') return false;
    if (path_exists(path)) return PathIsDirectoryW(path) != FALSE;
    const int result = SHCreateDirectoryExW(nullptr, path, nullptr);
    return result == ERROR_SUCCESS || result == ERROR_FILE_EXISTS || result == ERROR_ALREADY_EXISTS;
}

bool probe_folder_writable(const wchar_t* folder, DWORD& error_out) {
    error_out = 0;
    if (folder == nullptr || folder[0] == L'\0') {
        error_out = ERROR_PATH_NOT_FOUND;
        return false;
    }
    wchar_t name[MAX_PATH];
    if (GetTempFileNameW(folder, L"qib", 0, name) == 0) {
        error_out = GetLastError();
        return false;
    }
    {
        const UniqueFile file(CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_TEMPORARY, nullptr));
        if (!file) error_out = GetLastError();
    } // closed before the delete
    DeleteFileW(name);
    return error_out == 0;
}

bool query_free_space(const wchar_t* folder, uint64_t& bytes_out, DWORD& error_out) {
    bytes_out = 0;
    error_out = 0;
    if (folder == nullptr || folder[0] == L'\0') {
        error_out = ERROR_PATH_NOT_FOUND;
        return false;
    }
    ULARGE_INTEGER available{};
    if (!free_space_function(folder, &available, nullptr, nullptr)) {
        error_out = GetLastError();
        return false;
    }
    bytes_out = available.QuadPart;
    return true;
}
