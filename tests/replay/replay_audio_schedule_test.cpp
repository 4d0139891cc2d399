// The replay player's schedule against simulated playback streams: a device whose clock runs fast or
// slow against the performance counter, a clock that advances one engine period at a time and is read
// late, a stream that begins to play after the input's start, and a stall. Every second of input must
// reach the endpoint within 1 ms of its time over 10 minutes.
#include "replay/replay_audio_schedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int64_t frequency = 10000000; // counter ticks per second
constexpr uint32_t rate = 48000;

struct StreamCase {
    const char* name;
    double drift_ppm;          // the device plays this much faster than its nominal rate
    uint32_t step_frames;      // the clock advances in steps of this many frames (0: smoothly)
    double read_late_ms;       // readings come up to this long after the wake (uniformly)
    double start_after_play_s; // the input's start, counted from the moment the stream begins to play
    double stall_at_s;         // the device stops for stall_s at this time (0: never)
    double stall_s;
    double seconds;           // input length
    double max_error_ms;      // every checked frame within this of its time
    int64_t expected_skipped; // input frames that could not be played in time
    int64_t min_corrected;    // frames repeated or skipped
    int64_t max_corrected;
    int64_t expected_jumps;
};

void PrintTo(const StreamCase& c, std::ostream* out) {
    *out << c.name;
}

struct Chunk {
    int64_t stream_frame;
    uint32_t count;
    int64_t first_input;
};

class Simulation {
  public:
    explicit Simulation(const StreamCase& c) : c_(c) {}

    // The stream frame playing at counter t (fractional), with the stall.
    double true_position(int64_t t) const {
        double s = static_cast<double>(t - play_start_) / frequency;
        if (c_.stall_s > 0 && s > c_.stall_at_s) s = std::max(c_.stall_at_s, s - c_.stall_s);
        return s * rate * (1 + c_.drift_ppm * 1e-6);
    }
    // When stream frame f reaches the endpoint, in seconds from the input's start.
    double heard_at(int64_t f) const {
        double s = static_cast<double>(f) / (rate * (1 + c_.drift_ppm * 1e-6));
        if (c_.stall_s > 0 && s > c_.stall_at_s) s += c_.stall_s;
        return s + static_cast<double>(play_start_ - start_) / frequency;
    }

    // The counter at which stream frame f is playing (the inverse of true_position).
    int64_t time_of(double f) const {
        double s = f / (rate * (1 + c_.drift_ppm * 1e-6));
        if (c_.stall_s > 0 && s > c_.stall_at_s) s += c_.stall_s;
        return play_start_ + static_cast<int64_t>(s * frequency);
    }

    // Event-driven, as the player: a wake each engine period of the device (so a stepping clock is read
    // just after its step), a little late; each wake reads the clock and tops the buffer up.
    void run(ReplayAudioSchedule& schedule) {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> late(0, c_.read_late_ms * 1e-3 * frequency);
        const uint32_t period = 480, lead = 4 * period;
        int64_t written = lead; // the silence queued before the stream starts
        const auto periods =
            static_cast<int64_t>((c_.seconds + 3) * rate * (1 + c_.drift_ppm * 1e-6) / period);
        for (int64_t n = -20; n < periods; ++n) {
            const int64_t t = time_of(static_cast<double>(n) * period) + static_cast<int64_t>(late(random));
            double p = std::max(0.0, true_position(t));
            if (c_.step_frames) p = std::floor(p / c_.step_frames) * c_.step_frames;
            schedule.observe(static_cast<uint64_t>(p), t);
            const auto playing = static_cast<int64_t>(std::max(0.0, true_position(t)));
            if (playing + lead <= written) continue;
            const auto count = static_cast<uint32_t>(playing + lead - written);
            chunks.push_back({written, count, schedule.next_chunk(written, count)});
            written += count;
        }
    }

    // When input frame k was heard, in seconds from the start; NaN when it was never written.
    double input_heard_at(int64_t k) {
        for (; next_chunk_ < chunks.size(); ++next_chunk_) {
            const Chunk& c = chunks[next_chunk_];
            if (k >= c.first_input && k < c.first_input + c.count)
                return heard_at(c.stream_frame + k - c.first_input);
            if (c.first_input > k) return NAN;
        }
        return NAN;
    }

    int64_t start_counter() const { return start_; }
    std::vector<Chunk> chunks;

  private:
    const StreamCase& c_;
    const int64_t play_start_ = 50 * frequency;
    const int64_t start_ = play_start_ + static_cast<int64_t>(c_.start_after_play_s * frequency);
    size_t next_chunk_ = 0;
};

