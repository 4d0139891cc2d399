#pragma once
// Output file names: the timestamped names in the output folder, the --output forms and the
// free-space text. Portable: includes no Windows header; the file system is asked through `exists`.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The local start time, as SYSTEMTIME gives it.
struct LocalTime {
    uint32_t year, month, day, hour, minute, second;
};

// Chooses NAME.mp4 / NAME.tmp.mp4 in `folder`: NAME is "YYYYMMDD_hhmmss" plus `suffix` for attempt 0
// and "YYYYMMDD_hhmmss_NNN" plus `suffix` for attempts 1 to 999. A name is taken when either file
// exists (so a crashed recording's leftover .tmp.mp4 is never overwritten) or a path is longer than
// Windows takes (see path_fits_windows; 260 units and more are fine). False after 1000 taken names;
// the outputs are then empty.
bool choose_timestamped_paths(const wchar_t* folder, const LocalTime& time, const wchar_t* suffix,
                              const std::function<bool(const wchar_t*)>& exists, std::wstring& final_out,
                              std::wstring& temp_out);

// The file forms of --output, for a full path that is not a directory: a name without an extension
// gets ".mp4"; the temporary path is the name without its extension plus ".tmp.mp4". False (outputs
// empty) when a path is longer than Windows takes.
bool output_file_paths(const wchar_t* full_path, std::wstring& final_out, std::wstring& temp_out);

// The extension of the last path component (from its last '.'), or the empty text.
const wchar_t* path_extension(const wchar_t* path);

// "%llu MB" below 1 GiB, else "%.1f GB (%llu MB)"; MB and GB are 2^20 and 2^30 bytes.
inline constexpr size_t free_space_text_capacity = 64;
void format_free_space(uint64_t bytes, wchar_t (&out)[free_space_text_capacity]);
