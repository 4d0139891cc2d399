// The Windows half of base/long_path.h.
#include <windows.h>

#include <shlobj.h>

#include "base/long_path.h"

namespace {

// One call with a guess, then one with the size the function asked for; the result changes only if
// the current folder changes between the calls, which the loop then follows.
bool get_full_path(const wchar_t* path, std::wstring& out) {
    std::wstring buffer(short_path_limit, L'\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD n = GetFullPathNameW(path, static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (n == 0) return false;
        if (n < buffer.size()) {
            buffer.resize(n);
            out = std::move(buffer);
            return true;
        }
        buffer.assign(n, L'\0'); // n counts the terminator when the buffer was too small
    }
    return false;
}

} // namespace

std::wstring file_api_path(const std::wstring& path, size_t limit) {
    if (path.size() < limit) return path;
    std::wstring full;
    if (!get_full_path(path.c_str(), full)) return extended_length_path(path, limit);
    return extended_length_path(full, limit);
}

bool full_path_name(const wchar_t* path, std::wstring& out) {
    out.clear();
    if (path == nullptr || path[0] == L'\0') return false;
    std::wstring full;
    if (!get_full_path(path, full) || !path_fits_windows(full)) return false;
    out = std::move(full);
    return true;
}

bool module_file_path(std::wstring& out) {
    out.clear();
    // GetModuleFileNameW does not say how much room it needs: grow until the name fits.
    for (DWORD capacity = short_path_limit; capacity <= longest_path_length + 1; capacity *= 4) {
        std::wstring buffer(capacity, L'\0');
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), capacity);
        if (n == 0) return false;
        if (n < capacity) {
            buffer.resize(n);
            out = std::move(buffer);
            return true;
        }
    }
    return false;
}

bool path_exists(const std::wstring& path) {
    return !path.empty() && GetFileAttributesW(file_api_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool directory_exists(const std::wstring& path) {
    if (path.empty()) return false;
    const DWORD attributes = GetFileAttributesW(file_api_path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool create_directory_tree(const std::wstring& path) {
    if (path.empty()) return false;
    if (path_exists(path)) return directory_exists(path);
    if (path.size() < short_directory_limit) {
        const int result = SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
        return result == ERROR_SUCCESS || result == ERROR_FILE_EXISTS || result == ERROR_ALREADY_EXISTS;
    }
    // Too long for the shell's function: the nearest existing ancestor first, then each missing folder
    // below it in extended-length form.
    std::wstring full;
    if (!full_path_name(path.c_str(), full) || !is_absolute_path(full)) return false;
    const std::wstring parent = parent_folder(full);
    if (parent.empty() || parent.size() >= full.size()) return false; // a root that does not exist
    if (!directory_exists(parent) && !create_directory_tree(parent)) return false;
    if (CreateDirectoryW(file_api_path(full, short_directory_limit).c_str(), nullptr)) return true;
    return GetLastError() == ERROR_ALREADY_EXISTS && directory_exists(full);
}
