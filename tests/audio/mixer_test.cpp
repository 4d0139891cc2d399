/*
 * Tests mix_audio, mix_samples, the SSE2 and AVX2 loop sets and ensure_mix_buffer. MixWorld
 * records each handed block and answers for the tick count, the counter and the waits. Each
 * MixAudio test fills TestRings with packets stamped in 10 MHz counter ticks and runs mix_audio
 * with an environment whose origin is the first video frame's counter. It then checks the handed
 * blocks' clocks, frame counts and first left samples, plus the Mixer's jump and correction
 * counters. push_counting fills a packet whose samples count up from the given start, so a block's
 * first sample shows how many frames were cut.
 */
#include "audio/mix_loops.h"
#include "audio/mixer_double.h"
#include "audio/test_ring.h"

#include <gtest/gtest.h>

#include <cpuid.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

// The environment's plain function pointers reach the test's world only through this;
// MixWorld::environment sets it.
MixWorld* MixWorld::current = nullptr;

namespace {

constexpr int64_t origin = 100000000; // 10 s at 10 MHz
// At 48 kHz, 480 frames last 10 ms, which is 100000 ticks here, and one frame is 208.33 ticks.
constexpr int64_t ms = 10000;         // ticks per millisecond

class MixAudio : public ::testing::Test {
  protected:
    // Resets the mixer the way a new recording does, then makes each case start on application
    // audio with no loud block seen. Table tests call this again for each case.
    void SetUp() override {
        reset_mixer_for_recording(m);
        m.use_fallback = false;
        m.last_loud_tick = 0;
    }
    // Whatever blocks a test left held are released, and the mix buffer is freed, once at the end.
    void TearDown() override {
        release_block(m.system_block);
        release_block(m.mic_block);
        release_block(m.fallback_block);
        free(m.mix_buffer);
    }
    Mixer m{};
    MixWorld world;
};

} // namespace

TEST_F(MixAudio, OriginCutsTheStraddlingPacketAndDropsEarlierOnes) {
    TestRing sys(float_stereo_48k());
    sys.push_counting(480, origin - 200 * ms, 0);  // wholly before the first video frame
    sys.push_counting(480, origin - 5 * ms, 1000); // straddles it: 240.0048 frames lie before
    // With the origin one tick later, the cut covers 5 ms + 1 tick = 50001 ticks, which is
    // fractional, so the round-up to 241 frames is exercised.
    mix_audio(m, world.environment(&sys.ring, nullptr, nullptr, origin + 1), false, 0);
    ASSERT_EQ(world.handed.size(), 1u);
    EXPECT_EQ(world.handed[0].frames, 480u - 241u);
    EXPECT_EQ(world.handed[0].left[0], 1241.0f) << "241 leading frames are cut (rounded up to a whole frame)";
    EXPECT_EQ(world.handed[0].clock, static_cast<uint64_t>(origin - 5 * ms + 50208))
        << "241 frames = 50208.3 ticks";
    EXPECT_EQ(sys.buffered(), 0u) << "both packets consumed";
}

TEST_F(MixAudio, NothingMovesBeforeTheFirstVideoFrame) {
    TestRing sys(float_stereo_48k());
    sys.push_counting(480, origin, 0);
    // An origin of 0 means no video frame has come yet, so the ring is not even read.
    mix_audio(m, world.environment(&sys.ring, nullptr, nullptr, 0), false, 0);
    EXPECT_TRUE(world.handed.empty());
    EXPECT_EQ(sys.ring.read_pos.load(), 0u);
}

TEST_F(MixAudio, AfterAPauseAudioFollowsRightAfterTheAudioBefore) {
    TestRing sys(float_stereo_48k());
    sys.push_counting(480, origin, 0);
    MixEnvironment env = world.environment(&sys.ring, nullptr, nullptr, origin);
    mix_audio(m, env, false, 0);
    // Paused: what was captured meanwhile is discarded.
    sys.push_counting(480, origin + 10 * ms, 480);
    discard_captured_audio(m, env);
    EXPECT_EQ(sys.buffered(), 0u);
    // Resumed after 3 s: packet times move back by the paused time.
    env.paused_ticks = 3000 * ms;
    sys.push_counting(480, origin + 20 * ms + 3000 * ms, 960);
    mix_audio(m, env, false, 0);
    ASSERT_EQ(world.handed.size(), 2u);
    EXPECT_EQ(world.handed[1].clock, static_cast<uint64_t>(origin + 10 * ms))
        << "right after the first block";
    EXPECT_EQ(world.handed[1].left[0], 960.0f);
    EXPECT_EQ(m.clock_jump_count, 0u) << "a 10 ms gap is within the clock's tolerance";
}

