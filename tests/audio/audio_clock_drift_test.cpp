// One hour of capture from a device whose clock runs fast or slow against the performance counter, with
// jittered packet sizes, arrival and audio-thread wake-ups: every block must reach the encoder within
// ±20 ms of the time its first frame was captured, gaplessly, with at most one clock correction or jump
// every ~20 s.
#include "audio/mixer.h"
#include "audio/mirrored_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int64_t frequency = 10000000; // ticks per second (100 ns)
constexpr int64_t origin = 100000000;   // the first video frame, 10 s
constexpr uint32_t rate = 48000;

struct DriftRun {
    double device_rate = rate; // frames the device delivers per true second
    double max_error_ms = 0;
    uint64_t blocks = 0;
    uint64_t next_index = 0; // the frame the next block should start with when nothing is dropped
    uint64_t last_clock = 0; // the last block's time
    uint32_t last_frames = 0;
    uint64_t anchor_clock = 0;       // the time of the first block after the last jump
    uint64_t anchor_frames = 0;      // frames handed over since then
    bool rounding_drift = false;     // a block's time strayed a tick or more from anchor + frames
    std::vector<double> event_times; // true seconds of each jump or correction
    uint64_t discontinuities = 0, skips = 0;
    bool gap_inside_a_block = false;

    static DriftRun* current;

    // Whether `ticks` is not frames x frequency / rate within one tick.
    static bool off_by_a_tick(uint64_t ticks, uint64_t frames) {
        const int64_t excess = static_cast<int64_t>(ticks) * rate - static_cast<int64_t>(frames) * frequency;
        return excess <= -static_cast<int64_t>(rate) || excess >= static_cast<int64_t>(rate);
    }

    double true_ticks(uint64_t index) const {
        return origin + static_cast<double>(index) * frequency / device_rate;
    }

    static bool submit(const void* data, uint32_t frames, int64_t, uint64_t clock) {
        DriftRun& r = *current;
        const auto* samples = static_cast<const uint32_t*>(data);
        const uint64_t index = samples[0];
        // Frames inside one block are consecutive captured frames.
        if (samples[frames - 1] != samples[0] + frames - 1) r.gap_inside_a_block = true;
        const double error_ms = (static_cast<double>(clock) - r.true_ticks(index)) * 1000.0 / frequency;
        r.max_error_ms = std::max(r.max_error_ms, std::fabs(error_ms));
        if (r.blocks > 0) {
            // Without a jump, consecutive block times differ by the last block's length within one tick,
            // and carry no rounding error from block to block.
            const bool clock_moved = off_by_a_tick(clock - r.last_clock, r.last_frames);
            if (clock_moved) {
                r.anchor_clock = clock;
                r.anchor_frames = 0;
            } else if (off_by_a_tick(clock - r.anchor_clock, r.anchor_frames)) {
                r.rounding_drift = true;
            }
            const bool frames_skipped = index != r.next_index;
            if (clock_moved) r.discontinuities += 1;
            if (frames_skipped) r.skips += 1;
            if (clock_moved || frames_skipped)
                r.event_times.push_back((r.true_ticks(index) - origin) / frequency);
        }
        if (r.blocks == 0) r.anchor_clock = clock;
        r.anchor_frames += frames;
        r.last_clock = clock;
        r.last_frames = frames;
        r.next_index = index + frames;
        r.blocks += 1;
        return true;
    }
};
DriftRun* DriftRun::current = nullptr;

bool always_active() {
    return true;
}
uint32_t no_ticks() {
    return 0;
}
int64_t no_counter() {
    return 0;
}

} // namespace

