// Start-up recovery of a recording whose boxes were changed after the writer left them: a track id
// the format forbids, an empty sample at the very end of its data, and sample flags that call audio
// samples non-sync. Each file is the writer's own, with the bytes of one field rewritten.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/mp4_read.h"
#include "container/mp4_recover.h"
#include "container/mp4_writer.h"
#include "container/recovery_fixture.h"

namespace {

using recovery_fixture::fragmented_recording;
using recovery_fixture::no_frame;
using recovery_fixture::put_be32;

using mp4_read::Box;

constexpr uint32_t non_sync_flags = 0x01010000; // depends on other samples, not a sync sample

std::vector<Box> top_of_type(const Bytes& f, const std::string& type) {
    std::vector<Box> out;
    for (const Box& b : mp4_read::top(f))
        if (b.type == type) out.push_back(b);
    return out;
}

// The "traf" boxes of a fragment header whose "tfhd" names `track_id`.
std::vector<Box> trafs_of(const Bytes& f, const Box& moof, uint32_t track_id) {
    std::vector<Box> out;
    for (size_t i = 0;; ++i) {
        const Box traf = mp4_read::find(f, moof, {"traf"}, i);
        if (traf.size == 0) return out;
        const Box tfhd = mp4_read::find(f, traf, {"tfhd"});
        if (mp4_read::be(&f[tfhd.offset + tfhd.header + 4], 4) == track_id) out.push_back(traf);
    }
}

// The standard MP4 recovery made of `file`, its tracks read back.
std::vector<mp4_read::Track> recovered_tracks(Bytes file) {
    MemoryContainerFile m;
    m.bytes = std::move(file);
    EXPECT_TRUE(mp4_recover_recording(m.file(), m.bytes.size()).ok);
    const Box moov = mp4_read::top(m.bytes).back();
    EXPECT_EQ(moov.type, "moov");
    std::vector<mp4_read::Track> tracks;
    for (size_t i = 0; mp4_read::find(m.bytes, moov, {"trak"}, i).size; ++i)
        tracks.push_back(mp4_read::track(m.bytes, mp4_read::find(m.bytes, moov, {"trak"}, i)));
    return tracks;
}

// The video track renumbered everywhere it is named (track header, defaults, every fragment): id 0 is
// not a track id, and an id the audio track has already is not its own.
TEST(Mp4Recover, ATrackIdOfZeroOrOfAnotherTrackIsRefused) {
    const Bytes whole = fragmented_recording(true);
    const Box moov = top_of_type(whole, "moov").at(0);
    const Box tkhd = mp4_read::find(whole, moov, {"trak", "tkhd"});
    ASSERT_EQ(whole[tkhd.offset + tkhd.header], 0) << "a version 0 track header";
    const Box trex = mp4_read::find(whole, moov, {"mvex", "trex"});
    ASSERT_EQ(mp4_read::be(&whole[trex.offset + trex.header + 4], 4), 1u);
    struct Case {
        uint32_t id;
        Mp4RecordingState want;
    };
    const Case cases[] = {
        {3, Mp4RecordingState::fragmented}, // a free id: the renumbering alone changes nothing
        {0, Mp4RecordingState::unusable},
        {2, Mp4RecordingState::unusable},
    };
    for (const Case& c : cases) {
        MemoryContainerFile m;
        m.bytes = whole;
        put_be32(m.bytes, tkhd.offset + tkhd.header + 12, c.id);
        put_be32(m.bytes, trex.offset + trex.header + 4, c.id);
        for (const Box& moof : top_of_type(whole, "moof"))
            for (const Box& traf : trafs_of(whole, moof, 1)) {
                const Box tfhd = mp4_read::find(whole, traf, {"tfhd"});
                put_be32(m.bytes, tfhd.offset + tfhd.header + 4, c.id);
            }
        const Mp4Examination exam = mp4_examine_recording(m.file(), m.bytes.size());
        EXPECT_EQ(exam.state, c.want) << "id " << c.id;
        if (c.want == Mp4RecordingState::fragmented) {
            EXPECT_EQ(exam.video_samples, 90u) << "id " << c.id;
        }
    }
}

// An empty frame last in its fragment: it starts and ends exactly at the end of its "mdat", which is
// still inside the data, so the fragment and the frame are kept.
TEST(Mp4Recover, AnEmptySampleAtTheEndOfItsDataIsKept) {
    for (const uint32_t empty : {29u, 89u}) { // the last frame of the first and of the last fragment
        const Bytes file = fragmented_recording(false, empty);
        MemoryContainerFile m;
        m.bytes = file;
        const Mp4Examination exam = mp4_examine_recording(m.file(), m.bytes.size());
        EXPECT_EQ(exam.state, Mp4RecordingState::fragmented) << "frame " << empty;
        EXPECT_EQ(exam.fragments, 3u) << "frame " << empty;
        EXPECT_EQ(exam.video_samples, 90u) << "frame " << empty;
        const auto tracks = recovered_tracks(file);
        ASSERT_EQ(tracks.size(), 1u);
        ASSERT_EQ(tracks[0].sizes.size(), 90u) << "frame " << empty;
        EXPECT_EQ(tracks[0].sizes[empty], 0u) << "frame " << empty;
        EXPECT_EQ(tracks[0].sizes[empty - 1], 40u) << "frame " << empty;
    }
}

// Every sample of one track in the second fragment flagged non-sync: the video's key frame there
// (frame 30) is no longer one, while every audio sample stays a sync sample whatever its flags say.
TEST(Mp4Recover, AudioSamplesAreSyncSamplesWhateverTheirFlags) {
    const Bytes whole = fragmented_recording(true);
    const std::vector<Box> moofs = top_of_type(whole, "moof");
    ASSERT_EQ(moofs.size(), 4u);
    struct Case {
        uint32_t track_id;
        std::vector<uint32_t> want_video_sync;
    };
    const Case cases[] = {{1, {1, 61}}, {2, {1, 31, 61}}};
    for (const Case& c : cases) {
        Bytes file = whole;
        for (const Box& traf : trafs_of(whole, moofs[1], c.track_id)) {
            const Box trun = mp4_read::find(whole, traf, {"trun"});
            const size_t at = trun.offset + trun.header;
            const uint32_t flags = static_cast<uint32_t>(mp4_read::be(&whole[at], 4)) & 0xFFFFFF;
            ASSERT_EQ(flags & 0x000701, 0x000701u) << "a data offset and each sample's duration, size, flags";
            const size_t stride = (flags & 0x000800) ? 16 : 12;
            const size_t count = static_cast<size_t>(mp4_read::be(&whole[at + 4], 4));
            ASSERT_GT(count, 0u);
            for (size_t i = 0; i < count; ++i)
                put_be32(file, at + 12 + i * stride + 8, non_sync_flags);
        }
        const auto tracks = recovered_tracks(file);
        ASSERT_EQ(tracks.size(), 2u);
        EXPECT_EQ(tracks[0].sync, c.want_video_sync) << "track " << c.track_id;
        EXPECT_EQ(tracks[1].handler, "soun");
        EXPECT_FALSE(tracks[1].has_stss) << "track " << c.track_id;
        EXPECT_GT(tracks[1].sizes.size(), 100u);
    }
}

// The fragments after the first moved by `delta` ticks of 90 kHz (frames last 3000), as a picture
// that stood still would leave them: the gap lengthens the last frame before it and no other; an
// earlier start (an overlap) or no gap changes no duration.
TEST(Mp4Recover, AGapBeforeAFragmentLengthensTheFrameBeforeIt) {
    const Bytes whole = fragmented_recording(false);
    const std::vector<Box> moofs = top_of_type(whole, "moof");
    ASSERT_EQ(moofs.size(), 3u);
    std::vector<size_t> times; // where the second and third fragments' 64-bit decoding times are
    for (size_t i = 1; i < 3; ++i) {
        const Box tfdt = mp4_read::find(whole, moofs[i], {"traf", "tfdt"});
        ASSERT_EQ(whole[tfdt.offset + tfdt.header], 1) << "a 64-bit decoding time";
        times.push_back(tfdt.offset + tfdt.header + 4);
        ASSERT_EQ(mp4_read::be(&whole[times.back()], 8), i * 30 * 3000);
    }
    struct Case {
        int32_t delta;
        uint32_t want_frame_29;
    };
    const Case cases[] = {{0, 3000}, {1, 3001}, {-1, 3000}, {270000, 273000}};
    for (const Case& c : cases) {
        Bytes file = whole;
        for (size_t i = 0; i < times.size(); ++i)
            put_be32(file, times[i] + 4, static_cast<uint32_t>((i + 1) * 30 * 3000 + c.delta));
        const auto tracks = recovered_tracks(file);
        ASSERT_EQ(tracks.size(), 1u);
        std::vector<uint32_t> want(90, 3000);
        want[29] = c.want_frame_29;
        EXPECT_EQ(tracks[0].durations, want) << "moved by " << c.delta;
    }
}

} // namespace
