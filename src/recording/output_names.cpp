#include "recording/output_names.h"

#include <cwchar>

#include "app/text_format.h"

bool join_path(const wchar_t* folder, const wchar_t* name, RecordingPath& out) {
    out[0] = L'\0';
    const size_t folder_length = wcslen(folder);
    const bool has_separator = folder_length > 0 && (folder[folder_length - 1] == L'\\');
    const size_t length = folder_length + (has_separator ? 0 : 1) + wcslen(name);
    if (length >= recording_path_capacity) return false;
    format_text(out, recording_path_capacity, has_separator ? L"%ls%ls" : L"%ls\\%ls", folder, name);
    return true;
}

bool choose_timestamped_paths(const wchar_t* folder, const LocalTime& t, const wchar_t* suffix,
                              const std::function<bool(const wchar_t*)>& exists, RecordingPath& final_out,
                              RecordingPath& temp_out) {
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        wchar_t base[128];
        const int formed = attempt == 0
                               ? format_text(base, 128, L"%04u%02u%02u_%02u%02u%02u%ls", t.year, t.month,
                                             t.day, t.hour, t.minute, t.second, suffix)
                               : format_text(base, 128, L"%04u%02u%02u_%02u%02u%02u_%03u%ls", t.year, t.month,
                                             t.day, t.hour, t.minute, t.second, attempt, suffix);
        if (formed < 0) continue; // a base name that does not fit counts as taken
        wchar_t final_name[160];
        wchar_t temp_name[160];
        format_text(final_name, 160, L"%ls.mp4", base);
        format_text(temp_name, 160, L"%ls.tmp.mp4", base);
        RecordingPath final_path;
        RecordingPath temp_path;
        if (!join_path(folder, final_name, final_path) || !join_path(folder, temp_name, temp_path)) continue;
        if (exists(final_path) || exists(temp_path)) continue;
        copy_text(final_out, recording_path_capacity, final_path);
        copy_text(temp_out, recording_path_capacity, temp_path);
        return true;
    }
    final_out[0] = L'\0';
    temp_out[0] = L'\0';
    return false;
}

const wchar_t* path_extension(const wchar_t* path) {
    const wchar_t* component = path;
    for (const wchar_t* p = path; *p; ++p)
        if (*p == L'\\' || *p == L'/') component = p + 1;
    const wchar_t* dot = wcsrchr(component, L'.');
    return dot ? dot : path + wcslen(path);
}

bool output_file_paths(const wchar_t* full_path, RecordingPath& final_out, RecordingPath& temp_out) {
    final_out[0] = L'\0';
    temp_out[0] = L'\0';
    const size_t length = wcslen(full_path);
    const wchar_t* extension = path_extension(full_path);
    RecordingPath final_path;
    if (*extension == L'\0') {
        if (length + 4 > recording_path_capacity - 1) return false;
        format_text(final_path, recording_path_capacity, L"%ls.mp4", full_path);
    } else {
        if (length >= recording_path_capacity) return false;
        copy_text(final_path, recording_path_capacity, full_path);
    }
    const size_t stem = static_cast<size_t>(path_extension(final_path) - final_path);
    if (stem + 8 >= recording_path_capacity) return false; // ".tmp.mp4" would reach 260 units
    copy_text(temp_out, recording_path_capacity, final_path);
    format_text(temp_out + stem, recording_path_capacity - stem, L".tmp.mp4");
    copy_text(final_out, recording_path_capacity, final_path);
    return true;
}

void format_free_space(uint64_t bytes, wchar_t (&out)[free_space_text_capacity]) {
    const unsigned long long mb = bytes >> 20;
    if (bytes < (1ull << 30))
        format_text(out, free_space_text_capacity, L"%llu MB", mb);
    else
        format_text(out, free_space_text_capacity, L"%.1f GB (%llu MB)",
                    static_cast<double>(bytes) / 1073741824.0, mb);
}
