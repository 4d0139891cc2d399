/*
 * Forms the recording's final and temporary paths and checks the output folder before a start.
 * Timestamped names come from choose_timestamped_paths, which tests each candidate with
 * path_exists. An --output text either names a directory, which gets a timestamped name inside it,
 * or a file whose folder is created and whose two paths must both be free. Each accepted temporary
 * path is passed to note_own_recording_file. The folder probe creates and removes a scratch file,
 * and free space is read through the replaceable free_space_function.
 */
#include "recording/recording_files.h"

#include <string>

#include "core/command_line.h"
#include "core/own_recordings.h"
#include "core/settings.h"
#include "core/text_format.h"
#include "base/long_path.h"
#include "base/unique_handle.h"
#include "recording/output_names.h"
#include "core/recording.h"

// query_free_space calls only through this pointer, so a test can put a fake disk in its place.
FreeSpaceFunction free_space_function = GetDiskFreeSpaceExW;
bool preflight_test_naming = false;

namespace {

bool exists_at(const wchar_t* path) {
    return path_exists(path);
}

bool timestamped_paths_in(const wchar_t* folder, const SYSTEMTIME& t) {
    const LocalTime time{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
    // On false nothing is noted; on success both paths in recording have been filled by
    // choose_timestamped_paths.
    if (!choose_timestamped_paths(folder, time, preflight_test_naming ? L"-preflight-test" : L"", exists_at,
                                  recording.final_path, recording.temp_path))
        return false;
    note_own_recording_file(recording.temp_path);
    return true;
}

} // namespace

bool make_timestamped_paths(const SYSTEMTIME& local_time) {
    return timestamped_paths_in(settings.OutputFolder, local_time);
}

bool resolve_output_option() {
    // A relative --output is taken from the current folder, however long the full path then is.
    std::wstring full;
    if (!full_path_name(command_line.output_path, full)) return false;
    if (directory_exists(full)) {
        // The directory stands in for OutputFolder for this one naming only; the setting is untouched.
        SYSTEMTIME now;
        GetLocalTime(&now);
        return timestamped_paths_in(full.c_str(), now);
    }
    std::wstring final_path, temp_path;
    if (!output_file_paths(full.c_str(), final_path, temp_path)) return false;
    const std::wstring folder = parent_folder(final_path);
    if (folder.empty() || !ensure_directory(folder.c_str())) return false;
    // This check runs after the folder is created, so a missing folder is still made even when an
    // existing file then refuses the start.
    if (path_exists(final_path) || path_exists(temp_path)) return false;
    recording.final_path = final_path;
    recording.temp_path = temp_path;
    note_own_recording_file(temp_path);
    return true;
}

bool ensure_directory(const wchar_t* path) {
    if (path == nullptr || path[0] == L'\0') return false;
    return create_directory_tree(path);
}

bool probe_folder_writable(const wchar_t* folder, DWORD& error_out) {
    error_out = 0;
    if (folder == nullptr || folder[0] == L'\0') {
        error_out = ERROR_PATH_NOT_FOUND;
        return false;
    }
    // GetTempFileNameW takes no folder longer than 246 units; a long one gets the same kind of name
    // ("qibXXXX.tmp", created new so that nothing is overwritten) from here.
    if (wcslen(folder) < short_path_limit - 14) {
        wchar_t name[MAX_PATH];
        // With a unique value of 0, GetTempFileNameW creates the file itself, so the probe reopens
        // it with OPEN_EXISTING to test that it can be written.
        if (GetTempFileNameW(folder, L"qib", 0, name) == 0) {
            error_out = GetLastError();
            return false;
        }
        {
            const UniqueFile file(CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_TEMPORARY, nullptr));
            if (!file) error_out = GetLastError();
        } // closed before the delete
        // The file is deleted whether or not the reopen worked; the result depends only on the
        // error from that reopen.
        DeleteFileW(name);
        return error_out == 0;
    }
    const unsigned seed = GetTickCount() ^ GetCurrentProcessId();
    // Up to 16 names are tried: ERROR_FILE_EXISTS moves on to the next name, and any other error
    // ends the probe at once. After 16 collisions the result is false with ERROR_FILE_EXISTS.
    for (unsigned attempt = 0; attempt < 16; ++attempt) {
        wchar_t name[16];
        // For example, seed 0x1234 on attempt 0 gives "qib1234.tmp".
        format_text(name, 16, L"qib%04X.tmp", (seed + attempt * 0x9E37u) & 0xFFFFu);
        const UniqueFile file(CreateFileW(file_api_path(join_path(folder, name)).c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (file) return true; // deleted as it closes
        error_out = GetLastError();
        if (error_out != ERROR_FILE_EXISTS) return false;
    }
    return false;
}

bool query_free_space(const wchar_t* folder, uint64_t& bytes_out, DWORD& error_out) {
    bytes_out = 0;
    error_out = 0;
    if (folder == nullptr || folder[0] == L'\0') {
        error_out = ERROR_PATH_NOT_FOUND;
        return false;
    }
    ULARGE_INTEGER available{};
    if (!free_space_function(file_api_path(folder).c_str(), &available, nullptr, nullptr)) {
        error_out = GetLastError();
        return false;
    }
    // This is the space available to the calling user, which can be less than the volume's total
    // free space.
    bytes_out = available.QuadPart;
    return true;
}