TEST_F(MixAudio, SystemAndMicrophoneAreMixedWithinTenMilliseconds) {
    struct Case {
        int64_t sys_offset, mic_offset; // ticks after the origin
        uint32_t sys_frames, mic_frames;
        float want_first; // system 0.5, microphone 0.25, both halved when mixed
        uint32_t want_frames;
        const char* why;
    };
    // With a microphone ring present the master gain is 0.5: mixed gives (0.5 + 0.25) * 0.5 =
    // 0.375, system alone 0.25, microphone alone 0.125. A 15 ms lead is 720 frames, so the leading
    // side goes out alone up to where the other begins.
    const Case cases[] = {
        {0, 0, 480, 480, 0.375f, 480, "aligned: mixed"},
        {0, 5 * ms, 480, 480, 0.375f, 480, "5 ms apart: mixed"},
        {0, 10 * ms, 480, 480, 0.375f, 480, "exactly 10 ms: still mixed"},
        {0, 15 * ms, 960, 480, 0.25f, 720, "system 15 ms ahead: system alone up to the microphone"},
        {15 * ms, 0, 480, 960, 0.125f, 720, "microphone 15 ms ahead: microphone alone"},
        {0, 200 * ms, 480, 480, 0.25f, 480, "microphone far behind: the whole system packet"},
    };
    for (const Case& c : cases) {
        SetUp();
        world.handed.clear();
        TestRing sys(float_stereo_48k()), mic(float_stereo_48k());
        sys.push_float(c.sys_frames, origin + c.sys_offset, 0.5f);
        mic.push_float(c.mic_frames, origin + c.mic_offset, 0.25f);
        MixEnvironment env = world.environment(&sys.ring, &mic.ring, nullptr, origin);
        // The run stops after its first hand-over, leaving the rest in the rings for the checks.
        env.is_active = [] { return MixWorld::current->handed.empty(); }; // one pass is enough
        mix_audio(m, env, false, 0);
        ASSERT_EQ(world.handed.size(), 1u) << c.why;
        EXPECT_EQ(world.handed[0].frames, c.want_frames) << c.why;
        EXPECT_FLOAT_EQ(world.handed[0].left[0], c.want_first) << c.why;
        // The blocks are released inside the loop, before this case's rings go out of scope.
        release_block(m.system_block);
        release_block(m.mic_block);
    }
}

TEST_F(MixAudio, GainsFollowWhatRuns) {
    struct Case {
        bool system;
        bool mic_data;
        uint32_t volume;
        float want;
        const char* why;
    };
    // microphone_volume is a percentage. The master gain is 0.5 whenever a system ring exists,
    // even an empty microphone ring does not change that, so the both case gives (0.6 + 0.4 * 2) *
    // 0.5 = 0.7.
    const Case cases[] = {
        {false, true, 50, 0.2f, "microphone alone at 50 %: halved, master 1"},
        {false, true, 200, 0.8f, "microphone alone at 200 %: doubled"},
        {true, false, 100, 0.3f, "system with a silent-for-now microphone is still halved"},
        {true, true, 200, 0.7f, "both: microphone doubled, then both halved"},
    };
    for (const Case& c : cases) {
        SetUp();
        world.handed.clear();
        TestRing sys(float_stereo_48k()), mic(float_stereo_48k());
        if (c.system) sys.push_float(480, origin, 0.6f);
        if (c.mic_data) mic.push_float(480, origin, 0.4f);
        // Without a system ring the microphone is alone and the master gain is 1.
        MixEnvironment env = world.environment(c.system ? &sys.ring : nullptr, &mic.ring, nullptr, origin);
        env.microphone_volume = c.volume;
        mix_audio(m, env, false, 0);
        ASSERT_EQ(world.handed.size(), 1u) << c.why;
        EXPECT_FLOAT_EQ(world.handed[0].left[0], c.want) << c.why;
    }
}

TEST_F(MixAudio, MicrophoneInAnotherFormatIsLeftAlone) {
    TestRing sys(float_stereo_48k()), mic(pcm16_stereo_48k());
    sys.push_float(480, origin, 0.6f);
    std::vector<int16_t> loud(960, 20000);
    mic.push_bytes(480, origin, reinterpret_cast<const uint8_t*>(loud.data()));
    // A 16-bit microphone does not match the float system ring, so its packet is neither mixed nor
    // consumed.
    mix_audio(m, world.environment(&sys.ring, &mic.ring, nullptr, origin), false, 0);
    ASSERT_EQ(world.handed.size(), 1u);
    EXPECT_FLOAT_EQ(world.handed[0].left[0], 0.6f) << "master gain 1: the microphone is not mixed";
    EXPECT_NE(mic.buffered(), 0u);
}

