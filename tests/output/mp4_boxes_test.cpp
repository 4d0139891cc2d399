/*
 * Checks the box walk's verdict on MP4 bytes: whether they hold an ftyp, a moov with mvex inside,
 * and a moof directly followed by an mdat with data (crash_safe), and how many leading bytes to
 * keep. The helpers build big-endian box headers with 'x' filler, so a case can declare one size
 * and hold another. A table of layouts and cuts drives mp4_examine_bytes. mp4_examine is driven
 * through a read callback that always fails, and a long run of small boxes shows the walk has no
 * fixed head limit.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "output/mp4_boxes.h"

namespace {

// A box of `size` bytes (header included) with the 32-bit size field set to `size_field`.
std::string box(const char* type, uint32_t size, int64_t size_field = -1) {
    // A negative size_field makes the header state the real size; otherwise the header can differ,
    // as in box("mdat", 8, 0), which is 8 bytes long but declares size 0.
    const uint32_t field = size_field < 0 ? size : static_cast<uint32_t>(size_field);
    std::string b;
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<char>(field >> shift));
    b.append(type, 4);
    // Never shorter than the 8-byte header, so box("moof", 4) still has a whole header that
    // declares 4.
    b.resize(size < 8 ? 8 : size, 'x');
    return b;
}

// A box with a 64-bit size (size field 1, header 16 bytes).
std::string large_box(const char* type, uint64_t size, size_t actual_bytes) {
    // Size field 1 marks a 64-bit size; the next 8 bytes, appended big-endian below, carry it.
    std::string b = box(type, 8, 1);
    for (int shift = 56; shift >= 0; shift -= 8)
        b.push_back(static_cast<char>(size >> shift));
    // The bytes present may differ from the declared size: the huge-mdat case declares 2^64-1 but
    // holds 64 bytes.
    b.resize(actual_bytes < 16 ? 16 : actual_bytes, 'x');
    return b;
}

// A box holding `children`.
std::string parent(const char* type, const std::string& children) {
    // Only box()'s 8-byte header is kept, so the size is exactly header plus children: moov is 8 +
    // 108 + 300 + 40 = 456.
    return box(type, static_cast<uint32_t>(8 + children.size())).substr(0, 8) + children;
}

Mp4Verdict examine(const std::string& bytes) {
    return mp4_examine_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

const std::string ftyp = box("ftyp", 32);
const std::string moov = parent("moov", box("mvhd", 108) + box("trak", 300) + box("mvex", 40));
const std::string moof = box("moof", 100);
const std::string mdat = box("mdat", 400);
const std::string head = ftyp + moov; // 32 + 456 = 488 bytes

TEST(Mp4Examine, CrashSafeNeedsInitialisationAndAWholeFragment) {
    ASSERT_EQ(head.size(), 488u);
    struct Case {
        std::string bytes;
        bool want_safe;
        uint64_t want_keep;
        const char* why;
    };
    // keep_bytes as expected here: every byte up to the last whole box, with a cut mdat kept as it
    // stands (488 + 100 + 200 = 788) and a cut moof or bad header dropped (988 stays 988 whatever
    // follows).
    const Case cases[] = {
        {head + moof + mdat, true, 988, "the fragmented layout"},
        {head + moof + mdat + moof + mdat + box("mfra", 50), true, 1538, "a whole file"},
        {ftyp + moof + mdat + box("xxxx", 40), false, 572, "an empty moof without moov (junk after)"},
        {ftyp + box("moov", 8) + moof + mdat, false, 540, "a moov without mvex is no init segment"},
        {ftyp + parent("moov", box("trak", 16)) + box("mvex", 16) + moof + mdat, false, 572,
         "mvex beside, not inside, moov"},
        {moov + moof + mdat, false, 956, "no ftyp"},
        {head + moof, false, 588, "a moof without mdat"},
        {head + moof + box("mdat", 8), false, 596, "an mdat without data"},
        {head + moof + box("free", 8) + mdat, false, 996, "mdat not directly after the moof"},
        {head + mdat + moof, false, 988, "mdat before the moof"},
        {head + moof + mdat.substr(0, 9), true, 597, "cut inside mdat: one byte of data, kept whole"},
        {head + moof + mdat.substr(0, 200), true, 788, "cut inside mdat: kept whole"},
        {head + moof + mdat.substr(0, 8), false, 596, "cut after the mdat header: no data"},
        {head + moof.substr(0, 60), false, 488, "cut inside the first moof"},
        {head + moof + mdat + moof.substr(0, 60), true, 988, "cut inside a later moof: cut back"},
        {head + moof + mdat + moof.substr(0, 5), true, 988, "cut inside a box header: cut back"},
        {head + moof + mdat + large_box("moof", 40, 16).substr(0, 12), true, 988, "cut inside a 64-bit size"},
        {head + moof + mdat + std::string(4096, '\0'), true, 988, "zeros after the last box: cut back"},
        {head + moof + mdat + box("moof", 4), true, 988, "a size below the header: cut back"},
        {head + moof + mdat + large_box("moof", 15, 64), true, 988,
         "a 64-bit size below its 16-byte header: cut back"},
        {head + moof + mdat + box("mo\x01f", 100), true, 988, "a type that is no text: cut back"},
        {head + moof + box("mdat", 8, 0) + std::string(100, 'd'), true, 696, "mdat size 0: to the end"},
        {head + moof + large_box("mdat", 0xFFFFFFFFFFFFFFFF, 64), true, 652, "a huge mdat: cut inside"},
        {head + moof + large_box("mdat", 40, 40), true, 628, "a 64-bit mdat"},
        {head + large_box("moof", 24, 24) + mdat, true, 912, "a 64-bit moof"},
        {ftyp.substr(0, 7), false, 0, "fewer than 8 bytes"},
        {std::string(), false, 0, "empty"},
    };
    for (const Case& c : cases) {
        const Mp4Verdict v = examine(c.bytes);
        EXPECT_EQ(v.crash_safe, c.want_safe) << c.why;
        EXPECT_EQ(v.keep_bytes, c.want_keep) << c.why;
    }
    // A null buffer of length zero gives no crash-safe verdict either.
    EXPECT_FALSE(mp4_examine_bytes(nullptr, 0).crash_safe);
}

bool failing_read(void*, uint64_t, uint8_t*, size_t) {
    return false;
}

TEST(Mp4Examine, ReadFailureIsNeverCrashSafeAndCutsNothing) {
    // 4096 is the file length; when no byte can be read, the verdict keeps all of it.
    const Mp4Verdict v = mp4_examine(4096, failing_read, nullptr);
    EXPECT_FALSE(v.crash_safe);
    EXPECT_EQ(v.keep_bytes, 4096u);
}

TEST(Mp4Examine, LongChainOfSmallBoxes) {
    std::string bytes = head;
    // 20000 eight-byte boxes put the fragment 160000 bytes past the head, well beyond 64 KiB.
    for (int i = 0; i < 20000; ++i)
        bytes += box("skip", 8);
    EXPECT_FALSE(examine(bytes).crash_safe) << "no fragment";
    bytes += moof + mdat;
    const Mp4Verdict v = examine(bytes);
    EXPECT_TRUE(v.crash_safe) << "a fragment after many boxes is found (no 64 KiB head limit)";
    EXPECT_EQ(v.keep_bytes, bytes.size());
}

} // namespace
