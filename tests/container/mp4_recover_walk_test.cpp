// Start-up recovery's walk over a file's top-level boxes: a box of a type that is not four printable
// characters is junk and ends the walk; a printable one it does not know is passed over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/mp4_read.h"
#include "container/mp4_recover.h"
#include "container/mp4_writer.h"

namespace {

// Three seconds of 30 fps video with a key frame each second, left fragmented as after a crash.
Bytes fragmented_recording() {
    MemoryContainerFile m;
    auto w = mp4_writer_create(m.file());
    ContainerTrackInfo v{};
    v.codec = ContainerCodec::h264;
    v.width = 320;
    v.height = 180;
    v.config = {1, 0x42, 0xC0, 0x1E, 0xFF, 0xE0, 0x00};
    v.name = "Video";
    const int video = mp4_writer_add_track(*w, v);
    for (uint32_t f = 0; f < 90; ++f) {
        const Bytes b(40, static_cast<uint8_t>(f));
        EXPECT_TRUE(
            mp4_writer_write_sample(*w, video, {b.data(), b.size(), f * 333333ll, 333333, f % 30 == 0}));
    }
    EXPECT_TRUE(mp4_writer_close_fragmented(*w));
    return m.bytes;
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

} // namespace
