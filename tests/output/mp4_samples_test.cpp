// The box walk's sample count: video samples in "moov" (a plain file) and in the fragments of the
// video track (a fragmented one); audio tracks, cuts and junk do not count.
#include <gtest/gtest.h>

#include <string>

#include "output/mp4_boxes.h"
#include "output/mp4_build.h"

namespace {

using namespace mp4_build;

Mp4SampleCount count(const std::string& bytes) {
    return mp4_count_video_samples_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(Mp4Samples, CountsTheVideoTrackInMoovAndInItsFragments) {
    const std::string init = ftyp() + box("moov", box("mvhd", std::string(100, '\0')) + trak(1, "vide", 0) +
                                                      trak(2, "soun", 0) + box("mvex", box("trex")));
    const std::string fragments = fragment(1, 1, 3) + fragment(2, 2, 7) + fragment(3, 1, 2);
    struct Case {
        std::string bytes;
        bool video;
        uint64_t samples;
        const char* why;
    };
    const Case cases[] = {
        {init + fragments, true, 5, "fragments of track 1 only: 3 + 2"},
        {init, true, 0, "an initialisation segment alone"},
        {ftyp() + box("mdat", std::string(64, 'd')) + box("moov", trak(1, "vide", 60) + trak(2, "soun", 94)),
         true, 60, "a plain file: moov at the end"},
        {ftyp() + box("moov", trak(7, "vide", 4, 1) + box("mvex")) + fragment(1, 7, 9), true, 13,
         "tkhd version 1, track 7: stsz 4 and a fragment of 9"},
        {init + fragment(1, 1, 3) + fragment(2, 1, 4).substr(0, 30), true, 3, "cut inside the last moof"},
        {init + fragment(1, 1, 3) + std::string(40, '\0'), true, 3, "zeros after the last box"},
        {ftyp() + box("moov", trak(2, "soun", 50)) + fragment(1, 2, 8), false, 0, "no video track"},
        {fragment(1, 1, 3) + init, true, 0, "fragments before the moov name no known track"},
        {std::string(), false, 0, "an empty file"},
    };
    for (const Case& c : cases) {
        const Mp4SampleCount got = count(c.bytes);
        EXPECT_TRUE(got.read_ok) << c.why;
        EXPECT_EQ(got.video_track, c.video) << c.why;
        EXPECT_EQ(got.samples, c.samples) << c.why;
    }
}

TEST(Mp4Samples, BoxesTooShortForTheirFieldsCountNothing) {
    // A "tkhd" and a "trun" cut before their fields, inside boxes whose sizes are right.
    const std::string short_trun =
        box("moof", box("traf", full_box("tfhd", 0, be32(1)) + full_box("trun", 0, "")));
    const std::string bytes =
        ftyp() +
        box("moov",
            box("trak", full_box("tkhd", 0, "") + box("mdia", full_box("hdlr", 0, be32(0) + "vide")))) +
        short_trun + box("mdat", "x");
    const Mp4SampleCount got = count(bytes);
    EXPECT_TRUE(got.read_ok);
    EXPECT_TRUE(got.video_track) << "track id 0";
    EXPECT_EQ(got.samples, 0u) << "the fragment's tfhd names track 1, and its trun has no count";
}

} // namespace

// A crafted file nests "mdia" boxes a hundred thousand deep (a few hundred KB): the walk neither runs
// the stack out nor counts what lies past the depth a track has.
TEST(Mp4Samples, DeepNestingEndsTheWalkWithoutExhaustingTheStack) {
    const std::string stsz = full_box("stsz", 0, be32(0) + be32(5));
    constexpr uint32_t depth = 100000;
    std::string nested;
    nested.reserve(depth * 8 + stsz.size());
    for (uint32_t level = depth; level > 0; --level) // outermost first: each holds the rest
        nested += be32(static_cast<uint32_t>(8 * level + stsz.size())) + "mdia";
    nested += stsz;
    const std::string hdlr = full_box("hdlr", 0, be32(0) + "vide" + std::string(13, '\0'));
    const std::string file = ftyp() + box("moov", box("trak", tkhd(1) + hdlr + nested));
    const Mp4SampleCount got = count(file);
    EXPECT_TRUE(got.video_track);
    EXPECT_EQ(got.samples, 0u) << "the sample table lies deeper than any track's";
}
