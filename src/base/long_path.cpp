#include "base/long_path.h"

#include <vector>

namespace {

bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool is_drive_letter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// "\\?\", "\\.\" and the NT form "\??\": the system takes these as they are.
bool has_device_prefix(const std::wstring& path) {
    return path.size() >= 4 && is_separator(path[0]) && path[3] == L'\\' &&
           ((is_separator(path[1]) && (path[2] == L'?' || path[2] == L'.')) ||
            (path[1] == L'?' && path[2] == L'?'));
}

bool is_drive_path(const std::wstring& path) {
    return path.size() >= 3 && is_drive_letter(path[0]) && path[1] == L':' && is_separator(path[2]);
}

bool is_unc_path(const std::wstring& path) {
    return path.size() >= 3 && is_separator(path[0]) && is_separator(path[1]) && !is_separator(path[2]) &&
           !has_device_prefix(path);
}

// The components of path[from, end): empty ones and "." dropped, ".." taking back the one before it
// (but nothing at the root, which the caller keeps apart).
std::vector<std::wstring> clean_components(const std::wstring& path, size_t from) {
    std::vector<std::wstring> parts;
    size_t start = from;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !is_separator(path[end]))
            ++end;
        const std::wstring part = path.substr(start, end - start);
        if (part == L"..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != L".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return parts;
}

} // namespace

bool is_absolute_path(const std::wstring& path) {
    return is_drive_path(path) || is_unc_path(path);
}

std::wstring extended_length_path(const std::wstring& path, size_t limit) {
    if (path.size() < limit || !is_absolute_path(path)) return path;
    std::wstring out;
    size_t rest = 0;
    if (is_drive_path(path)) {
        out = L"\\\\?\\";
        out += path.substr(0, 2);
        rest = 3;
    } else {
        // "\\server\share": both names belong to the root, which ".." never climbs above.
        out = L"\\\\?\\UNC";
        size_t at = 2;
        for (int name = 0; name < 2 && at < path.size(); ++name) {
            size_t end = at;
            while (end < path.size() && !is_separator(path[end]))
                ++end;
            out += L'\\';
            out += path.substr(at, end - at);
            at = end;
            while (at < path.size() && is_separator(path[at]))
                ++at;
        }
        rest = at;
    }
    out += L'\\';
    const std::vector<std::wstring> parts = clean_components(path, rest);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += L'\\';
        out += parts[i];
    }
    if (!parts.empty() && is_separator(path.back())) out += L'\\';
    return out;
}

bool path_fits_windows(const std::wstring& path) {
    if (path.empty()) return false;
    // The prefix adds at most 6 units ("\\?\UNC\" for "\\") and the clean-up only removes: most
    // paths are decided without building the form.
    if (path.size() + 6 <= longest_path_length) return true;
    return extended_length_path(path, 0).size() <= longest_path_length;
}

std::wstring join_path(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty()) return name;
    if (is_separator(folder.back())) return folder + name;
    return folder + L'\\' + name;
}

std::wstring parent_folder(const std::wstring& path) {
    const size_t last = path.find_last_of(L"\\/");
    if (last == std::wstring::npos) return std::wstring();
    // "C:\name": the root keeps its separator, as the folder "C:" alone would mean the drive's
    // current folder.
    if (last == 2 && is_drive_path(path)) return path.substr(0, 3);
    return path.substr(0, last);
}

const wchar_t* file_name_part(const wchar_t* path) {
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p != L'\0'; ++p)
        if (*p == L'\\' || *p == L'/') name = p + 1;
    return name;
}
