#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "output/mp4_boxes.h"

namespace {

// A box of `size` bytes (header included) with the 32-bit size field set to `size_field`.
std::string box(const char* type, uint32_t size, int64_t size_field = -1) {
    const uint32_t field = size_field < 0 ? size : static_cast<uint32_t>(size_field);
    std::string b;
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<char>(field >> shift));
    b.append(type, 4);
    b.resize(size < 8 ? 8 : size, '\0');
    return b;
}

// A box with a 64-bit size (size field 1, header 16 bytes).
std::string large_box(const char* type, uint64_t size, size_t actual_bytes) {
    std::string b = box(type, 8, 1);
    for (int shift = 56; shift >= 0; shift -= 8)
        b.push_back(static_cast<char>(size >> shift));
    b.resize(actual_bytes < 16 ? 16 : actual_bytes, '\0');
    return b;
}

bool crash_safe(const std::string& bytes) {
    return mp4_head_is_crash_safe(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(Mp4Head, TopLevelWalk) {
    const std::string ftyp = box("ftyp", 32), moov = box("moov", 700);
    struct Case {
        std::string bytes;
        bool want;
        const char* why;
    };
    const Case cases[] = {
        {ftyp + moov + box("moof", 100) + box("mdat", 400), true, "the fragmented layout"},
        {ftyp + moov + box("moof", 100).substr(0, 8), true, "a moof header is enough"},
        {ftyp + moov + box("moof", 100).substr(0, 7), false, "a moof header cut inside"},
        {box("moov", 700) + box("moof", 100), false, "no ftyp before the moof"},
        {ftyp + box("moof", 100) + box("ftyp", 32), true, "ftyp first, moof second"},
        {ftyp + box("free", 8) + moov + box("mdat", 2000), false, "a plain file's head: no moof"},
        {ftyp + box("mdat", 800, 0x7FFFFFF0) + box("moof", 100), false,
         "a moof beyond a large box is never reached"},
        {ftyp + large_box("wide", 24, 24) + box("moof", 16), true, "a 64-bit size is followed"},
        {ftyp + large_box("mdat", 0xFFFFFFFFFFFFFFFF, 64), false, "a huge 64-bit size ends the walk"},
        {ftyp + large_box("mdat", 12, 16) + box("moof", 16), false, "a 64-bit size below its 16-byte header"},
        {ftyp + box("moov", 8) + box("xxxx", 0, 4), false, "size field below the 8-byte header"},
        {ftyp + box("free", 4, 1).substr(0, 12), false, "a 64-bit size beyond the data"},
        {ftyp + box("moof", 8, 0) + std::string(40, '\0'), true,
         "size 0: to the end of the data, still a moof"},
        {ftyp + box("free", 8, 0) + box("moof", 16), false, "size 0 swallows the rest"},
        {box("ftyp", 8) + box("moof", 8), true, "16 bytes are enough"},
        {box("ftyp", 8) + box("moof", 8).substr(0, 7), false, "fewer than 16 bytes"},
        {std::string(), false, "empty"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(crash_safe(c.bytes), c.want) << c.why;
    EXPECT_FALSE(mp4_head_is_crash_safe(nullptr, 0));
}

TEST(Mp4Head, LongChainOfSmallBoxes) {
    std::string bytes = box("ftyp", 24);
    while (bytes.size() + 16 < mp4_probe_bytes)
        bytes += box("skip", 8);
    EXPECT_FALSE(crash_safe(bytes)) << "no moof in the probe";
    bytes += box("moof", 8);
    EXPECT_TRUE(crash_safe(bytes));
}

} // namespace
