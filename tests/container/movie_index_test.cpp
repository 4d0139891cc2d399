// The standard form's movie index built from track tables, read back with the tests' own reader: the
// 32-bit fields up to their largest value, durations in the movie's milliseconds, chunks, edit lists and
// the next track id; the sample entries' audio rate and depth fields and the video colour box.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "container/movie_index.h"
#include "container/mp4_read.h"
#include "container/sample_entry.h"

namespace {

using mp4_read::Box;

TrackIndex track(uint32_t id, uint32_t timescale, const std::vector<uint32_t>& durations) {
    TrackIndex t{};
    t.track_id = id;
    t.video = true;
    t.timescale = timescale;
    t.width = 16;
    t.height = 16;
    t.name = "video";
    for (const uint32_t d : durations)
        t.add_sample(100, d, 0, true);
    t.add_chunk(4096, static_cast<uint32_t>(durations.size()));
    return t;
}

Box in_moov(const Bytes& moov, const std::vector<std::string>& path) {
    std::vector<std::string> full = {"moov"};
    full.insert(full.end(), path.begin(), path.end());
    return mp4_read::find(moov, Box{"", 0, moov.size(), 0}, full);
}

uint8_t version(const Bytes& moov, const std::vector<std::string>& path) {
    const Box box = in_moov(moov, path);
    EXPECT_NE(box.size, 0u) << path.back();
    return box.size ? moov[box.offset + 8] : 0xFF;
}

// mvhd and mdhd: creation, modification, timescale, then the duration; tkhd has the track id and a
// reserved field before it.
uint64_t duration(const Bytes& moov, const std::vector<std::string>& path, size_t v0_at, size_t v1_at) {
    const Box box = in_moov(moov, path);
    const bool v1 = moov[box.offset + 8] == 1;
    return mp4_read::be(&moov[box.offset + (v1 ? v1_at : v0_at)], v1 ? 8 : 4);
}

TEST(MovieIndex, ThirtyTwoBitFieldsHoldUpToTheirLargestValue) {
    constexpr uint32_t u32_max = 0xFFFFFFFFu;
    struct Case {
        std::vector<uint32_t> durations; // at 1000 per second, the movie's own timescale
        uint8_t want_version;
        uint64_t want_duration;
    };
    const Case cases[] = {
        {{u32_max}, 0, u32_max},
        {{u32_max, 1}, 1, 0x100000000ull},
    };
    for (const Case& c : cases) {
        const Bytes moov = build_complete_moov({track(1, 1000, c.durations)});
        for (const std::vector<std::string>& path :
             {std::vector<std::string>{"mvhd"}, std::vector<std::string>{"trak", "tkhd"},
              std::vector<std::string>{"trak", "mdia", "mdhd"}})
            EXPECT_EQ(version(moov, path), c.want_version) << path.back() << " " << c.want_duration;
        EXPECT_EQ(duration(moov, {"mvhd"}, 24, 32), c.want_duration);
        EXPECT_EQ(duration(moov, {"trak", "tkhd"}, 28, 36), c.want_duration);
        EXPECT_EQ(duration(moov, {"trak", "mdia", "mdhd"}, 24, 32), c.want_duration);
    }

    // Chunk offsets: 32 bits up to 2^32 - 1, 64 bits from 2^32.
    for (const uint64_t offset : {uint64_t{u32_max}, uint64_t{0x100000000ull}}) {
        TrackIndex t = track(1, 1000, {});
        t.add_sample(100, 33, 0, true);
        t.add_chunk(offset, 1);
        const Bytes moov = build_complete_moov({t});
        const mp4_read::Track read = mp4_read::track(moov, in_moov(moov, {"trak"}));
        EXPECT_EQ(read.co64, offset > u32_max) << offset;
        ASSERT_EQ(read.offsets.size(), 1u);
        EXPECT_EQ(read.offsets[0], offset);
    }
}

TEST(MovieIndex, TrackDurationsRoundToTheNearestMillisecond) {
    // 48 kHz: 1032 samples are 21.5 ms, 1031 are 21.48 ms.
    for (const auto& [samples, ms] : {std::pair{1032u, 22u}, std::pair{1031u, 21u}}) {
        const Bytes moov = build_complete_moov({track(1, 48000, {samples})});
        EXPECT_EQ(duration(moov, {"trak", "tkhd"}, 28, 36), ms) << samples;
        EXPECT_EQ(duration(moov, {"trak", "mdia", "mdhd"}, 24, 32), samples);
    }
}

TEST(MovieIndex, EmptyChunksNegativeStartsAndTheNextTrackId) {
    // A chunk without samples is no chunk.
    TrackIndex t = track(1, 1000, {});
    t.add_sample(100, 33, 0, true);
    t.add_chunk(4096, 1);
    t.add_chunk(8192, 0);
    t.add_sample(100, 33, 0, true);
    t.add_chunk(12288, 1);
    Bytes moov = build_complete_moov({t});
    const Box stco = in_moov(moov, {"trak", "mdia", "minf", "stbl", "stco"});
    EXPECT_EQ(mp4_read::be(&moov[stco.offset + 12], 4), 2u);
    EXPECT_EQ(mp4_read::track(moov, in_moov(moov, {"trak"})).offsets, (std::vector<uint64_t>{4096, 12288}));

    // A track that starts 1 s into the movie with its first sample shown before its decoding time (a
    // recovered file's negative offsets): an empty edit, then the media from time 0, never before it.
    TrackIndex late = track(2, 1000, {});
    late.first_decode_time = 1000;
    late.add_sample(100, 33, -10, true);
    late.add_sample(100, 33, 0, true);
    late.add_chunk(4096, 2);
    moov = build_complete_moov({t, late});
    const mp4_read::Track read =
        mp4_read::track(moov, mp4_read::find(moov, Box{"", 0, moov.size(), 0}, {"moov", "trak"}, 1));
    ASSERT_EQ(read.edits.size(), 2u);
    EXPECT_EQ(read.edits[0], (std::pair<int64_t, int64_t>{1000, -1}));
    EXPECT_EQ(read.edits[1].second, 0);

    // mvhd's next_track_ID, its last field, comes after the largest id.
    const Box mvhd = in_moov(moov, {"mvhd"});
    EXPECT_EQ(mp4_read::be(&moov[mvhd.offset + mvhd.size - 4], 4), 3u);
}

// The stsd's one entry starts after its full-box header and entry count (16 bytes); an audio entry's
// sample size lies 26 bytes into it, its 16.16 sample rate 32 bytes.
TEST(SampleEntry, AudioRateFieldsAndDepths) {
    struct Case {
        uint32_t rate;
        uint32_t want_field; // integer part of the 16.16 rate
    };
    // Above 65535 Hz: the largest exact divisor that fits (705600 / 11 would fit but is not whole).
    const Case cases[] = {{48000, 48000}, {65535, 65535}, {96000, 48000}, {192000, 64000}, {705600, 58800}};
    for (const Case& c : cases) {
        ContainerTrackInfo info{};
        info.codec = ContainerCodec::flac;
        info.sample_rate = c.rate;
        info.channels = 2;
        info.bits_per_sample = 24;
        const Bytes stsd = build_stsd(info);
        EXPECT_EQ(mp4_read::be(&stsd[16 + 32], 4), uint64_t{c.want_field} << 16) << c.rate;
        EXPECT_EQ(mp4_read::be(&stsd[16 + 26], 2), 24u) << "FLAC's own depth";
    }
}

TEST(SampleEntry, ColourBoxOnlyWhenKnownWithItsRangeFlag) {
    ContainerTrackInfo info{};
    info.codec = ContainerCodec::h264;
    info.width = 160;
    info.height = 96;
    const auto colr_at = [](const Bytes& stsd) {
        for (size_t i = 4; i + 4 <= stsd.size(); ++i)
            if (stsd[i] == 'c' && stsd[i + 1] == 'o' && stsd[i + 2] == 'l' && stsd[i + 3] == 'r')
                return i - 4;
        return std::string::npos;
    };
    EXPECT_EQ(colr_at(build_stsd(info)), std::string::npos) << "no colour known: no box";
    info.colour = {true, 1, 1, 1, true};
    const Bytes stsd = build_stsd(info);
    const size_t colr = colr_at(stsd);
    ASSERT_NE(colr, std::string::npos);
    // size, "colr", "nclx", primaries, transfer, matrix, then full_range_flag in the top bit.
    EXPECT_EQ(mp4_read::be(&stsd[colr], 4), 19u);
    EXPECT_EQ(stsd[colr + 18], 0x80);
}

} // namespace
