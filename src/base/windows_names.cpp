/*
 * Applies the Windows name rules by hand. Normalisation trims trailing dots and spaces, and device
 * detection compares the name's base in ASCII case. is_plain_file_name combines both checks.
 */
#include "base/windows_names.h"

#include <cwctype>

namespace {

// Only a to z are folded, so the device comparison never depends on the locale.
wchar_t upper_ascii(wchar_t c) {
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool same_ascii_ignoring_case(const std::wstring& text, const wchar_t* word) {
    size_t i = 0;
    for (; word[i] != L'\0'; ++i)
        if (i >= text.size() || upper_ascii(text[i]) != word[i]) return false;
    // Matches only when text ends exactly where word does: "CO" and "CONX" both fail against
    // "CON".
    return i == text.size();
}

bool is_port_digit(wchar_t c) {
    // '0' to '9', and the superscript one, two and three that Windows also takes after COM and LPT.
    return (c >= L'0' && c <= L'9') || c == L'\u00B9' || c == L'\u00B2' || c == L'\u00B3';
}

} // namespace

std::wstring normalised_file_name(const std::wstring& name) {
    size_t end = name.size();
    while (end > 0 && (name[end - 1] == L'.' || name[end - 1] == L' '))
        --end;
    return name.substr(0, end);
}

bool is_dos_device_name(const std::wstring& name) {
    // The part before the first dot or colon, without the spaces before them, decides.
    std::wstring base = normalised_file_name(name);
    // Example: "nul .txt" is unchanged by normalisation, is cut at the dot to "nul ", loses its
    // space and then matches NUL.
    const size_t stop = base.find_first_of(L".:");
    if (stop != std::wstring::npos) base.resize(stop);
    while (!base.empty() && base.back() == L' ')
        base.pop_back();
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
        if (same_ascii_ignoring_case(base, device)) return true;
    // Exactly four characters with a port digit last, so COM0 and LPT0 count as well.
    return base.size() == 4 && is_port_digit(base[3]) &&
           (same_ascii_ignoring_case(base.substr(0, 3), L"COM") ||
            same_ascii_ignoring_case(base.substr(0, 3), L"LPT"));
}

bool is_plain_file_name(const std::wstring& name) {
    // A name with trailing dots or spaces is refused, since the file functions would open the
    // shorter name instead.
    return !name.empty() && normalised_file_name(name) == name && !is_dos_device_name(name);
}

bool same_text_ignoring_case(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towupper(static_cast<wint_t>(a[i])) != std::towupper(static_cast<wint_t>(b[i])))
            return false;
    return true;
}
