#pragma once
// Strict UTF-8 reading shared by every decoder of outside text. Portable: no Windows header.
#include <cstddef>
#include <cstdint>

// Reads one UTF-8 sequence from bytes[0, size). Returns its length (1 to 4) with the code point in
// `code`, or 0 when the bytes are not strict UTF-8 there: a stray continuation byte, a cut sequence,
// an overlong form, a surrogate code point or a value above U+10FFFF.
size_t read_utf8_code_point(const unsigned char* bytes, size_t size, uint32_t& code);

// The UTF-16 units of a code point: 1 below U+10000, else a surrogate pair.
inline size_t utf16_unit_count(uint32_t code) {
    return code >= 0x10000 ? 2 : 1;
}

// Writes the UTF-16 units of `code` to out[0] (and out[1]); returns how many.
template <class Unit>
size_t put_utf16(uint32_t code, Unit* out) {
    if (code < 0x10000) {
        out[0] = static_cast<Unit>(code);
        return 1;
    }
    code -= 0x10000;
    out[0] = static_cast<Unit>(0xD800 + (code >> 10));
    out[1] = static_cast<Unit>(0xDC00 + (code & 0x3FF));
    return 2;
}
