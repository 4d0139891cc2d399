#include "diagnostics/report_build.h"

#include <shlwapi.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "core/app.h"
#include "core/text_format.h"
#include "core/trace.h"
#include "base/long_path.h"
#include "base/safe_file.h"
#include "base/unique_handle.h"
#include "base/utf8.h"
#include "diagnostics/report_machine.h"
#include "diagnostics/report_rules.h"

namespace {

constexpr DWORD read_chunk = 1u << 20; // reads of at most 1 MiB
constexpr const wchar_t* sidecar_patterns[] = {L"*.mp4.stoptrace.txt", L"*.mp4.diag.txt"};
constexpr wchar_t runtrace_name[] = L"vorlith-runtrace.txt";

void system_clock(SYSTEMTIME& local, SYSTEMTIME& utc) {
    GetLocalTime(&local);
    GetSystemTime(&utc);
}

ReportTime report_time(const SYSTEMTIME& t) {
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

// The error of a failed call, traced with its name: the thread's last error, or `fallback` when the
// call set none.
DWORD failed_call(const wchar_t* call, DWORD fallback) {
    DWORD error = GetLastError();
    if (error == 0) error = fallback;
    trace_call_failed(L"report.step_failed", call, error);
    return error;
}

// Calls `visit(path, entry)` for every entry of `folder` (not "." and ".."), as report_folder_lister
// lists them; false when the folder cannot be listed.
bool list_folder(const std::wstring& folder,
                 const std::function<void(const std::wstring&, const WIN32_FIND_DATAW&)>& visit) {
    std::vector<WIN32_FIND_DATAW> entries;
    if (!report_folder_lister(folder, entries)) return false;
    for (const WIN32_FIND_DATAW& entry : entries) {
        if (wcscmp(entry.cFileName, L".") == 0 || wcscmp(entry.cFileName, L"..") == 0) continue;
        visit(join_path(folder, entry.cFileName), entry);
    }
    return true;
}

bool is_directory(const WIN32_FIND_DATAW& entry) {
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A symbolic link, a junction or another reparse point: never entered, followed or counted.
bool is_link(const WIN32_FIND_DATAW& entry) {
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A link anywhere in the staging folder was put there by someone else: the report is refused.
bool has_forbidden_file(const std::wstring& folder) {
    bool found = false;
    list_folder(folder, [&](const std::wstring& path, const WIN32_FIND_DATAW& entry) {
        if (found) return;
        found = is_link(entry) ||
                (is_directory(entry) ? has_forbidden_file(path) : is_forbidden_report_file(entry.cFileName));
    });
    return found;
}

// `text` as UTF-8 behind a byte-order mark, without its terminator, written as `name` in `folder`.
DWORD write_text_file(const std::wstring& folder, const wchar_t* name, const ReportText& text) {
    std::vector<char> bytes;
    bytes.resize(3 + text.length * 3 + 1);
    bytes[0] = '\xEF';
    bytes[1] = '\xBB';
    bytes[2] = '\xBF';
    const size_t written = wide_to_utf8(text.text, bytes.data() + 3, bytes.size() - 3);
    if (written == 0) return report_error_invalid_data;
    SetLastError(0);
    if (!report_file_writer(join_path(folder, name), bytes.data(), 3 + written - 1))
        return failed_call(L"WriteFile", ERROR_WRITE_FAULT);
    return 0;
}

// The UTF-8 length of the text without its terminator.
size_t utf8_length(const ReportText& text) {
    std::vector<char> bytes(text.length * 3 + 1);
    const size_t n = wide_to_utf8(text.text, bytes.data(), bytes.size());
    return n > 0 ? n - 1 : 0;
}

// The last `cap` bytes of the plain file `path` (open_plain_file: a link or a file with several names
// is refused), read through the handle that was checked, and the file's size. False when it cannot be
// opened or read.
bool read_plain_tail(const std::wstring& path, uint64_t cap, std::string& tail, uint64_t& file_size) {
    OpenFileFacts facts;
    const UniqueFile file = open_plain_file(
        path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0, &facts);
    if (!file) return false;
    file_size = facts.size;
    const uint64_t want = file_size < cap ? file_size : cap;
    LARGE_INTEGER start{};
    start.QuadPart = static_cast<LONGLONG>(file_size - want);
    if (!SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN)) return false;
    tail.assign(static_cast<size_t>(want), '\0');
    size_t have = 0;
    while (have < tail.size()) { // a log being appended to meanwhile only adds after what is read
        const DWORD ask =
            static_cast<DWORD>(tail.size() - have < read_chunk ? tail.size() - have : read_chunk);
        DWORD got = 0;
        if (!ReadFile(file.get(), tail.data() + have, ask, &got, nullptr)) return false;
        if (got == 0) break;
        have += got;
    }
    tail.resize(have);
    file_size = file_size - want + have;
    return true;
}

// What a copy is made of: the newest bytes and the size of all that they are the end of.
struct LogTail {
    bool found = false;
    std::string bytes;
    uint64_t total = 0;
};

LogTail read_log_tail(const std::wstring& path, uint64_t cap) {
    LogTail log;
    log.found = read_plain_tail(path, cap, log.bytes, log.total);
    return log;
}

// The run-trace's newest `cap` bytes across its rotation: when the current log is shorter, the tail
// of "<log>.old" comes before it, so a rotation just before the report loses no history.
LogTail read_runtrace_tail(const std::wstring& path, uint64_t cap) {
    LogTail log = read_log_tail(path, cap);
    if (log.bytes.size() >= cap) return log;
    std::string older;
    uint64_t older_size = 0;
    if (!read_plain_tail(path + L".old", cap - log.bytes.size(), older, older_size)) return log;
    log.found = true;
    log.bytes.insert(0, older);
    log.total += older_size;
    return log;
}

// Writes `log` as `target`, cut at a line and redacted under one truncation header.
bool write_log_copy(const LogTail& log, const std::wstring& target, const RedactionList& list,
                    LogCopy& copy) {
    if (!log.found) return false;
    copy = compose_log_copy(log.bytes.data(), log.bytes.size(), log.total, list);
    return report_file_writer(target, copy.bytes.data(), copy.bytes.size());
}

// A copied file's name in the report, redacted like its text, and unique in `used`.
std::wstring report_copy_name(const std::wstring& name, const RedactionList& list,
                              std::vector<std::wstring>& used) {
    std::vector<char> utf8(name.size() * 3 + 1);
    std::wstring shown = name;
    const size_t bytes = wide_to_utf8(name.c_str(), utf8.data(), utf8.size());
    if (bytes > 1) {
        const std::string redacted = redact_text(utf8.data(), bytes - 1, list);
        std::vector<wchar_t> wide(redacted.size() + 1);
        if (utf8_to_wide(redacted.c_str(), wide.data(), wide.size()) > 0) shown = wide.data();
    }
    std::wstring unique = shown;
    for (int n = 2;
         std::find_if(used.begin(), used.end(),
                      [&](const std::wstring& u) {
                          return CompareStringOrdinal(u.c_str(), -1, unique.c_str(), -1, TRUE) == CSTR_EQUAL;
                      }) != used.end();
         ++n)
        unique = std::to_wstring(n) + L"-" + shown;
    used.push_back(unique);
    return unique;
}

// The newest sidecars of the output folder, at most 64 in all ("*.mp4.stoptrace.txt" first).
std::vector<SidecarFile> collect_sidecars(const wchar_t* folder) {
    std::vector<SidecarFile> files;
    if (folder[0] == L'\0') return files;
    for (const wchar_t* pattern : sidecar_patterns) {
        WIN32_FIND_DATAW entry{};
        const UniqueFind find(FindFirstFileW(file_api_path(join_path(folder, pattern)).c_str(), &entry));
        if (!find) continue;
        const wchar_t* suffix = pattern + 1;
        do {
            if (files.size() == report_sidecar_limit) break;
            const size_t length = wcslen(entry.cFileName), suffix_length = wcslen(suffix);
            // A wildcard can also match through a file's 8.3 name: only the long name counts.
            if (is_directory(entry) || is_link(entry) || length <= suffix_length ||
                StrCmpIW(entry.cFileName + length - suffix_length, suffix) != 0)
                continue;
            files.push_back({entry.cFileName,
                             (static_cast<uint64_t>(entry.ftLastWriteTime.dwHighDateTime) << 32) |
                                 entry.ftLastWriteTime.dwLowDateTime,
                             (static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow});
        } while (FindNextFileW(find.get(), &entry));
    }
    sort_sidecars_newest_first(files);
    return files;
}

// The copies of the diagnostics subfolder (`runtrace` was read before anything else); only creating
// the subfolder can fail the report.
DWORD copy_diagnostics(const std::wstring& staging, bool include_full_paths, const ReportInputs& inputs,
                       const LogTail& runtrace, DiagnosticsStatistics& stats) {
    const std::wstring target = join_path(staging, L"diagnostics");
    if (!CreateDirectoryW(file_api_path(target, short_directory_limit).c_str(), nullptr))
        return failed_call(L"CreateDirectoryW", ERROR_CANNOT_MAKE);
    RedactionList list;
    if (!include_full_paths)
        build_redaction_list(report_redaction_candidates(inputs), system_upcase_table(), list);
    auto count = [&](bool ok, const LogCopy& copy, uint64_t& budget) {
        if (!ok) {
            ++stats.skipped;
            return;
        }
        ++stats.copied;
        if (copy.truncated) ++stats.truncated;
        stats.total_bytes += copy.counted;
        budget = report_budget_after(budget, copy.counted);
    };

    uint64_t budget = report_diagnostics_budget;
    std::vector<std::wstring> used{runtrace_name};
    if (runtrace.found) {
        LogCopy copy{};
        const bool ok = write_log_copy(runtrace, join_path(target, runtrace_name), list, copy);
        count(ok, copy, budget);
    }
    for (const SidecarFile& sidecar : collect_sidecars(inputs.settings.OutputFolder)) {
        if (budget == 0) {
            stats.cap_reached = true;
            break;
        }
        LogCopy copy{};
        const LogTail log =
            read_log_tail(join_path(inputs.settings.OutputFolder, sidecar.name), report_copy_cap(budget));
        const bool ok =
            log.found &&
            write_log_copy(log, join_path(target, report_copy_name(sidecar.name, list, used)), list, copy);
        count(ok, copy, budget);
    }
    return 0;
}

// Everything after the staging folder exists; any error leaves the staging folder to the caller.
DWORD fill_staging(const std::wstring& staging, const std::wstring& final_path, bool include_full_paths,
                   const ReportInputs& inputs, const LogTail& runtrace, ReportRecord& record,
                   ReportResult& result) {
    ReportMachine machine{};
    fill_report_machine(inputs, machine);
    if (inputs.settings.WriteDiagnostics) {
        record.diagnostics.enabled = true;
        if (const DWORD error =
                copy_diagnostics(staging, include_full_paths, inputs, runtrace, record.diagnostics))
            return error;
    }
    static ReportText text; // 32 KiB; one report at a time
    compose_settings_text(inputs.settings, record, machine, text);
    if (const DWORD error = write_text_file(staging, L"settings.txt", text)) return error;
    compose_system_text(inputs.settings, record, machine, text);
    if (const DWORD error = write_text_file(staging, L"system.txt", text)) return error;
    compose_readme_text(record, text);
    if (const DWORD error = write_text_file(staging, L"README.txt", text)) return error;

    // The total is printed in a fixed width, so report.txt is as long with the real total as with 0.
    const uint64_t others = folder_size(staging);
    compose_report_text(inputs.settings, record, machine, 0, text);
    const uint64_t total = others + utf8_length(text) + 3;
    compose_report_text(inputs.settings, record, machine, total, text);
    if (const DWORD error = write_text_file(staging, L"report.txt", text)) return error;

    if (report_before_scan) report_before_scan(staging);
    if (has_forbidden_file(staging)) return report_error_invalid_data;
    if (!MoveFileExW(file_api_path(staging).c_str(), file_api_path(final_path).c_str(), 0))
        return failed_call(L"MoveFileExW", ERROR_ACCESS_DENIED);
    result.final_path = final_path;
    result.total_size = total;
    return 0;
}

} // namespace

ReportFileWriter report_file_writer = write_report_file;
ReportClock report_clock = system_clock;
ReportStagingHook report_before_scan = nullptr;
ReportFolderLister report_folder_lister = list_folder_entries;

bool write_report_file(const std::wstring& path, const void* bytes, size_t size) {
    const UniqueFile file = create_new_plain_file(path, GENERIC_WRITE, 0);
    if (!file) return false;
    const auto* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const DWORD ask = static_cast<DWORD>(size < read_chunk ? size : read_chunk);
        DWORD written = 0;
        if (!WriteFile(file.get(), at, ask, &written, nullptr) || written == 0) return false;
        at += written;
        size -= written;
    }
    return FlushFileBuffers(file.get()) != FALSE;
}

bool list_folder_entries(const std::wstring& folder, std::vector<WIN32_FIND_DATAW>& entries) {
    entries.clear();
    WIN32_FIND_DATAW entry{};
    const UniqueFind find(FindFirstFileW(file_api_path(join_path(folder, L"*")).c_str(), &entry));
    if (!find) return false;
    do {
        entries.push_back(entry);
    } while (FindNextFileW(find.get(), &entry));
    return true;
}

bool remove_folder_tree(const std::wstring& folder) {
    bool all = true;
    std::vector<std::wstring> folders;
    list_folder(folder, [&](const std::wstring& path, const WIN32_FIND_DATAW& entry) {
        const std::wstring api_path = file_api_path(path);
        if (is_link(entry)) // the link itself goes; what it points at is never touched
            all =
                (is_directory(entry) ? RemoveDirectoryW(api_path.c_str()) : DeleteFileW(api_path.c_str())) &&
                all;
        else if (is_directory(entry))
            folders.push_back(path);
        else if (!DeleteFileW(api_path.c_str()))
            all = false;
    });
    for (const std::wstring& sub : folders)
        all = remove_folder_tree(sub) && all;
    return RemoveDirectoryW(file_api_path(folder).c_str()) && all;
}

uint64_t folder_size(const std::wstring& folder) {
    uint64_t total = 0;
    list_folder(folder, [&](const std::wstring& path, const WIN32_FIND_DATAW& entry) {
        if (is_link(entry)) return; // nothing behind a link is the report's
        total += is_directory(entry)
                     ? folder_size(path)
                     : (static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
    });
    return total;
}

ReportResult build_report(const wchar_t* folder_text, bool include_full_paths, const ReportInputs& inputs) {
    // The run-trace is read before this report can write a line to it: a line written first could
    // rotate the log, and the history the report is made for would be left out.
    const LogTail runtrace = inputs.settings.WriteDiagnostics && !inputs.runtrace_path.empty()
                                 ? read_runtrace_tail(inputs.runtrace_path, report_log_cap)
                                 : LogTail{};
    release_held_trace_lines(); // what a "--report" run traced before this point
    ReportResult result;
    const std::wstring folder = folder_text ? folder_text : L"";
    if (folder.empty() || !directory_exists(folder)) {
        result.error = report_error_not_folder;
        return result;
    }
    SYSTEMTIME local{}, utc{};
    report_clock(local, utc);
    ReportRecord record{};
    record.created_local = report_time_text(report_time(local));
    record.created_utc = report_time_text(report_time(utc));
    record.include_full_paths = include_full_paths;
    fill_adapter_table(inputs.settings, record);

    std::wstring final_path;
    result.error = choose_report_folder(
        folder, report_folder_name(report_time(local)), [](const std::wstring& p) { return path_exists(p); },
        final_path);
    if (result.error) return result;
    if (folder.size() >= report_folder_length_limit) {
        result.error = report_error_path_too_long;
        return result;
    }
    const std::wstring staging = join_path(
        folder, report_staging_name(GetCurrentProcessId(), static_cast<uint64_t>(performance_counter())));
    if (!CreateDirectoryW(file_api_path(staging, short_directory_limit).c_str(), nullptr)) {
        result.error = failed_call(L"CreateDirectoryW", ERROR_CANNOT_MAKE);
        return result;
    }
    result.error = fill_staging(staging, final_path, include_full_paths, inputs, runtrace, record, result);
    if (result.error) {
        if (!remove_folder_tree(staging))
            trace_call_failed(L"report.staging_left", L"RemoveDirectoryW", GetLastError());
        result.final_path.clear();
        result.total_size = 0;
    }
    if (result.error) trace_eventf(L"report.failed error=%lu", result.error);
    return result;
}
