#include "core/settings_store.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <cwchar>

#include "core/app.h"
#include "core/text_format.h"
#include "core/trace.h"
#include "base/long_path.h"
#include "base/product_name.h"
#include "base/unique_handle.h"

namespace {

constexpr wchar_t section[] = L"vorlith";
constexpr wchar_t legacy_section[] = L"quib";
constexpr wchar_t missing_marker[] = L"__VORLITH_MISSING_KEY__";

// The "vorlith" section first; a missing key (or a stored -1) falls back to the legacy section.
int read_number(const wchar_t* key, const wchar_t* path) {
    int value = static_cast<int>(GetPrivateProfileIntW(section, key, -1, path));
    if (value == -1) value = static_cast<int>(GetPrivateProfileIntW(legacy_section, key, -1, path));
    return value;
}

void read_string(const wchar_t* key, const wchar_t* path, wchar_t* out, DWORD capacity) {
    GetPrivateProfileStringW(section, key, missing_marker, out, capacity, path);
    if (wcscmp(out, missing_marker) == 0)
        GetPrivateProfileStringW(legacy_section, key, L"", out, capacity, path);
}

void read_boolean(uint32_t& field, const wchar_t* key, const wchar_t* path) {
    const int value = read_number(key, path);
    if (value >= 0) field = value != 0 ? 1 : 0;
}

// A text setting longer than its field keeps its default, and the user is told.
void refuse_long_text(const SettingDescriptor& d) {
    trace_eventf(L"settings.text_too_long key=%ls", d.key);
    wchar_t text[400];
    format_text(text, 400,
                L"The setting %ls in the settings file is longer than %u characters and was not used; "
                L"its default is used instead.%ls",
                d.key, static_cast<unsigned>(d.capacity - 1),
                wcscmp(d.key, L"OutputFolder") == 0 ? L"\n\nChoose a shorter output folder in Settings."
                                                    : L"");
    show_notice(text, L"" VORLITH_PRODUCT_NAME L" Settings", MB_OK | MB_ICONWARNING);
}

void read_setting(Settings& s, const SettingDescriptor& d, const wchar_t* path) {
    switch (d.kind) {
    case SettingKind::boolean: read_boolean(setting_number(s, d), d.key, path); break;
    case SettingKind::integer: {
        const int value = read_number(d.key, path);
        if (value >= 0 && setting_value_accepted(d, static_cast<uint32_t>(value))) {
            setting_number(s, d) = static_cast<uint32_t>(value);
        }
        break;
    }
    case SettingKind::text: {
        // One unit more than the field holds, so that a longer value is seen and refused whole: cut, a
        // folder would name another folder (recovery and markers would run there).
        static_assert(microphone_id_capacity <= output_folder_capacity);
        wchar_t value[output_folder_capacity + 1];
        read_string(d.key, path, value, static_cast<DWORD>(d.capacity + 1));
        if (wcslen(value) >= d.capacity) {
            refuse_long_text(d);
            break;
        }
        if (value[0] != L'\0') copy_text(setting_text(s, d), d.capacity, value);
        break;
    }
    case SettingKind::enumeration: {
        wchar_t value[64];
        read_string(d.key, path, value, 64);
        const int index = value[0] != L'\0' ? setting_name_index(d, value) : -1;
        if (index >= 0) setting_number(s, d) = static_cast<uint32_t>(index);
        break;
    }
    }
}

bool is_key(const SettingDescriptor& d, const wchar_t* key) {
    return wcscmp(d.key, key) == 0;
}

// A new profile file written by the profile functions would be 8-bit ANSI, which turns every
// character outside the code page into "?". A file that starts with a UTF-16LE byte-order mark is
// kept as UTF-16 by them, so a missing file is created that way before the first write.
void create_unicode_profile(const wchar_t* path) {
    UniqueFile file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return; // it exists already (keeps its encoding) or cannot be created (the writes fail too)
    static constexpr unsigned char bom[] = {0xFF, 0xFE};
    DWORD written = 0;
    WriteFile(file.get(), bom, sizeof bom, &written, nullptr);
}

void write_value(const wchar_t* key, const wchar_t* value, const wchar_t* path) {
    WritePrivateProfileStringW(section, key, value, path); // a failed write is ignored
}

} // namespace

