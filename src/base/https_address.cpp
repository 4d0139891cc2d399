/*
 * Compares the prefix one unit at a time, folding only ASCII capitals.
 */
#include "base/https_address.h"

#include <cstddef>

bool starts_with_https(const wchar_t* url) {
    static constexpr wchar_t prefix[] = L"https://";
    if (url == nullptr) return false;
    // A shorter url stops at its terminator, which matches no prefix letter, so nothing past it is
    // read.
    for (size_t i = 0; prefix[i] != 0; ++i) {
        wchar_t c = url[i];
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != prefix[i]) return false;
    }
    return true;
}
