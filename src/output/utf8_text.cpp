#include "output/utf8_text.h"

#include <cstdint>

namespace {

bool is_high_surrogate(uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Writes one code point; false when it does not fit before `end`.
bool put_code_point(uint32_t cp, char*& out, const char* end) {
    unsigned char bytes[4];
    size_t n;
    if (cp < 0x80) {
        bytes[0] = static_cast<unsigned char>(cp);
        n = 1;
    } else if (cp < 0x800) {
        bytes[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        bytes[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        bytes[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        bytes[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
        bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        n = 4;
    }
    if (static_cast<size_t>(end - out) < n) return false;
    for (size_t i = 0; i < n; ++i)
        *out++ = static_cast<char>(bytes[i]);
    return true;
}

} // namespace

// A zero capacity returns 0 without writing, because there would be no room even to empty `out`.
size_t wide_to_utf8(const wchar_t* text, char* out, size_t capacity) {
    if (capacity == 0) return 0;
    char* cursor = out;
    const char* end = out + capacity;
    // The loop has no bound of its own: it ends only after writing the terminator or when the
    // output runs out.
    for (size_t i = 0;; ++i) {
        uint32_t cp = static_cast<uint32_t>(text[i]);
        // Reading text[i + 1] stays within the string, because a high surrogate is never the
        // terminator. D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = U+1F600, four bytes.
        if (is_high_surrogate(cp) && is_low_surrogate(static_cast<uint32_t>(text[i + 1]))) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (is_high_surrogate(cp) || is_low_surrogate(cp) || cp > 0x10FFFF) {
            cp = 0xFFFD;
        }
        // put_code_point checks the room before writing, so no partial sequence is left; the
        // output is then emptied. L"é" needs C3 A9 plus the NUL, so it fails with capacity 2 and
        // returns 3 with capacity 3.
        if (!put_code_point(cp, cursor, end)) {
            out[0] = '\0';
            return 0;
        }
        if (cp == 0) return static_cast<size_t>(cursor - out);
    }
}
