#pragma once
// What the fuzz targets make of their bytes: text as Windows holds it, in 16-bit units (every value,
// unpaired surrogates included), split into pieces at a zero unit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Bytes [0, size) as little-endian 16-bit units; an odd last byte is a unit of its own.
inline std::wstring fuzz_units(const uint8_t* data, size_t size) {
    std::wstring out;
    out.reserve(size / 2 + 1);
    for (size_t i = 0; i < size; i += 2) {
        const unsigned high = i + 1 < size ? data[i + 1] : 0u;
        out += static_cast<wchar_t>(data[i] | (high << 8));
    }
    return out;
}

// `text` cut at each zero unit: the pieces, at most `limit` of them (the rest goes into the last).
inline std::vector<std::wstring> fuzz_split(const std::wstring& text, size_t limit) {
    std::vector<std::wstring> pieces(1);
    for (wchar_t c : text) {
        if (c == 0 && pieces.size() < limit)
            pieces.emplace_back();
        else if (c != 0)
            pieces.back() += c;
    }
    return pieces;
}

// The code points of UTF-16 `text` as a strict reader sees them: a surrogate pair is one, an unpaired
// surrogate U+FFFD. Written apart from the product's converter so a target can check it.
inline std::vector<uint32_t> fuzz_code_points(const std::wstring& text) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto unit = static_cast<uint32_t>(text[i]);
        const uint32_t next = i + 1 < text.size() ? static_cast<uint32_t>(text[i + 1]) : 0;
        if (unit >= 0xD800 && unit < 0xDC00 && next >= 0xDC00 && next < 0xE000) {
            out.push_back(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            out.push_back(0xFFFD);
        } else {
            out.push_back(unit);
        }
    }
    return out;
}
