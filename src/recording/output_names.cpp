/*
 * Builds the output file names: the timestamped final and temporary paths, probed through a
 * caller-given existence test, the forms derived from an explicit file path, and the megabyte and
 * gigabyte text for free space.
 */
#include "recording/output_names.h"

#include <cwchar>

#include "core/text_format.h"
#include "base/long_path.h"

bool choose_timestamped_paths(const wchar_t* folder, const LocalTime& t, const wchar_t* suffix,
                              const std::function<bool(const wchar_t*)>& exists, std::wstring& final_out,
                              std::wstring& temp_out) {
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        wchar_t base[128];
        // Attempt 0 has no counter; later attempts add _001 to _999 before the suffix.
        const int formed = attempt == 0
                               ? format_text(base, 128, L"%04u%02u%02u_%02u%02u%02u%ls", t.year, t.month,
                                             t.day, t.hour, t.minute, t.second, suffix)
                               : format_text(base, 128, L"%04u%02u%02u_%02u%02u%02u_%03u%ls", t.year, t.month,
                                             t.day, t.hour, t.minute, t.second, attempt, suffix);
        if (formed < 0) continue; // a base name that does not fit counts as taken
        const std::wstring final_path = join_path(folder, std::wstring(base) + L".mp4");
        const std::wstring temp_path = join_path(folder, std::wstring(base) + L".tmp.mp4");
        // The longer of the two; the later attempts' names are longer still, so none of them can fit.
        if (!path_fits_windows(temp_path)) break;
        if (exists(final_path.c_str()) || exists(temp_path.c_str())) continue;
        final_out = final_path;
        temp_out = temp_path;
        return true;
    }
    final_out.clear();
    temp_out.clear();
    return false;
}

const wchar_t* path_extension(const wchar_t* path) {
    // Only the last component is searched, so a dot in a folder name such as "C:\v1.2\clip" is not
    // taken as the extension. With no dot, the result points at the terminator, which is an empty
    // text.
    const wchar_t* component = path;
    for (const wchar_t* p = path; *p; ++p)
        if (*p == L'\\' || *p == L'/') component = p + 1;
    const wchar_t* dot = wcsrchr(component, L'.');
    return dot ? dot : path + wcslen(path);
}

bool output_file_paths(const wchar_t* full_path, std::wstring& final_out, std::wstring& temp_out) {
    final_out.clear();
    temp_out.clear();
    std::wstring final_path = full_path;
    // Example: "clip" becomes "clip.mp4" with "clip.tmp.mp4", while "clip.mkv" keeps its name and
    // still gets "clip.tmp.mp4".
    if (*path_extension(full_path) == L'\0') final_path += L".mp4";
    const size_t stem = static_cast<size_t>(path_extension(final_path.c_str()) - final_path.c_str());
    std::wstring temp_path = final_path.substr(0, stem) + L".tmp.mp4";
    if (!path_fits_windows(final_path) || !path_fits_windows(temp_path)) return false;
    final_out = std::move(final_path);
    temp_out = std::move(temp_path);
    return true;
}

void format_free_space(uint64_t bytes, wchar_t (&out)[free_space_text_capacity]) {
    // MB is truncated, not rounded: 2 GiB shows as "2.0 GB (2048 MB)", and 1 GiB minus one byte
    // shows as "1023 MB".
    const unsigned long long mb = bytes >> 20;
    if (bytes < (1ull << 30))
        format_text(out, free_space_text_capacity, L"%llu MB", mb);
    else
        format_text(out, free_space_text_capacity, L"%.1f GB (%llu MB)",
                    static_cast<double>(bytes) / 1073741824.0, mb);
}