TEST(MixSamples, GainsAndClamping) {
    struct FloatCase {
        float sys, mic, mic_gain, master, want;
        const char* why;
    };
    const FloatCase floats[] = {
        {0.5f, 0.5f, 1.0f, 0.5f, 0.5f, "halved sum"},
        {0.0f, 0.5f, 2.0f, 0.5f, 0.5f, "microphone doubled then halved"},
        {0.9f, 0.9f, 1.0f, 1.0f, 1.0f, "above full scale clamps to 1"},
        {-0.9f, -0.9f, 1.0f, 1.0f, -1.0f, "below clamps to -1"},
    };
    for (const FloatCase& c : floats) {
        const float sys[2] = {c.sys, c.sys}, mic[2] = {c.mic, c.mic};
        float out[2] = {9, 9};
        // Arguments: output, system, microphone, frames, channels, bits, microphone gain, master
        // gain. One stereo frame gives two samples.
        mix_samples(out, sys, mic, 1, 2, 32, c.mic_gain, c.master);
        EXPECT_FLOAT_EQ(out[0], c.want) << c.why;
        EXPECT_FLOAT_EQ(out[1], c.want) << c.why;
    }
    struct ShortCase {
        int16_t sys, mic;
        float mic_gain, master;
        int16_t want;
        const char* why;
    };
    // 16-bit sums are clamped to the int16 range before conversion, and conversion truncates
    // toward zero: (1000 * 2 + 1000) * 0.5 = 1500.
    const ShortCase shorts[] = {
        {30000, 30000, 1.0f, 1.0f, 32767, "clamped, not wrapped"},
        {-30000, -30000, 1.0f, 1.0f, -32768, "clamped at the bottom"},
        {1000, 1000, 2.0f, 0.5f, 1500, "gains"},
        {3, 0, 1.0f, 0.5f, 1, "1.5 truncates to 1"},
        {-3, 0, 1.0f, 0.5f, -1, "-1.5 truncates to -1"},
    };
    for (const ShortCase& c : shorts) {
        const int16_t sys[1] = {c.sys}, mic[1] = {c.mic};
        int16_t out[1] = {0};
        mix_samples(out, sys, mic, 1, 1, 16, c.mic_gain, c.master);
        EXPECT_EQ(out[0], c.want) << c.why;
    }
    // 24-bit audio gets no arithmetic. The output is the system samples if present, else the
    // microphone's, else zeros, with both gains ignored.
    const uint8_t sys24[6] = {1, 2, 3, 4, 5, 6}, mic24[6] = {9, 9, 9, 9, 9, 9};
    uint8_t out24[6] = {};
    mix_samples(out24, sys24, mic24, 1, 2, 24, 2.0f, 0.5f);
    EXPECT_EQ(memcmp(out24, sys24, 6), 0) << "24-bit: the system samples copied without gain";
    mix_samples(out24, nullptr, mic24, 1, 2, 24, 2.0f, 0.5f);
    EXPECT_EQ(memcmp(out24, mic24, 6), 0) << "24-bit without system: the microphone's";
    mix_samples(out24, nullptr, nullptr, 1, 2, 24, 2.0f, 0.5f);
    EXPECT_EQ(out24[0] | out24[5], 0) << "24-bit without input: zeros";
}

// The mix written the plain way, one sample at a time, as the reference for the tuned loops.
template <class Sample>
void plain_mix(Sample* out, const Sample* system, const Sample* mic, size_t count, float mic_gain,
               float master, float low, float high) {
    for (size_t i = 0; i < count; ++i) {
        // Starting from +0.0f turns a lone -0.0 input into +0.0. The bitwise comparison below
        // tells the two apart, so the tuned loops must do the same.
        float v = 0.0f;
        if (mic) v += static_cast<float>(mic[i]) * mic_gain;
        if (system) v += static_cast<float>(system[i]);
        v *= master;
        // A NaN fails both comparisons and passes the clamp unchanged.
        v = v < low ? low : v;
        v = v > high ? high : v;
        // After the clamp the value is in range, so the conversion is defined and truncates toward
        // zero.
        out[i] = static_cast<Sample>(v);
    }
}

namespace {

// Each set's loops against the plain mix on random samples, every gain path and every choice of inputs.
void expect_plain_mix_bits(const MixLoops& loops) {
    // A fixed seed makes every run draw the same samples.
    std::mt19937 random(20261213);
    std::uniform_real_distribution<float> level(-1.6f, 1.6f);
    std::uniform_int_distribution<int> pcm(-32768, 32767);
    // Whole gains take the 16-bit integer path; the others the float one.
    const std::pair<float, float> gains[] = {{1.0f, 0.5f},  {1.0f, 1.0f}, {2.0f, 0.5f},  {2.0f, 1.0f},
                                             {0.0f, 0.5f},  {0.0f, 1.0f}, {0.37f, 0.5f}, {1.5f, 1.0f},
                                             {0.01f, 0.5f}, {1.0f, 0.75f}};
    // Sample counts around the loops' widths (8 and 16 samples per pass), and a long run.
    const size_t counts[] = {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 33, 63, 64, 65, 960};
    for (const auto& [mic_gain, master] : gains) {
        for (const size_t count : counts) {
            std::vector<float> fs(count), fm(count), fout(count), fwant(count);
            std::vector<int16_t> is(count), im(count), iout(count), iwant(count);
            for (size_t i = 0; i < count; ++i) {
                fs[i] = level(random);
                fm[i] = level(random);
                is[i] = static_cast<int16_t>(pcm(random));
                im[i] = static_cast<int16_t>(pcm(random));
            }
            if (count > 5) { // the edges: full scale both ways, zeros of both signs, a NaN
                is[0] = im[0] = -32768;
                is[1] = im[1] = 32767;
                // -1 * 0.5 and -3 * 0.5 give -0.5 and -1.5, which must truncate to 0 and -1, not
                // round or floor.
                is[2] = -1;
                im[2] = 0;
                is[3] = -3;
                im[3] = 0;
                fs[0] = -0.0f;
                fm[0] = -0.0f;
                fs[1] = 1.0f;
                fs[2] = std::numeric_limits<float>::quiet_NaN();
            }
            // Bit 0 adds the system, bit 1 the microphone. With neither, both mixes must produce
            // zeros.
            for (int inputs = 0; inputs < 4; ++inputs) {
                const bool with_system = inputs & 1, with_mic = inputs & 2;
                SCOPED_TRACE(testing::Message() << "gain " << mic_gain << " master " << master << " count "
                                                << count << " system " << with_system << " mic " << with_mic);
                plain_mix(fwant.data(), with_system ? fs.data() : nullptr, with_mic ? fm.data() : nullptr,
                          count, mic_gain, master, -1.0f, 1.0f);
                loops.mix_float(fout.data(), with_system ? fs.data() : nullptr,
                                with_mic ? fm.data() : nullptr, count, mic_gain, master);
                // memcmp compares floats by their bits, so signed zeros and NaNs must match
                // exactly. It is skipped for count 0, whose vectors may have null data().
                EXPECT_TRUE(count == 0 || memcmp(fout.data(), fwant.data(), count * sizeof(float)) == 0);
                plain_mix(iwant.data(), with_system ? is.data() : nullptr, with_mic ? im.data() : nullptr,
                          count, mic_gain, master, -32768.0f, 32767.0f);
                loops.mix_int16(iout.data(), with_system ? is.data() : nullptr,
                                with_mic ? im.data() : nullptr, count, mic_gain, master);
                EXPECT_EQ(iout, iwant);
            }
        }
    }
}

} // namespace

