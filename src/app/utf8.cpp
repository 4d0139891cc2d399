#include "app/utf8.h"

// Decodes one strict UTF-8 sequence: the lead byte sets the length and its payload bits, each
// continuation byte adds six bits, and any malformed form gives 0.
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
    // A sequence cut off by the buffer's end returns 0 before any byte past size is read.
    if (length > size) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((bytes[k] & 0xC0) != 0x80) return 0;
        // For E2 82 AC the code goes 2, then (2<<6)|2 = 130, then (130<<6)|0x2C = 0x20AC, which is
        // above the minimum 0x800, so 3 is returned.
        code = (code << 6) | (bytes[k] & 0x3F);
    }
    // Overlong forms, surrogate code points and values beyond Unicode are not valid UTF-8.
    if (code < minimum || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return length;
}
