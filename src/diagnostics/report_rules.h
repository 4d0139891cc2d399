#pragma once
// The diagnostic report's rules that need no system: folder names, the diagnostics budget, a log
// cut to its tail at a line boundary, the order of the sidecars, the files a report must never hold
// and the size texts. Portable: no Windows header.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "diagnostics/report_redaction.h"

inline constexpr uint64_t report_log_cap = 0x200000;            // 2 MiB per copied log
inline constexpr uint64_t report_diagnostics_budget = 0x600000; // 6 MiB for all copies together
inline constexpr uint32_t report_name_attempts = 999;
inline constexpr size_t report_sidecar_limit = 64;
inline constexpr size_t report_folder_length_limit = 212; // the chosen folder must be shorter
inline constexpr size_t report_path_name_limit = 251;     // chosen folder plus report name below this

// Win32 error codes the report produces itself.
inline constexpr uint32_t report_error_not_folder = 3;       // ERROR_PATH_NOT_FOUND
inline constexpr uint32_t report_error_invalid_data = 13;    // ERROR_INVALID_DATA: forbidden file, bad text
inline constexpr uint32_t report_error_out_of_memory = 8;    // ERROR_NOT_ENOUGH_MEMORY
inline constexpr uint32_t report_error_path_too_long = 206;  // ERROR_FILENAME_EXCED_RANGE
inline constexpr uint32_t report_error_name_exhausted = 183; // ERROR_ALREADY_EXISTS

struct ReportTime {
    uint32_t year, month, day, hour, minute, second;
};

// "Vorlith-report-YYYYMMDD-HHMMSS".
std::wstring report_folder_name(const ReportTime& time);
// "YYYY-MM-DD HH:MM:SS".
std::wstring report_time_text(const ReportTime& time);
// ".vorlith-report-<pid>-<counter>.tmp".
std::wstring report_staging_name(uint32_t process_id, uint64_t counter);

// The final folder for a report named `name` in `folder`: "<folder>\<name>", or, while that exists,
// "<folder>\<name>-2" up to "-999". Returns 0 with `out` set, report_error_path_too_long when folder and
// name together reach report_path_name_limit characters, report_error_name_exhausted when every name
// exists.
uint32_t choose_report_folder(const std::wstring& folder, const std::wstring& name,
                              const std::function<bool(const std::wstring&)>& exists, std::wstring& out);

// The cap of the next copy: the smaller of the budget left and report_log_cap.
inline uint64_t report_copy_cap(uint64_t budget) {
    return budget < report_log_cap ? budget : report_log_cap;
}
// The budget after a copy of `written` bytes; never below 0.
inline uint64_t report_budget_after(uint64_t budget, uint64_t written) {
    return written >= budget ? 0 : budget - written;
}

// One copied log as written into the report: the truncation header when the source was larger than
// the tail read, the redacted text, and "\r\n" when that text is empty or does not end with a line
// feed. `counted` is header plus redacted text (what the counters and the budget use).
struct LogCopy {
    std::string bytes;
    uint64_t counted;
    bool truncated;
};

// `tail` holds the last bytes of a file of `file_size` bytes (all of it when tail_size equals
// file_size). A cut copy starts after the first line feed of the tail, so it starts on a line.
LogCopy compose_log_copy(const char* tail, size_t tail_size, uint64_t file_size, const RedactionList& list);

// A per-recording sidecar found in the output folder.
struct SidecarFile {
    std::wstring name;
    uint64_t write_time; // FILETIME as one number
    uint64_t size;
};
// Newest first; files of the same time keep their order (a stable insertion sort).
void sort_sidecars_newest_first(std::vector<SidecarFile>& files);

// A file a report must never contain: "RECOVERED-RECORDINGS.txt", or a recording, manifest, picture
// or sound by its extension (".mp4", ".wav", ".json", ".png", ...). Letter case does not matter.
bool is_forbidden_report_file(const wchar_t* name);

// "%.2f GB" from 2^30 bytes, "%.1f MB" from 2^20, "%llu bytes" below 1024, else "%.1f KB".
std::wstring report_size_text(uint64_t bytes);

// The error box's text with its line breaks folded into single spaces, for one console line.
std::wstring one_line(const std::wstring& text);
