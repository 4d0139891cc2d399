#include "output/recovery.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

#include "core/app.h"
#include "core/own_recordings.h"
#include "core/text_format.h"
#include "core/trace.h"
#include "base/long_path.h"
#include "base/safe_file.h"
#include "base/unique_handle.h"
#include "base/utf8.h"
#include "base/windows_names.h"
#include "container/mp4_recover.h"
#include "encode/container_file_win.h"
#include "output/manifest_file.h"
#include "output/mp4_boxes.h"
#include "output/recovery_rules.h"

namespace {

uint64_t to_u64(const FILETIME& t) {
    return static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
}

// The list file in the form the file functions take (any length).
std::wstring list_file_path(const wchar_t* folder) {
    return file_api_path(join_path(folder, recovery_list_name));
}

void write_utf8(HANDLE file, const wchar_t* text) {
    char utf8[recovery_line_capacity * 3];
    const size_t bytes = wide_to_utf8(text, utf8, sizeof utf8);
    if (bytes <= 1) return;
    DWORD written = 0;
    WriteFile(file, utf8, static_cast<DWORD>(bytes - 1), &written, nullptr);
}

bool read_at(void* file, uint64_t offset, uint8_t* out, size_t length) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    return length <= 0xFFFFFFFFu &&
           ReadFile(static_cast<HANDLE>(file), out, static_cast<DWORD>(length), &got, &at) && got == length;
}

// Drops the bytes after `keep` (a box cut short that no player can read past).
bool cut_back(const std::wstring& path, uint64_t keep) {
    UniqueFile file = open_plain_file(path, GENERIC_WRITE, FILE_SHARE_READ);
    if (!file) return false;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(keep);
    return SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(file.get());
}

// Finishes a file of our layout in place into a standard MP4 (or redoes an interrupted finish), as a
// stop would have. A write that fails leaves it the fragmented file it was, which still plays.
void finish_file(const std::wstring& path) {
    OpenFileFacts facts;
    UniqueFile file = open_plain_file(path, GENERIC_READ | GENERIC_WRITE, 0, FILE_ATTRIBUTE_NORMAL, &facts);
    if (!file) {
        trace_eventf(L"recovery.finish_failed call=CreateFileW error=%lu", GetLastError());
        return;
    }
    HANDLE handle = file.get();
    const Mp4RecoverResult got = mp4_recover_recording(container_file_for_handle(&handle), facts.size);
    trace_eventf(L"recovery.finished ok=%d found=%d fragments=%llu size=%llu", got.ok ? 1 : 0,
                 static_cast<int>(got.found), static_cast<unsigned long long>(got.fragments),
                 static_cast<unsigned long long>(got.size));
}

// Renames one crash-safe file to its first free ".mp4" name, first finishing it into a standard MP4
// when it has our layout (`finish`), or else cutting it back to its last whole box when it ends inside
// one, and gives it a "recovered" manifest of the file as kept.
void recover_file(const wchar_t* folder, const std::wstring& path, uint64_t size, uint64_t keep, bool finish,
                  RecoveryRun& run) {
    std::wstring base;
    if (!unfinished_base(path.c_str(), base)) return; // not a ".tmp.mp4" name after all: passed over
    std::wstring target;
    bool found = false;
    for (int n = 0; n < recovered_name_candidates && !found; ++n)
        found = recovered_name_candidate(base, n, target) && !path_exists(target);
    const std::wstring from = file_api_path(path);
    if (found && finish) finish_file(from);
    if (!found || (!finish && keep < size && !cut_back(from, keep)) ||
        !MoveFileExW(from.c_str(), file_api_path(target).c_str(), MOVEFILE_COPY_ALLOWED)) {
        ++run.not_renamed;
        return;
    }
    ManifestInfo info;
    build_recovered_manifest_info(info, target.c_str(), recording_file_size(target.c_str()));
    if (!write_manifest(info)) {
        const std::wstring text = L"manifest not written  " + target;
        append_recovery_log(folder, text.c_str());
    }
    note_recovered(run, target.c_str());
}

// The tail of the list file (at most its last MiB: the in-use lines that matter are recent).
struct ListText {
    std::unique_ptr<char[]> bytes;
    size_t length = 0;
};

ListText read_list_tail(const std::wstring& list_path) {
    constexpr uint64_t tail_limit = 1048576;
    ListText list;
    OpenFileFacts facts;
    UniqueFile file = open_plain_file(list_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, &facts);
    if (!file || facts.size == 0) return list;
    const uint64_t total = facts.size;
    const size_t length = static_cast<size_t>(total < tail_limit ? total : tail_limit);
    list.bytes.reset(new (std::nothrow) char[length]);
    if (!list.bytes ||
        !read_at(file.get(), total - length, reinterpret_cast<uint8_t*>(list.bytes.get()), length))
        return ListText{};
    list.length = length;
    return list;
}

// An unrecoverable file older than the list was reported by an earlier start, unless that start
// found it in use: then this is the first start that can report it.
bool awaits_report(const ListText& list, const wchar_t* name) {
    char utf8[recovery_name_capacity * 3];
    return list.length > 0 && wide_to_utf8(name, utf8, sizeof utf8) > 1 &&
           recovery_list_awaits(list.bytes.get(), list.length, utf8);
}

