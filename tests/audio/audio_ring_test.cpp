#include "audio/test_ring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(AudioRingSize, PowerOfTwoOfAtLeastTwoSecondsAnd64KiB) {
    struct Case {
        uint32_t avg_bytes;
        uint32_t want;
        const char* why;
    };
    const Case cases[] = {
        {384000, 1048576, "48 kHz float stereo"},
        {192000, 524288, "48 kHz 16-bit stereo"},
        {352800, 1048576, "44.1 kHz float stereo"},
        {16000, 65536, "8 kHz 16-bit mono: the 64 KiB floor"},
        {32768, 65536, "exactly 64 KiB of two seconds"},
        {32769, 131072, "one byte more doubles it"},
        {0, 65536, "no format rate"},
        {3072000, 8388608, "96 kHz float, 8 channels"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ring_size_for(c.avg_bytes), c.want) << c.why;
}

TEST(SampleMagnitude, ScalesEachSampleTypeToOne) {
    SampleFormat pcm8{1, 1, 8000, 8000, 1, 8, 0, {}};
    SampleFormat pcm16 = pcm16_stereo_48k();
    SampleFormat float_tag{3, 2, 48000, 384000, 8, 32, 0, {}};
    SampleFormat extensible_float = float_stereo_48k();
    SampleFormat extensible_short = extensible_float;
    extensible_short.cb_size = 21; // too short to carry a sub-format: integers
    SampleFormat extensible_pcm = extensible_float;
    extensible_pcm.sub_format[0] = 0x01; // KSDATAFORMAT_SUBTYPE_PCM
    SampleFormat pcm32{1, 2, 48000, 384000, 8, 32, 0, {}};
    SampleFormat pcm24{1, 2, 48000, 288000, 6, 24, 0, {}};

    const int16_t s16_min = -32768, s16_half = 16384, s16_max = 32767;
    const uint8_t u8_zero = 0, u8_mid = 128, u8_max = 255;
    const float f_neg = -0.25f, f_over = 1.5f;
    const int32_t i32_min = INT32_MIN;
    int32_t float_bits_as_int;
    memcpy(&float_bits_as_int, &f_neg, 4);
    const uint8_t s24[3] = {0xFF, 0xFF, 0x7F};

    struct Case {
        const SampleFormat* format;
        const void* sample;
        float want;
        const char* why;
    };
    const Case cases[] = {
        {&pcm16, &s16_min, 1.0f, "16-bit -32768 is full scale"},
        {&pcm16, &s16_half, 0.5f, "16-bit 16384"},
        {&pcm16, &s16_max, 32767.0f / 32768.0f, "16-bit 32767"},
        {&pcm8, &u8_zero, 1.0f, "8-bit 0 is full scale"},
        {&pcm8, &u8_mid, 0.0f, "8-bit 128 is silence"},
        {&pcm8, &u8_max, 127.0f / 128.0f, "8-bit 255"},
        {&float_tag, &f_neg, 0.25f, "float by tag 3"},
        {&float_tag, &f_over, 1.5f, "float above full scale is not clamped here"},
        {&extensible_float, &f_neg, 0.25f, "extensible with the float sub-format"},
        {&extensible_short, &float_bits_as_int,
         static_cast<float>(-static_cast<double>(float_bits_as_int) / 2147483648.0),
         "extensible with cbSize 21 reads integers"},
        {&extensible_pcm, &i32_min, 1.0f, "extensible PCM: signed 32-bit"},
        {&pcm32, &i32_min, 1.0f, "32-bit PCM minimum"},
        {&pcm24, s24, 0.0f, "24-bit samples are not measured"},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(sample_magnitude(*c.format, c.sample), c.want) << c.why;
}

TEST(AudioRingPackets, PacketAcrossTheEndOfTheFirstViewReadsBackWhole) {
    struct Case {
        uint32_t start; // read and write position before the packet
        const char* why;
    };
    // Both starts lie 100 bytes before the end of the first view; the positions are free-running 32-bit
    // counts, so after 4 GiB of audio the second one's write position wraps past 2^32 to 720.
    const Case cases[] = {
        {65536 - 100, "after ~65 KB of consumed packets"},
        {0xFFFFFFFFu - 99, "100 bytes before the positions wrap at 2^32"},
    };
    for (const Case& c : cases) {
        TestRing t(float_stereo_48k(), 65536);
        ASSERT_TRUE(t.mapped());
        t.ring.read_pos = c.start;
        t.ring.write_pos = c.start;
        ASSERT_TRUE(t.push_counting(100, 1234567, 7)) << c.why; // 20 + 800 bytes: 720 into the second view
        EXPECT_EQ(t.ring.write_pos.load(), static_cast<uint32_t>(c.start + 820u)) << c.why;
        // A second packet, stored while the first is still buffered, finds its 820 bytes.
        ASSERT_TRUE(t.push_counting(10, 2234567, 500)) << c.why;
        EXPECT_EQ(t.ring.max_buffered.load(), 820u) << c.why;

        AudioPacketView p{};
        ASSERT_TRUE(read_packet(t.ring, p, 0)) << c.why;
        EXPECT_EQ(p.frames, 100u) << c.why;
        EXPECT_EQ(p.time, 1234567) << c.why;
        EXPECT_EQ(p.data, t.ring.ring + 65536 - 100 + 20) << c.why;
        const float* samples = reinterpret_cast<const float*>(p.data);
        for (uint32_t i = 0; i < 100; ++i)
            ASSERT_EQ(samples[2 * i], static_cast<float>(7 + i)) << c.why << ", frame " << i;
        // The part beyond the first view is the start of the ring itself.
        EXPECT_EQ(memcmp(t.ring.ring + 65536, t.ring.ring, 720), 0) << c.why;
        float at_start;
        memcpy(&at_start, t.ring.ring + (65536 - 100 + 20 + 8 * 10) - 65536, 4);
        EXPECT_EQ(at_start, 17.0f) << c.why;

        ring_consume(t.ring, p.frames);
        EXPECT_EQ(t.ring.read_pos.load(), static_cast<uint32_t>(c.start + 820u)) << c.why;
        // The positions move on: the second packet is read where the first one ended.
        ASSERT_TRUE(read_packet(t.ring, p, 0)) << c.why;
        EXPECT_EQ(p.frames, 10u) << c.why;
        EXPECT_EQ(p.data, t.ring.ring + 720 + 20) << c.why;
        EXPECT_EQ(reinterpret_cast<const float*>(p.data)[0], 500.0f) << c.why;
        ring_consume(t.ring, p.frames);
        EXPECT_EQ(t.buffered(), 0u) << c.why;
    }
}

TEST(AudioRingPackets, StalledConsumerCountsNearOverflowThenDrops) {
    TestRing t(float_stereo_48k(), 65536);
    ASSERT_TRUE(t.mapped());
    // 480 frames (10 ms) take 3860 bytes: 16 fit in 65536; seven-eighths full is 57344 bytes.
    struct Step {
        bool stored;
        uint64_t near;
        uint64_t overflow;
        uint32_t max_buffered;
    };
    std::vector<Step> steps;
    for (int k = 0; k < 18; ++k) {
        const bool stored = t.push_float(480, k * 100000, 0.1f);
        steps.push_back({stored, t.ring.near_overflow_count.load(), t.ring.overflow_count.load(),
                         t.ring.max_buffered.load()});
    }
    EXPECT_TRUE(steps[14].stored);
    EXPECT_EQ(steps[14].near, 0u) << "54040 bytes buffered is below seven-eighths";
    EXPECT_TRUE(steps[15].stored);
    EXPECT_EQ(steps[15].near, 1u) << "57900 bytes buffered";
    EXPECT_FALSE(steps[16].stored) << "3860 bytes do not fit in the 3776 left";
    EXPECT_EQ(steps[16].overflow, 1u);
    EXPECT_FALSE(steps[17].stored);
    EXPECT_EQ(steps[17].overflow, 2u);
    EXPECT_EQ(steps[17].near, 3u);
    EXPECT_EQ(steps[17].max_buffered, 61760u);
    EXPECT_EQ(t.buffered(), 61760u);

    // Once the consumer frees one packet, the next one fits again.
    AudioPacketView p{};
    ASSERT_TRUE(read_packet(t.ring, p, 0));
    ring_consume(t.ring, p.frames);
    EXPECT_TRUE(t.push_float(480, 1800000, 0.1f));
    EXPECT_EQ(t.ring.overflow_count.load(), 2u);
}

TEST(AudioRingPackets, SilentPacketIsStoredAsZerosAndLeavesThePeak) {
    TestRing t(float_stereo_48k(), 65536);
    ASSERT_TRUE(t.mapped());
    memset(t.ring.ring, 0xAA, 65536);
    t.ring.peak_level = 250000;
    ASSERT_TRUE(t.push_bytes(64, 5000, nullptr));
    AudioPacketView p{};
    ASSERT_TRUE(read_packet(t.ring, p, 0));
    ASSERT_EQ(p.frames, 64u);
    for (uint32_t i = 0; i < 64 * 8; ++i)
        ASSERT_EQ(p.data[i], 0) << "byte " << i;
    EXPECT_EQ(t.ring.peak_level.load(), 250000u);
}

TEST(AudioRingPackets, PeakLevelRisesToTheLoudestSampleAndIsTakenByExchange) {
    TestRing t(pcm16_stereo_48k(), 65536);
    struct Case {
        std::vector<int16_t> samples;
        uint32_t want;
        const char* why;
    };
    const Case cases[] = {
        {{100, -16384, 300, 2}, 500000, "the right channel's -16384 is the peak"},
        {{-32768, 0}, 1000000, "full scale"},
        {{1, -1}, 31, "1/32768 rounds to 31 millionths"},
    };
    for (const Case& c : cases) {
        t.ring.peak_level = 0;
        ring_note_peak(t.ring, reinterpret_cast<const uint8_t*>(c.samples.data()),
                       static_cast<uint32_t>(c.samples.size() / 2));
        EXPECT_EQ(t.ring.peak_level.exchange(0), c.want) << c.why;
    }
    t.ring.peak_level = 900000;
    const int16_t quiet[2] = {3000, 3000};
    ring_note_peak(t.ring, reinterpret_cast<const uint8_t*>(quiet), 1);
    EXPECT_EQ(t.ring.peak_level.load(), 900000u) << "a quieter packet never lowers the peak";
}

TEST(AudioRingPackets, IncompletePacketIsNotRead) {
    TestRing t(float_stereo_48k(), 65536);
    ASSERT_TRUE(t.push_float(480, 0, 0.0f));
    const uint32_t full = t.ring.write_pos.load();
    AudioPacketView p{};
    t.ring.write_pos = 19; // not even a header
    EXPECT_FALSE(read_packet(t.ring, p, 0));
    t.ring.write_pos = full - 1; // header, but not all samples
    EXPECT_FALSE(read_packet(t.ring, p, 0));
    t.ring.write_pos = full;
    EXPECT_TRUE(read_packet(t.ring, p, 0));
}

TEST(AudioRingTimestamps, FirstPacketDecidesBetweenEngineTimeAndCountedFrames) {
    struct Case {
        int64_t origin;     // ticks at 10 MHz
        uint64_t first_qpc; // 100 ns
        int64_t arrival;    // when the capture thread took the first packet (0: not noted)
        bool want_qpc_time;
        int64_t want_first_time; // counted frames: where the first packet is placed
        const char* why;
    };
    // start_counter 2000000; packets of 4800 frames (0.1 s = 1000000 ticks); the second packet's engine
    // time is first_qpc + 3000000, its counted time the first's + 1000000.
    const Case cases[] = {
        {0, 50000000, 0, true, 0, "no origin yet: engine time"},
        {54000000, 50000000, 0, true, 0, "0.4 s away: engine time"},
        {55000000, 50000000, 0, true, 0, "exactly 0.5 s away: engine time"},
        {55000001, 50000000, 0, false, 2000000, "just over 0.5 s, arrival not noted: counted from the start"},
        {10000000, 50000000, 0, false, 2000000, "4 s before the packet: counted from the start"},
        {10000000, 50000000, 2500000, false, 2000000,
         "arrived before its own length had passed since the start: counted from the start"},
        {10000000, 50000000, 3000000, false, 2000000, "arrived exactly one length after the start"},
        {10000000, 50000000, 13000000, false, 12000000,
         "arrived 1.1 s after the start (a device slow to deliver): counted from its arrival less its "
         "length"},
        {54000000, 50000000, 13000000, true, 0, "engine time in use: the arrival does not matter"},
    };
    for (const Case& c : cases) {
        TestRing t(float_stereo_48k(), 262144);
        t.ring.start_counter = 2000000;
        t.ring.first_arrival = c.arrival;
        // Device positions 1000 and 5800: the first packet fixes base_position at 1000.
        const std::vector<float> silence(4800 * 2, 0.0f);
        ring_write_packet(t.ring, 4800, 1000, c.first_qpc, reinterpret_cast<const uint8_t*>(silence.data()));
        ring_write_packet(t.ring, 4800, 5800, c.first_qpc + 3000000,
                          reinterpret_cast<const uint8_t*>(silence.data()));
        AudioPacketView p{};
        ASSERT_TRUE(read_packet(t.ring, p, c.origin)) << c.why;
        EXPECT_EQ(t.ring.use_qpc_time, c.want_qpc_time) << c.why;
        EXPECT_EQ(t.ring.base_position, 1000u) << c.why;
        EXPECT_EQ(p.time, c.want_qpc_time ? 50000000 : c.want_first_time) << c.why;
        ring_consume(t.ring, p.frames);
        ASSERT_TRUE(read_packet(t.ring, p, c.origin)) << c.why;
        EXPECT_EQ(p.time, c.want_qpc_time ? 53000000 : c.want_first_time + 1000000) << c.why;
    }
}

TEST(AudioRingTimestamps, EngineTimeConvertsToCounterTicks) {
    TestRing t(float_stereo_48k(), 65536);
    t.ring.counter_frequency = 3579545; // an ACPI-timer frequency
    ring_write_packet(t.ring, 1, 0, 10000000, reinterpret_cast<const uint8_t*>("\0\0\0\0\0\0\0\0"));
    AudioPacketView p{};
    ASSERT_TRUE(read_packet(t.ring, p, 0));
    EXPECT_EQ(p.time, 3579545) << "one second in 100 ns is one second of ticks";
}

// A device lost after one packet: silence in chunks up to "now", then a reopened client whose positions
// start again at 0. Every stored position continues the one before, and the silence lasts the gap.
TEST(CaptureTimeline, ALostDeviceIsBridgedWithSilenceAndTheReopenedClientContinuesThePositions) {
    constexpr uint64_t q = 50000000; // 100 ns
    CaptureTimeline line{};
    TimelinePacket p = timeline_packet(line, 1000, q, 480, 48000);
    EXPECT_EQ(p.position, 1000u);
    EXPECT_EQ(p.silence_frames, 0u);

    struct Chunk {
        uint64_t frames, position, qpc;
    };
    // 4.9 s of gap is 23520 frames, in chunks of at most 10000, each where the last one ended.
    const Chunk chunks[] = {
        {10000, 1480, q + 100000}, {10000, 11480, q + 2183333}, {3520, 21480, q + 4266666}, {0, 0, 0}};
    for (const Chunk& c : chunks) {
        const TimelineSilence s = timeline_silence(line, q + 5000000, 48000, 10000);
        EXPECT_EQ(s.frames, c.frames);
        EXPECT_EQ(s.position, c.position);
        EXPECT_EQ(s.qpc, c.qpc);
    }

    // The reopened client starts 0.1 s later at position 0: 480 frames of silence, then the packet.
    line.rebase = true;
    p = timeline_packet(line, 0, q + 5100000, 480, 48000);
    EXPECT_EQ(p.silence_frames, 480u);
    EXPECT_EQ(p.silence_position, 25000u);
    EXPECT_EQ(p.silence_qpc, q + 5000000);
    EXPECT_EQ(p.position, 25480u);
    p = timeline_packet(line, 480, q + 5200000, 480, 48000);
    EXPECT_EQ(p.silence_frames, 0u) << "only the first packet after the reopen is rebased";
    EXPECT_EQ(p.position, 25960u);
}

TEST(CaptureTimeline, EdgeCasesOfTheRebase) {
    // Lost before anything was stored: no silence (nothing to continue), the packet keeps its position.
    CaptureTimeline line{};
    EXPECT_EQ(timeline_silence(line, 90000000, 48000, 10000).frames, 0u);
    line.rebase = true;
    TimelinePacket p = timeline_packet(line, 300, 80000000, 480, 48000);
    EXPECT_EQ(p.position, 300u);
    EXPECT_EQ(p.silence_frames, 0u);

    // A reopened packet that starts before the stored end (silence ran a little ahead): no silence, and
    // its position still follows on.
    line = CaptureTimeline{};
    (void)timeline_packet(line, 0, 10000000, 4800, 48000); // ends at 11000000
    line.rebase = true;
    p = timeline_packet(line, 7, 10900000, 480, 48000);
    EXPECT_EQ(p.silence_frames, 0u);
    EXPECT_EQ(p.position, 4800u);
}
