/*
 * Rules for building a report, with no Windows calls: the final and staging folder names, the time
 * text, choosing a free folder name through an injected existence test, turning a log's tail into
 * its redacted copy, ordering sidecar files, recognising files a report must not contain, and the
 * size and one-line texts. The callers supply every file-system fact, so each rule can be tested
 * on its own.
 */
#include "diagnostics/report_rules.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iterator>

#include "core/text_format.h"
#include "base/long_path.h"

namespace {

wchar_t lower_ascii(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Folds ASCII letters only; other characters must match exactly, and both texts must end at the
// same point.
bool same_text_ignoring_case(const wchar_t* a, const wchar_t* b) {
    for (; *a && *b; ++a, ++b)
        if (lower_ascii(*a) != lower_ascii(*b)) return false;
    return *a == *b;
}

} // namespace

// The zero-padded fields make the names sort by time.
std::wstring report_folder_name(const ReportTime& t) {
    wchar_t name[64];
    format_text(name, std::size(name), L"Vorlith-report-%04u%02u%02u-%02u%02u%02u", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
    return name;
}

std::wstring report_time_text(const ReportTime& t) {
    wchar_t text[64];
    format_text(text, std::size(text), L"%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
    return text;
}

std::wstring report_staging_name(uint32_t process_id, uint64_t counter) {
    wchar_t name[80];
    format_text(name, std::size(name), L".vorlith-report-%u-%llu.tmp", process_id,
                static_cast<unsigned long long>(counter));
    return name;
}

// The length check comes first, so an overlong name fails without any probe. Returns 0 with `out`
// set, or a report_error_ code with `out` empty.
uint32_t choose_report_folder(const std::wstring& folder, const std::wstring& name,
                              const std::function<bool(const std::wstring&)>& exists, std::wstring& out) {
    out.clear();
    if (folder.size() + name.size() >= report_path_name_limit) return report_error_path_too_long;
    const std::wstring first = join_path(folder, name);
    if (!exists(first)) {
        out = first;
        return 0;
    }
    // When the first name is taken, "-2", "-3" and so on are appended to the whole path, up to
    // report_name_attempts; the first free name wins.
    for (uint32_t suffix = 2; suffix <= report_name_attempts; ++suffix) {
        std::wstring candidate = first + L"-" + std::to_wstring(suffix);
        if (!exists(candidate)) {
            out = std::move(candidate);
            return 0;
        }
    }
    return report_error_name_exhausted;
}

LogCopy compose_log_copy(const char* tail, size_t tail_size, uint64_t file_size, const RedactionList& list) {
    LogCopy copy{};
    size_t start = 0;
    copy.truncated = file_size > tail_size;
    std::string header;
    // A truncated tail may begin in the middle of a line, so the copy starts after its first line
    // feed; when there is none, nothing of the tail is shown. Example: a 10000-byte file whose
    // 4096-byte tail has its first '\n' at 20 gives start 21 and the header "showing the last 4075
    // of 10000 bytes".
    if (copy.truncated) {
        const void* line_feed = std::memchr(tail, '\n', tail_size);
        start = line_feed ? static_cast<size_t>(static_cast<const char*>(line_feed) - tail) + 1 : tail_size;
        char text[96];
        const int n = std::snprintf(text, sizeof text, "[truncated: showing the last %llu of %llu bytes]\r\n",
                                    static_cast<unsigned long long>(tail_size - start),
                                    static_cast<unsigned long long>(file_size));
        header.assign(text, n > 0 ? static_cast<size_t>(n) : 0);
    }
    const std::string redacted = redact_text(tail + start, tail_size - start, list);
    // counted leaves out the line break that may be added below.
    copy.counted = header.size() + redacted.size();
    copy.bytes.reserve(copy.counted + 2);
    copy.bytes = header;
    copy.bytes += redacted;
    // The copy always ends with a line break, even when it is empty.
    if (redacted.empty() || redacted.back() != '\n') copy.bytes += "\r\n";
    return copy;
}

// Insertion sort, newest (largest write_time) first; the strict < keeps equal times in their
// original order.
void sort_sidecars_newest_first(std::vector<SidecarFile>& files) {
    for (size_t i = 1; i < files.size(); ++i) {
        SidecarFile moving = std::move(files[i]);
        size_t j = i;
        for (; j > 0 && files[j - 1].write_time < moving.write_time; --j)
            files[j] = std::move(files[j - 1]);
        files[j] = std::move(moving);
    }
}

bool is_forbidden_report_file(const wchar_t* name) {
    if (same_text_ignoring_case(name, L"RECOVERED-RECORDINGS.txt")) return true;
    // The extension runs from the last dot and must match whole, ignoring ASCII case: "a.MP4" is
    // forbidden, "a.mp4.txt" is not.
    const wchar_t* dot = std::wcsrchr(name, L'.');
    if (!dot) return false;
    static const wchar_t* const extensions[] = {L".mp4",  L".wav", L".json", L".png",  L".jpg",
                                                L".jpeg", L".bmp", L".gif",  L".webp", L".avi",
                                                L".mkv",  L".mov", L".webm", L".m4a"};
    for (const wchar_t* extension : extensions)
        if (same_text_ignoring_case(dot, extension)) return true;
    return false;
}

// Uses binary units: 1023 gives "1023 bytes", 1536 gives "1.5 KB" and 1048576 gives "1.0 MB".
std::wstring report_size_text(uint64_t bytes) {
    wchar_t text[64];
    if (bytes >= (1ull << 30))
        format_text(text, std::size(text), L"%.2f GB", static_cast<double>(bytes) / (1ull << 30));
    else if (bytes >= (1ull << 20))
        format_text(text, std::size(text), L"%.1f MB", static_cast<double>(bytes) / (1ull << 20));
    else if (bytes < 1024)
        format_text(text, std::size(text), L"%llu bytes", static_cast<unsigned long long>(bytes));
    else
        format_text(text, std::size(text), L"%.1f KB", static_cast<double>(bytes) / 1024);
    return text;
}

// Each run of CR and LF becomes one space, never added after an existing space, and trailing
// spaces are dropped: "a\r\nb\n" gives "a b".
std::wstring one_line(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L'\r' || c == L'\n') {
            if (!out.empty() && out.back() != L' ') out += L' ';
            continue;
        }
        out += c;
    }
    while (!out.empty() && out.back() == L' ')
        out.pop_back();
    return out;
}
