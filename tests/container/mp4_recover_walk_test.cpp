// Start-up recovery's walk over a file's top-level boxes: a box of a type that is not four printable
// characters, or of a size below its own header, is junk and ends the walk; a printable one it does
// not know is passed over; a tail too short for a box header is cut off without being read.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "container/mp4_read.h"
#include "container/mp4_recover.h"
#include "container/mp4_writer.h"
#include "container/recovery_fixture.h"

namespace {

using recovery_fixture::put_be32;

// Video alone: three fragments of 30 frames.
Bytes fragmented_recording() {
    return recovery_fixture::fragmented_recording(false);
}

// Where each fragment (a "moof" and its "mdat") starts and ends.
std::vector<std::pair<size_t, size_t>> fragments_of(const Bytes& file) {
    std::vector<std::pair<size_t, size_t>> out;
    const auto boxes = mp4_read::top(file);
    for (size_t i = 0; i + 1 < boxes.size(); ++i)
        if (boxes[i].type == "moof")
            out.push_back({boxes[i].offset, boxes[i + 1].offset + boxes[i + 1].size});
    return out;
}

TEST(Mp4RecoverWalk, ATypeOutsideThePrintableCharactersEndsTheWalk) {
    const Bytes whole = fragmented_recording();
    std::vector<size_t> moofs;
    for (const mp4_read::Box& b : mp4_read::top(whole))
        if (b.type == "moof") moofs.push_back(b.offset);
    ASSERT_GE(moofs.size(), 3u);
    struct Case {
        char last; // the fourth character given to the second fragment's header
        uint64_t want_fragments;
    };
    const Case cases[] = {
        {'~', moofs.size() - 1}, // 0x7E: an unknown box, passed over with its mdat
        {0x7F, 1},               // junk: the fragments after it are not reached
        {0x1F, 1},
    };
    for (const Case& c : cases) {
        MemoryContainerFile m;
        m.bytes = whole;
        m.bytes[moofs[1] + 7] = static_cast<uint8_t>(c.last);
        const Mp4Examination exam = mp4_examine_recording(m.file(), m.bytes.size());
        EXPECT_EQ(exam.state, Mp4RecordingState::fragmented) << int(c.last);
        EXPECT_EQ(exam.fragments, c.want_fragments) << int(c.last);
    }
}

// The second fragment overwritten by one box that covers it, of the header in the row. Behind that
// header lies a decoy: at 12 bytes in, a 12-byte "free" box, then a "free" box to the third fragment,
// so a walk that took a 64-bit size of 12 (shorter than its own 16-byte header) would step through
// them and reach the fragments after it.
TEST(Mp4RecoverWalk, ABoxSizeBelowItsOwnHeaderIsJunk) {
    const Bytes whole = fragmented_recording();
    const auto fragments = fragments_of(whole);
    ASSERT_EQ(fragments.size(), 3u);
    const size_t at = fragments[1].first, length = fragments[1].second - at;
    struct Case {
        uint32_t size;      // the 32-bit size field
        uint32_t large_low; // with size 1: the low half of the 64-bit size (the high half is 0)
        uint64_t want_fragments;
    };
    const Case cases[] = {
        {static_cast<uint32_t>(length), 0, 2}, // a whole "free" box: passed over
        {1, static_cast<uint32_t>(length), 2}, // the same with a 64-bit size
        {1, 12, 1},                            // 64-bit size 12 < 16: junk, the walk ends
    };
    for (const Case& c : cases) {
        MemoryContainerFile m;
        m.bytes = whole;
        std::fill(m.bytes.begin() + static_cast<long>(at), m.bytes.begin() + static_cast<long>(at + length),
                  0);
        put_be32(m.bytes, at + 12, 12);
        std::copy_n("free", 4, m.bytes.begin() + static_cast<long>(at + 16));
        put_be32(m.bytes, at + 24, static_cast<uint32_t>(length - 24));
        std::copy_n("free", 4, m.bytes.begin() + static_cast<long>(at + 28));
        put_be32(m.bytes, at, c.size);
        std::copy_n("free", 4, m.bytes.begin() + static_cast<long>(at + 4));
        if (c.size == 1) put_be32(m.bytes, at + 12, c.large_low);
        const Mp4Examination exam = mp4_examine_recording(m.file(), m.bytes.size());
        EXPECT_EQ(exam.state, Mp4RecordingState::fragmented) << c.size << " " << c.large_low;
        EXPECT_EQ(exam.fragments, c.want_fragments) << c.size << " " << c.large_low;
    }
}

// A file whose bytes from `bad_from` on cannot be read, as a damaged end of a disk would give.
struct UnreadableTail {
    MemoryContainerFile memory;
    uint64_t bad_from;
    static bool write(void*, uint64_t, const uint8_t*, size_t) { return false; }
    static bool read(void* c, uint64_t o, uint8_t* out, size_t n) {
        UnreadableTail& f = *static_cast<UnreadableTail*>(c);
        if (o + n > f.bad_from) return false;
        const ContainerFile inner = f.memory.file();
        return inner.read_at(inner.context, o, out, n);
    }
    static bool flush(void*) { return false; }
    static bool truncate(void*, uint64_t) { return false; }
    ContainerFile file() { return ContainerFile{this, write, read, flush, truncate}; }
};

// A file cut a few bytes into the second fragment's header, those bytes unreadable: fewer than a box
// header are cut off without a read; a whole header's worth is read, and the failed read leaves the
// file unusable.
TEST(Mp4RecoverWalk, ATailShorterThanABoxHeaderIsCutOffUnread) {
    const Bytes whole = fragmented_recording();
    const auto fragments = fragments_of(whole);
    ASSERT_EQ(fragments.size(), 3u);
    const size_t first_end = fragments[0].second;
    struct Case {
        size_t tail;
        Mp4RecordingState want;
    };
    const Case cases[] = {{7, Mp4RecordingState::fragmented}, {8, Mp4RecordingState::unusable}};
    for (const Case& c : cases) {
        UnreadableTail f{{}, first_end};
        f.memory.bytes.assign(whole.begin(), whole.begin() + static_cast<long>(first_end + c.tail));
        const Mp4Examination exam = mp4_examine_recording(f.file(), f.memory.bytes.size());
        EXPECT_EQ(exam.state, c.want) << c.tail;
        if (c.want == Mp4RecordingState::fragmented) {
            EXPECT_EQ(exam.fragments, 1u) << c.tail;
            EXPECT_EQ(exam.keep_bytes, first_end) << c.tail;
        }
    }
}

} // namespace