class ReplayAudioScheduleRun : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ReplayAudioScheduleRun, EverySecondOfInputIsHeardAtItsTime) {
    const StreamCase& c = GetParam();
    Simulation sim(c);
    const auto frames = static_cast<int64_t>(c.seconds * rate);
    ReplayAudioSchedule schedule(rate, frequency, sim.start_counter(), frames);
    sim.run(schedule);

    double worst = 0;
    int64_t first_heard = -1;
    for (int64_t k = 0; k < frames; k += rate / 4) {
        // A frame skipped by a correction is not heard: take the next one heard (within 8 frames).
        double heard = NAN;
        for (int64_t j = k; j < k + 8 && std::isnan(heard); ++j)
            heard = sim.input_heard_at(j);
        if (std::isnan(heard)) {
            EXPECT_EQ(first_heard, -1) << "frame " << k << " missing after playback began";
            continue;
        }
        if (first_heard < 0) first_heard = k;
        const double error_ms = (heard - static_cast<double>(k) / rate) * 1000;
        if (c.stall_s > 0 && std::fabs(static_cast<double>(k) / rate - c.stall_at_s) < 2) continue;
        worst = std::max(worst, std::fabs(error_ms));
        ASSERT_LT(std::fabs(error_ms), c.max_error_ms) << "input frame " << k;
    }
    EXPECT_LE(first_heard, c.expected_skipped + rate / 4) << "the first quarter second heard";
    EXPECT_NEAR(static_cast<double>(schedule.skipped_at_start()), static_cast<double>(c.expected_skipped),
                rate * 0.02);
    EXPECT_GE(schedule.corrected_frames(), c.min_corrected);
    EXPECT_LE(schedule.corrected_frames(), c.max_corrected);
    EXPECT_EQ(schedule.jumps(), c.expected_jumps);
    EXPECT_LT(std::fabs(schedule.mean_offset_ms()), 0.6) << "within the 0.5 ms left uncorrected";
    EXPECT_TRUE(schedule.finished(static_cast<uint64_t>(sim.chunks.back().stream_frame)))
        << "the last input frame has passed when the stream is 3 s beyond it";
}

// 100 ppm over 10 minutes is 60 ms (2880 frames) without correction; a clock stepping one 10 ms period
// at a time and read up to 2 ms late; the input starting 300 ms before the stream plays loses 300 ms
// plus the 40 ms of silence queued before the stream started (16320 frames).
INSTANTIATE_TEST_SUITE_P(
    Streams, ReplayAudioScheduleRun,
    ::testing::Values(StreamCase{"exact", 0, 0, 0, 0.5, 0, 0, 600, 0.1, 0, 0, 0, 0},
                      StreamCase{"fast_100ppm", 100, 0, 0, 0.5, 0, 0, 600, 1.0, 0, 2800, 2960, 0},
                      StreamCase{"slow_100ppm", -100, 0, 0, 0.5, 0, 0, 600, 1.0, 0, 2800, 2960, 0},
                      StreamCase{"stepped_read_late", 50, 480, 2, 0.5, 0, 0, 600, 1.0, 0, 1400, 4000, 0},
                      StreamCase{"late_start", 0, 0, 0, -0.3, 0, 0, 60, 0.1, 16320, 0, 0, 0},
                      StreamCase{"stall_100ms", 0, 0, 0, 0.5, 30, 0.1, 60, 1.0, 0, 0, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReplayAudioSchedule, WithoutAClockEverythingIsSilenceAndNothingIsMeasured) {
    ReplayAudioSchedule schedule(rate, frequency, 100 * frequency, 48000);
    EXPECT_LT(schedule.next_chunk(0, 480), -480) << "silence before the first reading";
    schedule.observe(0, 100 * frequency); // a stream that has not begun to play
    EXPECT_FALSE(schedule.has_clock());
    EXPECT_FALSE(schedule.finished(1000000));
    EXPECT_TRUE(std::isnan(schedule.mean_offset_ms()));
}

TEST(ReplayAudioSchedule, TheFirstChunkCarriesTheFrameDueWhenItIsHeard) {
    // Stream frame 4800 is heard at counter 100 s; the input starts at 100.5 s: stream frame 28800 carries
    // input frame 0, and a chunk starting at stream frame 30000 carries input from frame 1200.
    ReplayAudioSchedule schedule(rate, frequency, 100 * frequency + frequency / 2, 48000);
    schedule.observe(4800, 100 * frequency);
    EXPECT_EQ(schedule.next_chunk(30000, 480), 1200);
    EXPECT_EQ(schedule.next_chunk(30480, 480), 1680) << "consecutive chunks carry consecutive input";
    EXPECT_FALSE(schedule.finished(28800 + 47999));
    EXPECT_TRUE(schedule.finished(28800 + 48000));
}

} // namespace