void settings_set_defaults(Settings& s) {
    settings_fill_defaults(s);
    PWSTR videos = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Videos, 0, nullptr, &videos)) && videos) {
        copy_text(s.OutputFolder, output_folder_capacity, videos);
    }
    CoTaskMemFree(videos);
}

void settings_load(Settings& s, const wchar_t* settings_path) {
    // The profile functions open the file with the wide file functions: a long path in extended form.
    const std::wstring long_form = file_api_path(settings_path);
    const wchar_t* path = long_form.c_str();
    uint32_t fragmented_output_set = 0;
    for (size_t i = 0; i < setting_descriptor_count; ++i) {
        const SettingDescriptor& d = setting_descriptors[i];
        read_setting(s, d, path);
        if (is_key(d, L"FragmentedOutput")) read_boolean(fragmented_output_set, L"FragmentedOutputSet", path);
    }
    settings_normalise(s, fragmented_output_set);
    settings_validate(s);
    settings_fix_profile(s);
}

void settings_validate(Settings& s) {
    settings_apply_limits(s);
    if (!s.WriteDiagnostics) return;
    wchar_t text[256];
    format_config_values_event(s, text, 256);
    trace_event(text);
}

void settings_save_to(const Settings& s, const wchar_t* settings_path) {
    const std::wstring long_form = file_api_path(settings_path);
    const wchar_t* path = long_form.c_str();
    create_unicode_profile(path);
    for (size_t i = 0; i < setting_descriptor_count; ++i) {
        const SettingDescriptor& d = setting_descriptors[i];
        wchar_t value[32];
        switch (d.kind) {
        case SettingKind::boolean:
        case SettingKind::integer: format_text(value, 32, L"%u", setting_number(s, d)); break;
        case SettingKind::text: write_value(d.key, setting_text(s, d), path); break;
        case SettingKind::enumeration: {
            const uint32_t index = setting_number(s, d);
            copy_text(value, 32, index < d.name_count ? d.names[index] : d.names[0]);
            break;
        }
        }
        if (d.kind != SettingKind::text) write_value(d.key, value, path);
        if (is_key(d, L"FragmentedOutput")) write_value(L"FragmentedOutputSet", L"1", path);
        if (is_key(d, L"AudioBitrate"))
            write_value(L"AudioMixMode", nullptr, path); // key of an earlier version
    }
}

void settings_save(const Settings& s) {
    if (ini_path.empty()) return; // no settings file can be named
    settings_save_to(s, ini_path.c_str());
}

bool legacy_settings_path_for(const wchar_t* settings_path, std::wstring& out) {
    out.clear();
    wchar_t legacy_name[short_path_limit]; // one component: at most 255 characters
    if (!legacy_settings_file_name(file_name_part(settings_path), legacy_name, short_path_limit))
        return false;
    const std::wstring path = join_path(parent_folder(settings_path), legacy_name);
    if (!path_fits_windows(path)) return false;
    out = path;
    return true;
}

bool settings_path_for_exe(const wchar_t* exe_path, std::wstring& out) {
    out.clear();
    const wchar_t* name = file_name_part(exe_path);
    if (name[0] == L'\0') return false;
    const wchar_t* dot = wcsrchr(name, L'.');
    std::wstring path(exe_path, static_cast<size_t>((dot ? dot : name + wcslen(name)) - exe_path));
    path += L".ini";
    if (!path_fits_windows(path)) return false;
    out = std::move(path);
    return true;
}

bool legacy_settings_path(std::wstring& out) {
    return legacy_settings_path_for(ini_path.c_str(), out);
}
