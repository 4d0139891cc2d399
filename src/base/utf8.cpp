/*
 * Converts between UTF-16 and UTF-8 one code point at a time. wide_to_utf8 joins surrogate pairs
 * and encodes each code point with put_utf8. utf8_to_wide decodes with read_utf8_code_point and
 * writes units with put_utf16. Anything that cannot be converted becomes U+FFFD, and a result that
 * does not fit returns 0 with the output left empty.
 */
#include "base/utf8.h"

namespace {

bool is_high_surrogate(uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Writes one code point; false when it does not fit before `end`.
bool put_utf8(uint32_t cp, char*& out, const char* end) {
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
    // The whole sequence is checked against the space left before any byte is written, so a
    // sequence is never split at the end of the buffer.
    if (static_cast<size_t>(end - out) < n) return false;
    for (size_t i = 0; i < n; ++i)
        *out++ = static_cast<char>(bytes[i]);
    return true;
}

} // namespace

size_t read_utf8_code_point(const unsigned char* bytes, size_t size, uint32_t& code) {
    if (size == 0) return 0;
    const uint32_t lead = bytes[0];
    size_t length = 0;
    uint32_t minimum = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        code = lead & 0x1F, length = 2, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        code = lead & 0x0F, length = 3, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        code = lead & 0x07, length = 4, minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut by the end of the input is rejected before any byte past size is read.
    if (length > size) return 0;
    // Example: 0xC3 0xA9 starts with code 0x03, then (0x03 << 6) | 0x29 = 0xE9, which passes the
    // minimum of 0x80.
    for (size_t k = 1; k < length; ++k) {
        if ((bytes[k] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (bytes[k] & 0x3F);
    }
    // Overlong forms, surrogate code points and values beyond Unicode are not valid UTF-8.
    if (code < minimum || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return length;
}

size_t wide_to_utf8(const wchar_t* text, char* out, size_t capacity) {
    if (capacity == 0) return 0;
    char* cursor = out;
    const char* end = out + capacity;
    for (size_t i = 0;; ++i) {
        uint32_t cp = static_cast<uint32_t>(text[i]);
        // text[i + 1] is read only after text[i] proved a high surrogate, so it is at most the
        // terminator. Example: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (is_high_surrogate(cp) && is_low_surrogate(static_cast<uint32_t>(text[i + 1]))) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (is_high_surrogate(cp) || is_low_surrogate(cp) || cp > 0x10FFFF) {
            cp = 0xFFFD;
        }
        if (!put_utf8(cp, cursor, end)) {
            // capacity is nonzero here, so out[0] exists and the output becomes an empty string.
            out[0] = '\0';
            return 0;
        }
        // The terminator is encoded as one zero byte and counted, so the returned size includes
        // it.
        if (cp == 0) return static_cast<size_t>(cursor - out);
    }
}

size_t utf8_to_wide(const char* text, wchar_t* out, size_t capacity) {
    if (capacity == 0) return 0;
    // out starts empty, so every early return below leaves a terminated string.
    out[0] = 0;
    if (text == nullptr) return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t size = 0;
    while (bytes[size] != 0)
        ++size;
    size_t written = 0;
    for (size_t i = 0; i < size;) {
        uint32_t code = 0;
        size_t length = read_utf8_code_point(bytes + i, size - i, code);
        // An invalid byte is replaced and skipped alone, so decoding resumes at the very next
        // byte.
        if (length == 0) code = 0xFFFD, length = 1;
        // Room for this code point's units plus the terminator is checked first. Example: with
        // capacity 3 and 1 unit written, a surrogate pair needs 1 + 2 + 1 = 4 units and fails.
        if (written + utf16_unit_count(code) + 1 > capacity) {
            out[0] = 0;
            return 0;
        }
        written += put_utf16(code, out + written);
        i += length;
    }
    out[written] = 0;
    return written;
}