void examine_file(const wchar_t* folder, const WIN32_FIND_DATAW& found, uint64_t list_time,
                  const ListText& list, RecoveryRun& run) {
    // A folder, a link or a junction is never entered or touched.
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return;
    if (!has_unfinished_suffix(found.cFileName)) return; // a short-name match of another file
    // A device name ("COM1.tmp.mp4") or a name Windows would read as another one is never opened.
    if (!is_plain_file_name(found.cFileName)) return;
    const std::wstring path = join_path(folder, found.cFileName);
    if (!path_fits_windows(path)) {
        ++run.not_renamed;
        return;
    }
    // A recording this process started (while this scan runs on start-up's worker) is not left over.
    if (is_own_recording_file(path)) return;
    if (is_in_use(path.c_str())) {
        note_in_use(run, found.cFileName);
        return;
    }
    const uint64_t size = static_cast<uint64_t>(found.nFileSizeHigh) << 32 | found.nFileSizeLow;
    uint64_t keep = size;
    if (size >= mp4_min_file_bytes) {
        if (has_recording_layout(path.c_str())) {
            recover_file(folder, path, size, keep, true, run);
            return;
        }
        if (is_crash_safe(path.c_str(), keep)) {
            recover_file(folder, path, size, keep, false, run);
            return;
        }
    }
    // Files older than the list were reported by an earlier start (unless it found them in use).
    if (to_u64(found.ftLastWriteTime) > list_time || awaits_report(list, found.cFileName))
        note_unrecoverable(run, found.cFileName);
}

void append_entry(void* folder, const wchar_t* text) {
    append_recovery_log(static_cast<const wchar_t*>(folder), text);
}

} // namespace

bool has_recording_layout(const wchar_t* path) {
    OpenFileFacts facts;
    UniqueFile file =
        open_plain_file(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        FILE_ATTRIBUTE_NORMAL, &facts);
    if (!file) return false;
    HANDLE handle = file.get();
    const Mp4Examination exam = mp4_examine_recording(container_file_for_handle(&handle), facts.size);
    return exam.state != Mp4RecordingState::unusable;
}

bool is_crash_safe(const wchar_t* path, uint64_t& keep_bytes) {
    OpenFileFacts facts;
    UniqueFile file =
        open_plain_file(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        FILE_ATTRIBUTE_NORMAL, &facts);
    if (!file || facts.size < mp4_min_file_bytes) return false;
    const Mp4Verdict verdict = mp4_examine(facts.size, read_at, file.get());
    keep_bytes = verdict.keep_bytes;
    return verdict.crash_safe;
}

bool is_in_use(const wchar_t* path) {
    // The time rule first: a file another instance is writing right now is not even opened.
    const std::wstring file_path = file_api_path(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(file_path.c_str(), GetFileExInfoStandard, &data)) {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        if (written_recently(to_u64(data.ftLastWriteTime), to_u64(now))) return true;
    }
    // Sharing delete only: any other open makes this fail (in use), while a writer that finishes during
    // this probe can still rename its file.
    // A link or a file with several names is not in use: the steps after refuse it.
    UniqueFile file = open_plain_file(file_path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE);
    return !file && GetLastError() != refused_file_error;
}

void append_recovery_log(const wchar_t* folder, const wchar_t* text) {
    const std::wstring path = list_file_path(folder);
    if (!path_fits_windows(path)) return;
    // Appended only to a plain file of its own: a link planted under the list's name is refused.
    OpenFileFacts facts;
    UniqueFile file = open_or_create_plain_file(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (!file) {
        trace_call_failed(L"recovery.list_failed", L"CreateFileW", GetLastError());
        return;
    }
    if (read_open_file_facts(file.get(), facts) && facts.size == 0) {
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

void recover_unfinished_recordings(const wchar_t* folder) {
    // The folder holds at most 259 characters; the names in it may make longer paths, which the file
    // functions take in extended-length form.
    if (folder == nullptr || folder[0] == L'\0' || !directory_exists(folder)) return;

    const std::wstring pattern = file_api_path(join_path(folder, unfinished_pattern));
    WIN32_FIND_DATAW found;
    UniqueFind find(FindFirstFileW(pattern.c_str(), &found));
    if (!find) return;

    uint64_t list_time = 0;
    const std::wstring list_path = list_file_path(folder);
    WIN32_FILE_ATTRIBUTE_DATA list_data;
    if (GetFileAttributesExW(list_path.c_str(), GetFileExInfoStandard, &list_data))
        list_time = to_u64(list_data.ftLastWriteTime);

    const ListText list = list_time != 0 ? read_list_tail(list_path) : ListText{};

    // About 9 KiB of names: on the heap, not on the user-interface thread's stack.
    std::unique_ptr<RecoveryRun> owned(new (std::nothrow) RecoveryRun{});
    if (!owned) return;
    RecoveryRun& run = *owned;
    do {
        examine_file(folder, found, list_time, list, run);
    } while (FindNextFileW(find.get(), &found));
    find.reset();

    if (!recovery_has_news(run)) return;
    for_each_recovery_entry(run, append_entry, const_cast<wchar_t*>(folder));

    if (cli_mode || run.recovered == 0) return;
    wchar_t message[recovery_message_capacity];
    build_recovery_message(run, folder, message);
    MessageBoxW(nullptr, message, L"Recovered Recordings", MB_SETFOREGROUND | MB_ICONINFORMATION);
}
