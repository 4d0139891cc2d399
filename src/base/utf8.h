#pragma once
// The one UTF-8 <-> UTF-16 conversion of the program. Portable: no Windows header. Both directions
// behave like the system converter for CP_UTF8 without MB_ERR_INVALID_CHARS: what cannot be converted
// becomes U+FFFD, so a text is never silently cut.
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

// UTF-16 `text` with its terminator into `out`: surrogate pairs become one four-byte sequence, an
// unpaired surrogate becomes U+FFFD (where wchar_t holds 32 bits, values in the surrogate range are
// still paired as UTF-16 units). Returns the number of bytes written including the terminating NUL,
// or 0 when the result does not fit in `capacity` bytes (then `out` is empty when capacity allows);
// a sequence is never split.
size_t wide_to_utf8(const wchar_t* text, char* out, size_t capacity);

// UTF-8 `text` (NUL-terminated; null counts as empty) into `out` with its terminator; each byte that
// does not start a strict UTF-8 sequence becomes U+FFFD. Returns the number of units written without
// the terminator, or 0 with `out` empty when the result does not fit in `capacity` units.
size_t utf8_to_wide(const char* text, wchar_t* out, size_t capacity);