TEST(AudioClockDrift, OneHourStaysWithinTwentyMillisecondsOfTheCapturedTime) {
    struct Case {
        double ppm;
        int seconds;
        bool want_corrections;
        bool want_jumps;
        const char* why;
    };
    const Case cases[] = {
        {+1000, 3600, true, false, "device clock 1000 ppm fast: overlaps are cut"},
        {-1000, 3600, false, true, "device clock 1000 ppm slow: the clock jumps forward"},
        {0, 600, false, false, "no drift: jitter alone moves nothing"},
    };
    for (const Case& c : cases) {
        // Mono 32-bit frames that hold their own index, so the receiver knows each block's capture time.
        const SampleFormat format{1, 1, rate, rate * 4, 4, 32, 0, {}};
        MirroredMemory memory(ring_size_for(format.avg_bytes_per_sec));
        ASSERT_NE(memory.data(), nullptr);
        AudioRing ring{};
        ring.ring = memory.data();
        ring.ring_size = static_cast<uint32_t>(memory.size());
        ring.sample_format = format;
        ring.counter_frequency = frequency;
        ring.use_qpc_time = true;
        ring.first_packet = true;
        ring_reset(ring);

        DriftRun run;
        run.device_rate = rate * (1.0 + c.ppm * 1e-6);
        DriftRun::current = &run;
        Mixer m{};
        const MixEnvironment env{
            &ring,     nullptr,     nullptr,           origin, 0, frequency, 100, &always_active,
            &no_ticks, &no_counter, &DriftRun::submit, nullptr};

        std::mt19937 random(12345);
        std::uniform_int_distribution<uint32_t> packet_frames(432, 528);   // 9 to 11 ms
        std::uniform_int_distribution<int64_t> arrival_delay(0, 30000);    // 0 to 3 ms late
        std::uniform_int_distribution<int64_t> wake_jitter(-50000, 50000); // ±5 ms around 50 ms
        std::vector<uint32_t> samples;
        uint64_t captured = 0;       // frames captured so far
        int64_t pending_arrival = 0; // when the packet below reaches the ring
        uint32_t pending_frames = packet_frames(random);
        const int64_t end = origin + static_cast<int64_t>(c.seconds) * frequency;
        for (int64_t wake = origin; wake < end; wake += 500000) {
            const int64_t now = wake + wake_jitter(random);
            for (;;) {
                const double first = run.true_ticks(captured);
                if (pending_arrival == 0)
                    pending_arrival = static_cast<int64_t>(run.true_ticks(captured + pending_frames)) +
                                      arrival_delay(random);
                if (pending_arrival > now) break;
                samples.resize(pending_frames);
                for (uint32_t i = 0; i < pending_frames; ++i)
                    samples[i] = static_cast<uint32_t>(captured + i);
                ASSERT_TRUE(ring_write_packet(ring, pending_frames, captured,
                                              static_cast<uint64_t>(std::llround(first)),
                                              reinterpret_cast<const uint8_t*>(samples.data())))
                    << c.why;
                captured += pending_frames;
                pending_frames = packet_frames(random);
                pending_arrival = 0;
            }
            mix_audio(m, env, false, 0);
        }

        EXPECT_GT(run.blocks, static_cast<uint64_t>(c.seconds) * 90) << c.why;
        EXPECT_LE(run.max_error_ms, 20.0) << c.why;
        EXPECT_FALSE(run.gap_inside_a_block) << c.why;
        EXPECT_FALSE(run.rounding_drift) << c.why;
        EXPECT_EQ(run.discontinuities, m.clock_jump_count) << c.why << ": the clock moves only by jumps";
        EXPECT_EQ(run.skips, m.clock_correction_count) << c.why << ": frames go only by corrections";
        EXPECT_EQ(m.clock_correction_count > 0, c.want_corrections) << c.why;
        EXPECT_EQ(m.clock_jump_count > 0, c.want_jumps) << c.why;
        // 1000 ppm is 1 ms a second: one 20 ms correction about every 20 s, 180 in an hour at most.
        EXPECT_LE(run.event_times.size(), static_cast<size_t>(c.seconds / 19)) << c.why;
        for (size_t i = 1; i < run.event_times.size(); ++i)
            EXPECT_GE(run.event_times[i] - run.event_times[i - 1], 19.0) << c.why << ", event " << i;
        if (c.ppm != 0) {
            EXPECT_GE(run.event_times.size(), static_cast<size_t>(c.seconds / 25)) << c.why;
        }
    }
}