TEST(MixSamples, Sse2LoopsGiveThePlainMixBitForBit) {
    expect_plain_mix_bits(sse2_mix_loops);
}

TEST(MixSamples, Avx2LoopsGiveThePlainMixBitForBit) {
    // The AVX2 loops are only run where avx2_usable() reports both the processor and the system
    // support them.
    if (!avx2_usable()) GTEST_SKIP() << "this processor or system has no AVX2";
    expect_plain_mix_bits(avx2_mix_loops);
}

// Upper halves of the 256-bit registers left in use make every later SSE instruction of the thread slow.
// XCR1 (XINUSE) bit 2 tells whether they are in use, where the processor reports it.
TEST(MixSamples, Avx2LoopsLeaveTheUpperRegisterHalvesClean) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!avx2_usable()) GTEST_SKIP() << "this processor or system has no AVX2";
    // Leaf 0xD, sub-leaf 1, EAX bit 2 reports whether XGETBV with ECX = 1 can be used. Without it
    // XINUSE cannot be read.
    if (!__get_cpuid_count(0xD, 1, &a, &b, &c, &d) || !(a & 4)) GTEST_SKIP() << "no XINUSE to read";
    const auto upper_in_use = [] {
        uint32_t low = 0, high = 0;
        // XGETBV with ECX = 1 returns XINUSE in EDX:EAX; bit 2 is the state of the 256-bit
        // register upper halves.
        __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
        return (low & 4) != 0;
    };
    // 33 samples fill two 16-sample passes (or four 8-sample ones) plus a one-sample tail, so the
    // tail code runs too.
    std::vector<float> f(33, 0.25f), fout(33);
    std::vector<int16_t> i(33, 100), iout(33);
    for (const float mic_gain : {1.0f, 2.0f, 0.3f}) { // 16-bit in lanes, widened, in float
        for (int inputs = 0; inputs < 4; ++inputs) {
            const bool with_system = inputs & 1, with_mic = inputs & 2;
            avx2_mix_loops.mix_float(fout.data(), with_system ? f.data() : nullptr,
                                     with_mic ? f.data() : nullptr, 33, mic_gain, 0.5f);
            EXPECT_FALSE(upper_in_use()) << "float, gain " << mic_gain << " inputs " << inputs;
            avx2_mix_loops.mix_int16(iout.data(), with_system ? i.data() : nullptr,
                                     with_mic ? i.data() : nullptr, 33, mic_gain, 0.5f);
            EXPECT_FALSE(upper_in_use()) << "16-bit, gain " << mic_gain << " inputs " << inputs;
        }
    }
}

// The processor check against the kernel's own: it lists avx2 only where the processor has it and the
// 256-bit registers are saved.
TEST(MixSamples, Avx2IsUsedWhereTheSystemListsIt) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    // rfind(…, 0) only matches at position 0, making this a prefix test for the "flags" line.
    while (std::getline(cpuinfo, line) && line.rfind("flags", 0) != 0) {
    }
    // getline erases the string before reading, so a missing file or one without a flags line
    // leaves line empty.
    if (line.empty()) GTEST_SKIP() << "no /proc/cpuinfo to compare with";
    // The appended space lets a last flag "avx2" match, and the surrounding spaces require the
    // whole word.
    const bool listed = (line + " ").find(" avx2 ") != std::string::npos;
    EXPECT_EQ(avx2_usable(), listed);
    EXPECT_STREQ(chosen_mix_loops().name, listed ? "avx2" : "sse2");
}

