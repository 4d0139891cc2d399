// Separate audio tracks: the mixer hands every track's frames over side by side in one block, so the
// tracks share the mix's clock, its gaps and its corrections.
#include "audio/mixer_double.h"
#include "audio/test_ring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int64_t origin = 100000000; // 10 s at 10 MHz
constexpr int64_t ms = 10000;         // ticks per millisecond

// One hand-over: its clock and the left channel of each track, frame by frame (float stereo frames).
struct TrackBlock {
    uint64_t clock;
    uint32_t frames;
    std::vector<std::vector<float>> left; // [track][frame]
};

std::vector<TrackBlock>* handed = nullptr;
uint32_t track_count = 0;

bool take_tracks(const void* data, uint32_t frames, int64_t, uint64_t clock) {
    TrackBlock b{clock, frames, std::vector<std::vector<float>>(track_count)};
    const auto* f = static_cast<const float*>(data);
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t k = 0; k < track_count; ++k)
            b.left[k].push_back(f[(static_cast<size_t>(i) * track_count + k) * 2]);
    handed->push_back(std::move(b));
    return true;
}

class MixTracks : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_mixer_for_recording(m);
        handed = &blocks;
    }
    void TearDown() override {
        release_block(m.system_block);
        release_block(m.mic_block);
        release_block(m.fallback_block);
        free(m.mix_buffer);
        handed = nullptr;
    }
    MixEnvironment environment(AudioRing* system, AudioRing* mic, const AudioTrackList& tracks) {
        list = tracks;
        track_count = tracks.count;
        MixEnvironment env = world.environment(system, mic, nullptr, origin);
        env.submit = &take_tracks;
        env.tracks = &list;
        return env;
    }
    Mixer m{};
    MixWorld world;
    AudioTrackList list{};
    std::vector<TrackBlock> blocks;
};

constexpr AudioTrackList all_three{3,
                                   {AudioTrackKind::mix, AudioTrackKind::system, AudioTrackKind::microphone}};

TEST_F(MixTracks, EachTrackCarriesItsOwnSourceBesideTheMix) {
    struct Case {
        uint32_t volume;
        int64_t mic_offset; // ticks after the system packet
        // The first block: mix, system and microphone tracks' first frame, and its length.
        float mix, system, mic;
        uint32_t frames;
        const char* why;
    };
    const Case cases[] = {
        {100, 0, 0.375f, 0.25f, 0.5f, 480, "together: the mix halved, each source as it is"},
        {200, 0, 0.625f, 0.25f, 1.0f, 480, "microphone at 200 %: its track carries the volume"},
        {50, 0, 0.25f, 0.25f, 0.25f, 480, "microphone at 50 %"},
        {100, 15 * ms, 0.125f, 0.25f, 0.0f, 720, "system ahead: the microphone track is silent there"},
    };
    for (const Case& c : cases) {
        SetUp();
        blocks.clear();
        TestRing sys(float_stereo_48k()), mic(float_stereo_48k());
        sys.push_float(c.mic_offset ? 960 : 480, origin, 0.25f);
        mic.push_float(480, origin + c.mic_offset, 0.5f);
        MixEnvironment env = environment(&sys.ring, &mic.ring, all_three);
        env.microphone_volume = c.volume;
        env.is_active = [] { return handed->empty(); }; // one pass
        mix_audio(m, env, false, 0);
        ASSERT_EQ(blocks.size(), 1u) << c.why;
        const TrackBlock& b = blocks[0];
        EXPECT_EQ(b.frames, c.frames) << c.why;
        EXPECT_EQ(b.clock, static_cast<uint64_t>(origin)) << c.why;
        EXPECT_FLOAT_EQ(b.left[0].front(), c.mix) << c.why;
        EXPECT_FLOAT_EQ(b.left[1].front(), c.system) << c.why;
        EXPECT_FLOAT_EQ(b.left[2].front(), c.mic) << c.why;
        EXPECT_FLOAT_EQ(b.left[2].back(), c.mic) << c.why;
        release_block(m.system_block);
        release_block(m.mic_block);
    }
}

TEST_F(MixTracks, TheMicrophoneAloneLeavesTheSystemTrackSilentAndTheOrderFollowsTheList) {
    TestRing sys(float_stereo_48k()), mic(float_stereo_48k());
    mic.push_float(480, origin, 0.5f);
    // The list puts the microphone before the system side: the frames follow the list.
    mix_audio(
        m,
        environment(&sys.ring, &mic.ring,
                    {3, {AudioTrackKind::mix, AudioTrackKind::microphone, AudioTrackKind::application}}),
        false, 0);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_FLOAT_EQ(blocks[0].left[0][0], 0.25f) << "the mix of system and microphone is halved";
    EXPECT_FLOAT_EQ(blocks[0].left[1][0], 0.5f);
    EXPECT_FLOAT_EQ(blocks[0].left[2][0], 0.0f);
}

TEST_F(MixTracks, AGapAndACorrectionMoveEveryTrackTogether) {
    TestRing sys(float_stereo_48k(), 1 << 20);
    const AudioTrackList mix_and_system{2, {AudioTrackKind::mix, AudioTrackKind::system}};
    sys.push_counting(4800, origin, 0);                // 100 ms
    sys.push_counting(480, origin + 200 * ms, 20000);  // 100 ms later: the clock jumps
    sys.push_counting(4800, origin + 180 * ms, 30000); // starts 30 ms before the clock: 1440 frames go
    mix_audio(m, environment(&sys.ring, nullptr, mix_and_system), true, 0);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[1].clock, static_cast<uint64_t>(origin + 200 * ms)) << "the jump";
    EXPECT_EQ(blocks[2].clock, static_cast<uint64_t>(origin + 210 * ms));
    EXPECT_EQ(blocks[2].frames, 4800u - 1440u);
    for (const TrackBlock& b : blocks)
        EXPECT_EQ(b.left[0], b.left[1]) << "a lone system side: the mix is the system track, frame by frame";
    EXPECT_EQ(blocks[2].left[1].front(), 30000.0f + 1440.0f)
        << "the overlap left every track at the same frame";
}

} // namespace
