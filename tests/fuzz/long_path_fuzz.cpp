// Fuzzes the long-path rules with any text a setting, a command line or a directory listing can hold.
// The extended-length form keeps the path's root (".." never climbs above the drive or the share),
// holds no '/', no empty, "." or ".." component, keeps a trailing separator, and cleaning it again
// changes nothing; the quick "fits" answer agrees with the form it stands for; join, parent and name
// split a path without losing or adding a unit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "base/long_path.h"
#include "fuzz_input.h"

namespace {

bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// The root of an absolute path as the extended form must keep it: "X:" or "server\share" (each name
// up to its separator run).
std::wstring root_of(const std::wstring& path) {
    if (path.size() >= 3 && path[1] == L':') return path.substr(0, 2);
    std::wstring root;
    size_t at = 2;
    for (int name = 0; name < 2 && at < path.size(); ++name) {
        size_t end = at;
        while (end < path.size() && !is_separator(path[end]))
            ++end;
        if (name > 0) root += L'\\';
        root += path.substr(at, end - at);
        at = end;
        while (at < path.size() && is_separator(path[at]))
            ++at;
    }
    return root;
}

void check_extended(const std::wstring& path, size_t limit) {
    const std::wstring out = extended_length_path(path, limit);
    if (path.size() < limit || !is_absolute_path(path)) {
        if (out != path) std::abort();
        return;
    }
    const bool drive = path[1] == L':';
    const std::wstring prefix = drive ? L"\\\\?\\" : L"\\\\?\\UNC\\";
    const std::wstring root = prefix + root_of(path);
    if (out.compare(0, root.size(), root) != 0) std::abort(); // never above the drive or the share
    std::wstring rest = out.substr(root.size());
    if (rest.empty() || rest[0] != L'\\') std::abort();
    rest.erase(0, 1);
    // Components: none empty (but the trailing separator's), ".", ".." or with '/'.
    size_t start = 0;
    while (start < rest.size()) {
        size_t end = rest.find(L'\\', start);
        if (end == std::wstring::npos) end = rest.size();
        const std::wstring part = rest.substr(start, end - start);
        if (part.empty() || part == L"." || part == L".." || part.find(L'/') != std::wstring::npos)
            std::abort();
        start = end + 1;
    }
    if (!rest.empty() && is_separator(path.back()) != (rest.back() == L'\\')) std::abort();
    // Clean already: the same path as a plain path comes back the same.
    const std::wstring plain = drive ? out.substr(4) : L"\\\\" + out.substr(8);
    if (is_absolute_path(plain) && extended_length_path(plain, 0) != out) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring units = fuzz_units(data, size);
    check_extended(units, 0);
    check_extended(units, short_path_limit);

    if (path_fits_windows(units) !=
        (!units.empty() && extended_length_path(units, 0).size() <= longest_path_length))
        std::abort();

    const std::vector<std::wstring> pieces = fuzz_split(units, 2);
    const std::wstring& folder = pieces[0];
    const std::wstring name = pieces.size() > 1 ? pieces[1] : std::wstring(L"a.mp4");
    const std::wstring joined = join_path(folder, name);
    const bool glue = !folder.empty() && !is_separator(folder.back());
    if (joined != folder + (glue ? L"\\" : L"") + name) std::abort();

    const std::wstring parent = parent_folder(folder);
    if (folder.compare(0, parent.size(), parent) != 0) std::abort();
    const size_t last = folder.find_last_of(L"\\/");
    if ((last == std::wstring::npos) != parent.empty() && !(last == 0 && parent.empty())) std::abort();
    if (last != std::wstring::npos && parent.size() != last && parent.size() != last + 1) std::abort();

    const wchar_t* whole = folder.c_str();
    const wchar_t* tail = file_name_part(whole);
    if (tail < whole || tail > whole + std::wcslen(whole)) std::abort();
    for (const wchar_t* p = tail; *p; ++p)
        if (is_separator(*p)) std::abort();
    if (tail != whole && !is_separator(tail[-1])) std::abort();
    return 0;
}
