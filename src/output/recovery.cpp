#include "output/recovery.h"

#include <windows.h>

#include <shlwapi.h>

#include <cstring>
#include <cwchar>

#include "app/app.h"
#include "app/settings.h"
#include "app/text_format.h"
#include "app/trace.h"
#include "base/unique_handle.h"
#include "base/utf8.h"
#include "output/manifest_file.h"
#include "output/mp4_boxes.h"
#include "output/recovery_rules.h"

namespace {

uint64_t to_u64(const FILETIME& t) {
    return static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
}

bool list_file_path(const wchar_t* folder, wchar_t (&path)[MAX_PATH]) {
    if (wcslen(folder) + wcslen(recovery_list_name) + 2 > MAX_PATH - 1) return false;
    return join_folder(folder, recovery_list_name, path, MAX_PATH);
}

void write_utf8(HANDLE file, const wchar_t* text) {
    char utf8[recovery_line_capacity * 3];
    const size_t bytes = wide_to_utf8(text, utf8, sizeof utf8);
    if (bytes <= 1) return;
    DWORD written = 0;
    WriteFile(file, utf8, static_cast<DWORD>(bytes - 1), &written, nullptr);
}

// Renames one crash-safe file to its first free ".mp4" name and gives it a "recovered" manifest.
void recover_file(const wchar_t* folder, const wchar_t* path, RecoveryRun& run) {
    wchar_t base[recovery_path_capacity];
    if (!unfinished_base(path, base)) return; // not a ".tmp.mp4" name after all: passed over
    wchar_t target[recovery_path_capacity];
    bool found = false;
    for (int n = 0; n < recovered_name_candidates && !found; ++n)
        found = recovered_name_candidate(base, n, target) && !PathFileExistsW(target);
    if (!found || !MoveFileExW(path, target, MOVEFILE_COPY_ALLOWED)) {
        ++run.not_renamed;
        return;
    }
    ManifestInfo info;
    build_recovered_manifest_info(info, target, recording_file_size(target));
    if (!write_manifest(info)) {
        wchar_t text[324];
        format_text(text, 324, L"manifest not written  %ls", target);
        append_recovery_log(folder, text);
    }
    note_recovered(run, target);
}

void examine_file(const wchar_t* folder, const WIN32_FIND_DATAW& found, uint64_t list_time,
                  RecoveryRun& run) {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return;
    if (!has_unfinished_suffix(found.cFileName)) return; // a short-name match of another file
    if (wcslen(folder) + wcslen(found.cFileName) + 2 >= MAX_PATH) {
        ++run.not_renamed;
        return;
    }
    wchar_t path[MAX_PATH];
    if (!join_folder(folder, found.cFileName, path, MAX_PATH)) {
        ++run.not_renamed;
        return;
    }
    if (is_in_use(path)) {
        ++run.in_use;
        return;
    }
    const uint64_t size = static_cast<uint64_t>(found.nFileSizeHigh) << 32 | found.nFileSizeLow;
    if (size >= mp4_min_file_bytes && is_crash_safe(path)) {
        recover_file(folder, path, run);
        return;
    }
    // Files older than the list were reported by an earlier start.
    if (to_u64(found.ftLastWriteTime) > list_time) note_unrecoverable(run, found.cFileName);
}

void append_entry(void* folder, const wchar_t* text) {
    append_recovery_log(static_cast<const wchar_t*>(folder), text);
}

} // namespace

bool is_crash_safe(const wchar_t* path) {
    UniqueFile file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < static_cast<LONGLONG>(mp4_min_file_bytes))
        return false;
    uint8_t head[mp4_probe_bytes];
    DWORD got = 0;
    if (!ReadFile(file.get(), head, mp4_probe_bytes, &got, nullptr)) return false;
    file.reset();
    return mp4_head_is_crash_safe(head, got);
}

bool is_in_use(const wchar_t* path) {
    {
        UniqueFile file(
            CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!file) return true;
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return false;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return written_recently(to_u64(data.ftLastWriteTime), to_u64(now));
}

void append_recovery_log(const wchar_t* folder, const wchar_t* text) {
    wchar_t path[MAX_PATH];
    if (!list_file_path(folder, path)) return;
    UniqueFile file(CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    LARGE_INTEGER size;
    if (GetFileSizeEx(file.get(), &size) && size.QuadPart == 0) {
        DWORD written = 0;
        WriteFile(file.get(), recovery_list_header, static_cast<DWORD>(strlen(recovery_list_header)),
                  &written, nullptr);
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    const LocalDateTime when{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
    wchar_t line[recovery_line_capacity];
    format_recovery_line(when, text, line);
    write_utf8(file.get(), line);
}

void recover_unfinished_recordings() {
    const wchar_t* folder = settings.OutputFolder;
    const size_t folder_length = wcslen(folder);
    if (folder_length == 0 || folder_length + 12 >= MAX_PATH || !PathIsDirectoryW(folder)) return;

    wchar_t pattern[MAX_PATH];
    if (!join_folder(folder, unfinished_pattern, pattern, MAX_PATH)) return;
    WIN32_FIND_DATAW found;
    UniqueFind find(FindFirstFileW(pattern, &found));
    if (!find) return;

    uint64_t list_time = 0;
    wchar_t list_path[MAX_PATH];
    WIN32_FILE_ATTRIBUTE_DATA list_data;
    if (list_file_path(folder, list_path) &&
        GetFileAttributesExW(list_path, GetFileExInfoStandard, &list_data))
        list_time = to_u64(list_data.ftLastWriteTime);

    RecoveryRun run;
    memset(&run, 0, sizeof run);
    do {
        examine_file(folder, found, list_time, run);
    } while (FindNextFileW(find.get(), &found));
    find.reset();

    if (!recovery_has_news(run)) return;
    for_each_recovery_entry(run, append_entry, const_cast<wchar_t*>(folder));

    if (cli_mode || run.recovered == 0) return;
    wchar_t message[recovery_message_capacity];
    build_recovery_message(run, folder, message);
    MessageBoxW(nullptr, message, L"Recovered Recordings", MB_SETFOREGROUND | MB_ICONINFORMATION);
}
