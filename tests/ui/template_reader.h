/*
 * Parses a dialog template laid out as little-endian words: a fixed header, then the title, the
 * point size and the font name as zero-terminated UTF-16 strings, then count item records, each
 * starting on a 4-byte boundary. The u16 reader is the only place bytes are taken. Once a read
 * would pass size, it sets short_read and yields zero, which ends the string and item loops and
 * makes ok false. find and find_text scan the parsed items and return pointers into t.items, which
 * stay valid while that Template lives unchanged.
 */
#pragma once
// Reads back a classic dialog template from its bytes, for the template tests. Portable.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace template_reader {

struct Item {
    size_t offset; // where the record starts
    uint32_t style;
    uint32_t ex_style;
    int16_t x, y, cx, cy;
    uint16_t id;
    uint16_t class_marker; // 0xFFFF for a predefined class
    uint16_t class_atom;
    std::u16string text;
    uint16_t creation_data;
};

struct Template {
    bool ok = false; // false when the bytes ran out or a field is malformed
    uint32_t style = 0, ex_style = 0;
    // The count declared in the header; items holds fewer when the bytes run out first.
    uint16_t count = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint16_t menu = 0, window_class = 0;
    std::u16string title;
    uint16_t point_size = 0;
    std::u16string font;
    std::vector<Item> items;
    // Offset just past the last record read.
    size_t end = 0;
};

inline Template read(const uint8_t* data, size_t size) {
    Template t;
    size_t at = 0;
    bool short_read = false;
    const auto u16 = [&]() -> uint16_t {
        if (at + 2 > size) {
            short_read = true;
            return 0;
        }
        const uint16_t v = static_cast<uint16_t>(data[at] | (data[at + 1] << 8));
        at += 2;
        return v;
    };
    const auto u32 = [&]() -> uint32_t {
        // Reading the low word in its own statement fixes the order of the two reads, which within
        // one expression would be unspecified.
        const uint32_t low = u16();
        return low | (static_cast<uint32_t>(u16()) << 16);
    };
    const auto text = [&]() {
        std::u16string s;
        for (uint16_t c = u16(); c != 0 && !short_read; c = u16())
            s.push_back(static_cast<char16_t>(c));
        return s;
    };
    t.style = u32();
    t.ex_style = u32();
    t.count = u16();
    t.x = static_cast<int16_t>(u16());
    t.y = static_cast<int16_t>(u16());
    t.cx = static_cast<int16_t>(u16());
    t.cy = static_cast<int16_t>(u16());
    t.menu = u16();
    t.window_class = u16();
    t.title = text();
    t.point_size = u16();
    t.font = text();
    for (uint16_t i = 0; i < t.count && !short_read; ++i) {
        // Rounds up to a multiple of 4 counted from data, e.g. 18 becomes 20 and 20 stays 20.
        at = (at + 3) & ~static_cast<size_t>(3);
        Item item{};
        item.offset = at;
        item.style = u32();
        item.ex_style = u32();
        item.x = static_cast<int16_t>(u16());
        item.y = static_cast<int16_t>(u16());
        item.cx = static_cast<int16_t>(u16());
        item.cy = static_cast<int16_t>(u16());
        item.id = u16();
        item.class_marker = u16();
        item.class_atom = u16();
        item.text = text();
        item.creation_data = u16();
        t.items.push_back(item);
    }
    t.end = at;
    t.ok = !short_read;
    return t;
}

inline const Item* find(const Template& t, uint16_t id) {
    for (const Item& item : t.items)
        if (item.id == id) return &item;
    return nullptr;
}

inline const Item* find_text(const Template& t, const std::u16string& text) {
    for (const Item& item : t.items)
        if (item.text == text) return &item;
    return nullptr;
}

} // namespace template_reader
