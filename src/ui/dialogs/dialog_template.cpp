/*
 * Writes dialog templates byte by byte into a caller's TemplateBuffer. dialog_begin_template puts
 * the header, title and font at offset 0. Each dialog_add_item appends one control record at the
 * next 4-byte boundary, and dialog_set_control_count patches the count at byte 8 once the controls
 * are known. Every text is converted by utf8_to_utf16_units into a 1024-unit stack array, and
 * every 16- or 32-bit value goes through put16/put32, which write little-endian whatever the host.
 * Each call sizes its whole record before writing, so callers can chain calls and check `overflow`
 * once at the end.
 */
#include "ui/dialogs/dialog_template.h"

#include "base/utf8.h"

#include <cstring>

namespace {

// Style 4, extended style 4, count 2, x/y/cx/cy 2 each, menu 2, class 2: the title starts at byte
// 22.
constexpr size_t header_fixed_bytes = 4 + 4 + 2 + 4 * 2 + 2 + 2; // up to the title
// Style 4, extended style 4, x/y/cx/cy 2 each, id 2, then 0xFFFF and the class atom: the title
// starts at byte 22, an even offset, so the UTF-16 title stays WORD-aligned.
constexpr size_t item_fixed_bytes = 4 + 4 + 4 * 2 + 2 + 4;       // up to the title
constexpr size_t max_text_units = 1024;                          // longest template text, with terminator

// Low byte first, so the layout is the same on any host and can be checked in native tests.
void put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void put32(uint8_t* at, uint32_t value) {
    put16(at, static_cast<uint16_t>(value & 0xFFFF));
    put16(at + 2, static_cast<uint16_t>(value >> 16));
}

// Converts `text`; an unconvertible text is written as an empty string. Returns the unit count
// including the terminator.
size_t convert_text(const char* text, uint16_t (&units)[max_text_units]) {
    const long count = utf8_to_utf16_units(text, units, max_text_units);
    // A failed conversion has already left units[0] as 0, so one unit (the terminator alone) is
    // written.
    return count < 0 ? 1 : static_cast<size_t>(count) + 1;
}

void put_units(uint8_t* at, const uint16_t* units, size_t count) {
    for (size_t i = 0; i < count; ++i)
        put16(at + 2 * i, units[i]);
}

} // namespace

long utf8_to_utf16_units(const char* text, uint16_t* out, size_t capacity) {
    // With no room even for a terminator nothing is written, not even out[0].
    if (capacity == 0) return -1;
    out[0] = 0;
    if (!text) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const size_t size = strlen(text);
    size_t n = 0;
    for (size_t i = 0; i < size;) {
        uint32_t code = 0;
        const size_t length = read_utf8_code_point(p + i, size - i, code);
        // The check keeps room for the code point's units plus the terminator; a bad sequence
        // (length 0) or overflow empties the output rather than leaving a partial text.
        if (length == 0 || n + utf16_unit_count(code) + 1 > capacity) {
            out[0] = 0;
            return -1;
        }
        n += put_utf16(code, out + n);
        i += length;
    }
    out[n] = 0;
    return static_cast<long>(n);
}

size_t dialog_begin_template(TemplateBuffer& buffer, uint32_t style, int16_t cx, int16_t cy,
                             const char* title, uint16_t point_size, const char* font_face) {
    uint16_t title_units[max_text_units];
    uint16_t face_units[max_text_units];
    const size_t title_count = convert_text(title, title_units);
    const size_t face_count = convert_text(font_face, face_units);
    // Example: title "Hi" (3 units) and a 9-unit face give 22 + 6 + 2 + 18 = 48 bytes. The point
    // size sits between title and face; the system reads those fields only when the style carries
    // DS_SETFONT.
    const size_t size = header_fixed_bytes + 2 * title_count + 2 + 2 * face_count;
    if (size > buffer.capacity) {
        buffer.overflow = true;
        return 0;
    }
    uint8_t* at = buffer.data;
    // Zeroing first leaves no stale bytes in the fields the put calls skip.
    std::memset(at, 0, header_fixed_bytes);
    put32(at, style);
    put32(at + 4, 0);  // extended style
    put16(at + 8, 0);  // control count, filled in later
    put16(at + 10, 0); // x
    put16(at + 12, 0); // y
    put16(at + 14, static_cast<uint16_t>(cx));
    put16(at + 16, static_cast<uint16_t>(cy));
    put16(at + 18, 0); // no menu
    put16(at + 20, 0); // the standard dialog class
    at += header_fixed_bytes;
    put_units(at, title_units, title_count);
    at += 2 * title_count;
    put16(at, point_size);
    put_units(at + 2, face_units, face_count);
    return size;
}

void dialog_set_control_count(TemplateBuffer& buffer, uint16_t count) {
    if (buffer.capacity >= header_fixed_bytes) put16(buffer.data + 8, count);
}

size_t dialog_add_item(TemplateBuffer& buffer, size_t position, const char* text, uint16_t id,
                       uint16_t class_atom, uint32_t style, int16_t x, int16_t y, int16_t cx, int16_t cy) {
    // The 2-unit shifts apply only to static and edit classes; buttons, lists and combo boxes keep
    // the given rectangle.
    if (class_atom == class_static) {
        y = static_cast<int16_t>(y + 2);
        cy = static_cast<int16_t>(cy - 2);
    } else if (class_atom == class_edit) {
        cy = static_cast<int16_t>(cy - 2);
    }
    uint16_t units[max_text_units];
    const size_t count = convert_text(text, units);
    // Rounds up to a multiple of 4, as DLGITEMTEMPLATE requires. Example: position 45 gives start
    // 48; text "OK" (3 units) gives end 48 + 22 + 6 + 2 = 78.
    const size_t start = (position + 3) & ~static_cast<size_t>(3);
    const size_t end = start + item_fixed_bytes + 2 * count + 2;
    // start < position catches wrap-around of the rounding near SIZE_MAX.
    if (start < position || end > buffer.capacity) {
        buffer.overflow = true;
        return position;
    }
    uint8_t* at = buffer.data + start;
    // The padding between the previous record and this one is zeroed, not left uninitialised.
    std::memset(buffer.data + position, 0, start - position); // alignment padding
    put32(at, style | dialog_style::child_visible);
    put32(at + 4, 0); // extended style
    put16(at + 8, static_cast<uint16_t>(x));
    put16(at + 10, static_cast<uint16_t>(y));
    put16(at + 12, static_cast<uint16_t>(cx));
    put16(at + 14, static_cast<uint16_t>(cy));
    put16(at + 16, id);
    // 0xFFFF marks the class as a predefined atom rather than a class-name string.
    put16(at + 18, 0xFFFF);
    put16(at + 20, class_atom);
    put_units(at + item_fixed_bytes, units, count);
    put16(at + item_fixed_bytes + 2 * count, 0); // no creation data
    return end;
}