TEST_F(MixAudio, FallbackAfterHalfASecondOfSilenceAndBackAtTheFirstLoudBlock) {
    TestRing app(float_stereo_48k()), whole(float_stereo_48k());
    // One 10 ms packet per pass in each ring; the application's level per pass, and the tick of each pass.
    struct Pass {
        float app_level;
        uint32_t tick;
        bool want_fallback;
        const char* why;
    };
    // Silence is timed from the last loud pass at tick 1000, so 1500 is exactly 500 ms and not yet
    // enough, while 1501 switches. While on the fallback, only a level strictly above 0.004
    // switches back.
    const Pass passes[] = {
        {0.5f, 1000, false, "application sounding"},
        {0.0f, 1300, false, "silent 300 ms"},
        {0.0f, 1500, false, "silent exactly 500 ms"},
        {0.0f, 1501, true, "silent more than 500 ms: fallback"},
        {0.004f, 1600, true, "0.004 is not above the threshold"},
        {0.0041f, 1700, false, "the first block above 0.004 switches back"},
    };
    int64_t t = origin;
    for (const Pass& p : passes) {
        app.push_float(480, t, p.app_level);
        whole.push_float(480, t, 0.2f);
        t += 10 * ms;
    }
    MixEnvironment env = world.environment(&app.ring, nullptr, &whole.ring, origin);
    // One tick answer per pass; once the queue is down to its last answer, that answer repeats.
    for (const Pass& p : passes)
        world.ticks.push_back(p.tick);
    // Six passes hand over six blocks, one from the application ring or the fallback ring each
    // time.
    env.is_active = [] { return MixWorld::current->handed.size() < 6; };
    mix_audio(m, env, false, 0);
    ASSERT_EQ(world.handed.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(world.handed[i].left[0], passes[i].want_fallback ? 0.2f : passes[i].app_level)
            << passes[i].why;
    EXPECT_EQ(app.buffered(), 0u) << "the packet not chosen is thrown away";
    EXPECT_EQ(whole.buffered(), 0u);
}

TEST_F(MixAudio, ClockJumpsOverGapsAboveTwentyMilliseconds) {
    TestRing sys(float_stereo_48k());
    // 10 ms packets; gaps after them of 15 ms (kept), then ten of 30 ms (jumps).
    int64_t t = origin;
    sys.push_float(480, t, 0.1f);
    t += 10 * ms + 15 * ms;
    sys.push_float(480, t, 0.1f);
    for (int i = 0; i < 10; ++i) {
        t += 10 * ms + 30 * ms;
        sys.push_float(480, t, 0.1f);
    }
    // The second packet at 25 ms is 15 ms past the clock's 10 ms and is kept, which moves the
    // clock to 20 ms. The third at 65 ms is 45 ms past it and jumps. Every later packet is 30 ms
    // past the clock's end of the last one.
    mix_audio(m, world.environment(&sys.ring, nullptr, nullptr, origin), false, 0);
    ASSERT_EQ(world.handed.size(), 12u);
    EXPECT_EQ(world.handed[1].clock, static_cast<uint64_t>(origin + 10 * ms))
        << "15 ms gap: stamped with the clock";
    EXPECT_EQ(world.handed[2].clock, static_cast<uint64_t>(origin + 65 * ms))
        << "45 ms after the clock: a jump";
    EXPECT_EQ(m.clock_jump_count, 10u);
    // The first jump is 45 ms (the 15 ms kept before plus 30 ms), the others 30 ms each.
    EXPECT_EQ(m.clock_jump_total_ms, 45u + 9u * 30u);
    EXPECT_EQ(world.traced_jumps, 8) << "only the first 8 are traced";
    EXPECT_EQ(m.clock_correction_count, 0u);
}

// The clock's tolerance is 20 ms each way: a block exactly 20 ms after or before the clock is stamped
// with it; one tick further the clock jumps, or the overlapping frames go (rounded up to whole frames).
TEST_F(MixAudio, TwentyMillisecondsEachWayIsTheLastGapOrOverlapKept) {
    struct Case {
        uint32_t first_frames; // at the origin
        int64_t second_time;   // ticks after the origin
        uint32_t second_frames;
        int64_t want_clock;   // ticks after the origin the second block is stamped with
        uint32_t want_frames; // of the second block
        uint32_t want_jumps, want_corrections;
        const char* why;
    };
    // 4800 frames put the clock at 100 ms. An overlap of 20 ms + 1 tick is 200001 ticks = 960.0048
    // frames, rounded up to 961, leaving 1200 - 961 = 239 frames.
    const Case cases[] = {
        {480, 30 * ms, 480, 10 * ms, 480, 0, 0, "a gap of exactly 20 ms: stamped with the clock"},
        {480, 30 * ms + 1, 480, 30 * ms + 1, 480, 1, 0, "a gap one tick longer: the clock jumps"},
        {4800, 80 * ms, 1200, 100 * ms, 1200, 0, 0, "an overlap of exactly 20 ms: stamped with the clock"},
        {4800, 80 * ms - 1, 1200, 100 * ms, 239, 0, 1, "an overlap one tick longer: its first 961 frames go"},
    };
    for (const Case& c : cases) {
        // Only the mixer is reset between cases, which clears the clock, jump and correction
        // counts the expectations compare.
        reset_mixer_for_recording(m);
        world.handed.clear();
        TestRing sys(float_stereo_48k());
        sys.push_counting(c.first_frames, origin, 0);
        sys.push_counting(c.second_frames, origin + c.second_time, 10000);
        mix_audio(m, world.environment(&sys.ring, nullptr, nullptr, origin), false, 0);
        ASSERT_EQ(world.handed.size(), 2u) << c.why;
        EXPECT_EQ(world.handed[1].clock, static_cast<uint64_t>(origin + c.want_clock)) << c.why;
        EXPECT_EQ(world.handed[1].frames, c.want_frames) << c.why;
        // The first sample handed shows how many leading frames were cut.
        EXPECT_EQ(world.handed[1].left[0], static_cast<float>(10000 + c.second_frames - c.want_frames))
            << c.why;
        EXPECT_EQ(m.clock_jump_count, c.want_jumps) << c.why;
        EXPECT_EQ(m.clock_correction_count, c.want_corrections) << c.why;
    }
}

TEST_F(MixAudio, OverlapAboveTwentyMillisecondsDropsTheOverlappingFrames) {
    TestRing sys(float_stereo_48k());
    sys.push_counting(4800, origin, 0);               // 100 ms
    sys.push_counting(960, origin + 85 * ms, 10000);  // starts 15 ms before the clock: kept
    // After the second block the clock stands at 120 ms. 40 ms is 1920 frames, leaving 480 frames
    // that start at the clock and carry it to 130 ms.
    sys.push_counting(2400, origin + 80 * ms, 20000); // 40 ms before the clock (120 ms): 1920 frames go
    mix_audio(m, world.environment(&sys.ring, nullptr, nullptr, origin), false, 0);
    ASSERT_EQ(world.handed.size(), 3u);
    EXPECT_EQ(world.handed[1].clock, static_cast<uint64_t>(origin + 100 * ms));
    EXPECT_EQ(world.handed[1].frames, 960u);
    EXPECT_EQ(world.handed[2].clock, static_cast<uint64_t>(origin + 120 * ms));
    EXPECT_EQ(world.handed[2].frames, 480u);
    EXPECT_EQ(world.handed[2].left[0], 21920.0f) << "the first frame not yet covered by the clock";
    EXPECT_EQ(m.clock_correction_count, 1u);
    EXPECT_EQ(m.clock_correction_total_ms, 40u);
    EXPECT_EQ(world.traced_corrections, 1);
    EXPECT_EQ(m.audio_clock, static_cast<uint64_t>(origin + 130 * ms));
}

TEST_F(MixAudio, CorrectionGoesOnThroughWholeBlocksUntilOneReachesTheClock) {
    TestRing sys(float_stereo_48k());
    sys.push_counting(4800, origin, 0);             // the clock then stands at 100 ms
    // This 10 ms packet ends at 80 ms, still before the clock, so the correction drops all of it.
    sys.push_counting(480, origin + 70 * ms, 1000); // 30 ms before it: a correction, all dropped
    sys.push_counting(480, origin + 80 * ms, 2000); // 20 ms overlap: dropped as part of it
    // 10 ms is 480 frames, leaving 240 frames from 3480 at the clock. That ends the correction and
    // moves the clock to 105 ms.
    sys.push_counting(720, origin + 90 * ms, 3000); // 10 ms overlap: its first 480 frames dropped
    MixEnvironment env = world.environment(&sys.ring, nullptr, nullptr, origin);
    world.refuse = false;
    mix_audio(m, env, false, 0);
    ASSERT_EQ(world.handed.size(), 2u);
    EXPECT_EQ(world.handed[1].clock, static_cast<uint64_t>(origin + 100 * ms));
    EXPECT_EQ(world.handed[1].frames, 240u);
    EXPECT_EQ(world.handed[1].left[0], 3480.0f);
    EXPECT_EQ(m.clock_correction_count, 1u);
    EXPECT_EQ(m.clock_correction_total_ms, 30u);
    EXPECT_FALSE(m.clock_correcting);
    // Later a 15 ms overlap is no correction again: stamped with the clock.
    sys.push_counting(480, origin + 90 * ms, 4000);
    mix_audio(m, env, false, 0);
    ASSERT_EQ(world.handed.size(), 3u);
    EXPECT_EQ(world.handed[2].left[0], 4000.0f);
    EXPECT_EQ(m.clock_correction_count, 1u);
}

TEST_F(MixAudio, RefusedHandOverIsRetriedAtTheNextRun) {
    TestRing sys(float_stereo_48k());
    sys.push_counting(480, origin, 0);
    MixEnvironment env = world.environment(&sys.ring, nullptr, nullptr, origin);
    world.refuse = true;
    // The refused packet is not consumed, so the next run reads it again and stamps it with the
    // same clock.
    mix_audio(m, env, false, 0);
    EXPECT_TRUE(world.handed.empty());
    EXPECT_NE(sys.buffered(), 0u) << "the packet stays";
    world.refuse = false;
    mix_audio(m, env, false, 0);
    ASSERT_EQ(world.handed.size(), 1u);
    EXPECT_EQ(world.handed[0].left[0], 0.0f);
    EXPECT_EQ(world.handed[0].clock, static_cast<uint64_t>(origin));
}

TEST_F(MixAudio, ARunHandsOverAtMost64BlocksAndTheFinalRunKeepsItsDeadline) {
    TestRing sys(float_stereo_48k());
    // Each packet is 96 frames = 2 ms = 20000 ticks, and the packets follow one another with no
    // gap.
    for (int i = 0; i < 100; ++i)
        sys.push_counting(96, origin + i * 20000, i * 96);
    MixEnvironment env = world.environment(&sys.ring, nullptr, nullptr, origin);
    // A non-final run stops after 64 blocks, leaving 36 packets.
    mix_audio(m, env, false, 0);
    EXPECT_EQ(world.handed.size(), 64u);
    world.counter = 500;
    // The counter already equals the deadline, so this final run hands over nothing and only
    // releases what it holds.
    mix_audio(m, env, true, 500); // deadline already reached: nothing more, the blocks released
    EXPECT_EQ(world.handed.size(), 64u);
    EXPECT_FALSE(m.system_block.valid);
    // The deadline is one tick ahead and no wait moves the counter, so the remaining 36 blocks all
    // go out.
    mix_audio(m, env, true, 501);
    EXPECT_EQ(world.handed.size(), 100u);
    EXPECT_EQ(world.handed[99].left[0], 99.0f * 96.0f);
    EXPECT_EQ(sys.buffered(), 0u);
}

// The stop's final run has no next run to try again: a full encoder queue is waited out until the
// deadline, so a refusal loses nothing that fits before it; at the deadline the blocks are released.
TEST_F(MixAudio, TheFinalRunWaitsOutARefusedHandOverUntilItsDeadline) {
    struct Case {
        size_t refuse_at; // blocks handed over before the queue is full
        int refusals;
        size_t want_handed;
        const char* why;
    };
    const Case cases[] = {
        {0, 1, 100, "refused once at the first block: every block still arrives"},
        {50, 3, 100, "refused three times midway: every block still arrives"},
        {50, 1000000, 50, "the queue stays full: the run ends at its deadline"},
    };
    for (const Case& c : cases) {
        SetUp();
        world.handed.clear();
        world.refuse_at = c.refuse_at;
        world.refusals = c.refusals;
        world.waited_ms = 0;
        world.counter = 1;
        // 2000 ms of waiting fits before the deadline. The packets are 2 ms long and 2 ms apart,
        // so the clock runs on without a gap.
        const int64_t deadline = 1 + 2000 * ms;
        TestRing sys(float_stereo_48k());
        for (int i = 0; i < 100; ++i)
            sys.push_counting(96, origin + i * 2 * ms, i * 96);
        mix_audio(m, world.environment(&sys.ring, nullptr, nullptr, origin), true, deadline);
        ASSERT_EQ(world.handed.size(), c.want_handed) << c.why;
        for (size_t i = 0; i < world.handed.size(); ++i) {
            EXPECT_EQ(world.handed[i].left[0], static_cast<float>(i * 96)) << c.why << ", block " << i;
            EXPECT_EQ(world.handed[i].clock, static_cast<uint64_t>(origin + static_cast<int64_t>(i) * 2 * ms))
                << c.why << ", block " << i << ": the clock goes on without a gap";
        }
        EXPECT_FALSE(m.system_block.valid) << c.why;
        if (c.want_handed == 100) {
            // Each refusal costs exactly one wait of final_refusal_wait_ms before the retry
            // succeeds.
            EXPECT_EQ(world.waited_ms, static_cast<uint32_t>(c.refusals) * final_refusal_wait_ms) << c.why;
            EXPECT_EQ(sys.buffered(), 0u) << c.why;
        } else {
            // Each wait adds its length to the counter, so waiting stops within two waits of
            // passing the deadline.
            EXPECT_GE(world.counter, deadline) << c.why << ": waited up to the deadline";
            EXPECT_LT(world.counter, deadline + 2 * static_cast<int64_t>(final_refusal_wait_ms) * ms)
                << c.why;
        }
    }
}

// A run can end with a packet held in a block: a refused hand-over, or a microphone packet longer than
// the system side's when the system side runs dry first. The pause's discard (audio thread) and the stop
// while paused must release it, and a new recording starts with no block held, also after a stop whose
// audio lock timed out (nothing was discarded or released then).
TEST_F(MixAudio, APauseOrAStopLeavesNoBlockHeldAndLaterPacketsAreStillRead) {
    enum class Then { resume, stop_then_start, lock_timeout_then_start };
    struct Case {
        bool fallback, mic, use_fallback, refuse;
        Then then;
        const char* why;
    };
    const Case cases[] = {
        {false, false, false, true, Then::resume, "a refused hand-over, resumed"},
        {true, true, false, false, Then::resume,
         "application audio, fallback and a longer microphone packet, resumed"},
        {true, false, true, true, Then::stop_then_start, "a refused fallback block, stopped while paused"},
        {true, false, true, true, Then::lock_timeout_then_start,
         "a refused fallback block, the stop's audio lock timed out"},
    };
    const uint32_t later_sizes[] = {333, 517, 250}; // unequal packets after the pause or the new start
    for (const Case& c : cases) {
        SetUp();
        world.handed.clear();
        world.refuse = c.refuse;
        m.use_fallback = c.use_fallback;
        auto app = std::make_unique<TestRing>(float_stereo_48k());
        auto whole = std::make_unique<TestRing>(float_stereo_48k());
        auto mic = std::make_unique<TestRing>(float_stereo_48k());
        // Declared after the three rings, it is destroyed before them. The blocks are forgotten,
        // not released, so no release acts on a ring that is gone.
        struct ForgetBlocks { // before the rings go, also when an assertion ends the case early
            Mixer& m;
            ~ForgetBlocks() { m.system_block = m.mic_block = m.fallback_block = {}; }
        } forget{m};
        const auto env_for = [&](int64_t paused) {
            MixEnvironment env = world.environment(&app->ring, c.mic ? &mic->ring : nullptr,
                                                   c.fallback ? &whole->ring : nullptr, origin);
            env.paused_ticks = paused;
            return env;
        };
        // Before the pause: one run that leaves a block held.
        if (!c.use_fallback) app->push_counting(480, origin, 0);
        whole->push_counting(480, origin, 0);
        mic->push_float(960, origin, 0.25f);
        mix_audio(m, env_for(0), false, 0);
        ASSERT_TRUE(m.system_block.valid || m.mic_block.valid || m.fallback_block.valid)
            << c.why << ": the fixture must leave a block held";
        const size_t handed_before = world.handed.size();

        // Paused: what is captured meanwhile is discarded.
        for (TestRing* r : {app.get(), whole.get(), mic.get()})
            r->push_float(700, origin + 1000 * ms, 0.75f);
        int64_t paused = 0;
        int64_t later = origin + 30 * ms;
        // The lock-timeout case models a stop that discarded and released nothing.
        if (c.then != Then::lock_timeout_then_start) {
            discard_captured_audio(m, env_for(0));
            EXPECT_FALSE(m.system_block.valid || m.mic_block.valid || m.fallback_block.valid) << c.why;
            // Only rings in the environment are drained; a ring left out is never read.
            for (TestRing* r : {app.get(), c.fallback ? whole.get() : nullptr, c.mic ? mic.get() : nullptr}) {
                if (r) {
                    ASSERT_EQ(r->buffered(), 0u) << c.why << ": read_pos reaches write_pos and stays there";
                }
            }
        }
        if (c.then == Then::resume) {
            // Resumed packets are stamped 3000 ms later, and subtracting paused_ticks brings them
            // back to origin + 30 ms.
            paused = 3000 * ms;
            later += paused;
        } else { // a new recording on new rings
            // A new recording must start with no block held, even after the lock timeout left one.
            reset_mixer_for_recording(m);
            m.use_fallback = false;
            ASSERT_FALSE(m.system_block.valid || m.mic_block.valid || m.fallback_block.valid)
                << c.why << ": the start holds no block of the last recording";
            app = std::make_unique<TestRing>(float_stereo_48k());
            whole = std::make_unique<TestRing>(float_stereo_48k());
            mic = std::make_unique<TestRing>(float_stereo_48k());
            world.handed.clear();
        }
        const size_t first_new = c.then == Then::resume ? handed_before : 0;
        world.refuse = false;
        uint32_t want_frames = 0;
        for (uint32_t size : later_sizes) {
            app->push_float(size, later, 0.5f);
            whole->push_float(size, later, 0.0f);
            mic->push_float(size, later, 0.0f);
            // Each packet starts where the last one ended: 333 frames = 333 * 10000000 / 48000 =
            // 69375 ticks.
            later += static_cast<int64_t>(size) * TestRing::frequency / 48000;
            want_frames += size;
        }
        mix_audio(m, env_for(paused), false, 0);
        ASSERT_GT(world.handed.size(), first_new) << c.why;
        // Halved when the microphone is mixed in (at 0: it adds nothing).
        EXPECT_EQ(world.handed[first_new].left[0], c.mic ? 0.25f : 0.5f)
            << c.why << ": the first audio handed over is from after the pause";
        uint32_t frames = 0;
        for (size_t i = first_new; i < world.handed.size(); ++i)
            frames += world.handed[i].frames;
        EXPECT_EQ(frames, want_frames) << c.why << ": every later packet is read";
        EXPECT_EQ(app->buffered(), 0u) << c.why;
        // A read_pos past write_pos would show as a buffered count larger than the ring.
        EXPECT_LE(mic->buffered(), mic->ring.ring_size) << c.why << ": read_pos never passes write_pos";
        release_block(m.system_block);
        release_block(m.mic_block);
        release_block(m.fallback_block);
    }
}

TEST(MixBuffer, GrowsAndKeepsItsCapacity) {
    Mixer m{};
    // The capacity equals the size asked for. A smaller request keeps the buffer and its address,
    // and a larger one grows it to the new size.
    ASSERT_TRUE(ensure_mix_buffer(m, 100));
    uint8_t* first = m.mix_buffer;
    EXPECT_EQ(m.mix_buffer_capacity, 100u);
    ASSERT_TRUE(ensure_mix_buffer(m, 50));
    EXPECT_EQ(m.mix_buffer, first);
    EXPECT_EQ(m.mix_buffer_capacity, 100u) << "never shrinks";
    ASSERT_TRUE(ensure_mix_buffer(m, 4000));
    EXPECT_EQ(m.mix_buffer_capacity, 4000u);
    free(m.mix_buffer);
}
