// The replay's sound player measured end to end (replay_audio_loop.h): clicks played for known
// performance-counter times are found in a capture of the default capture device (under Wine the
// PulseAudio null sink's monitor), timed as the program's microphone client times them. Skipped when
// PulseAudio is not reachable. REPLAY_AUDIO_SECONDS=60 lengthens the compensated run for a measurement
// by hand (figures per 10 s on standard output).
#include "replay/replay_audio.h"
#include "replay/replay_audio_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

int64_t counter_frequency() {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
}
int64_t counter_now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

void print(const char* what, const LoopOffsets& o) {
    printf("replay audio, %s: %zu of %zu clicks, offset median %.2f ms, mean %.2f ms, spread %.2f ms\n", what,
           o.ms.size(), o.played, o.median(), o.mean(), o.spread());
}

size_t within(const LoopOffsets& o, double bound_ms) {
    return static_cast<size_t>(
        std::count_if(o.ms.begin(), o.ms.end(), [&](double v) { return std::fabs(v) < bound_ms; }));
}

class ReplayAudio : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ready_ = loop_.open();
    }
    static void TearDownTestSuite() {
        loop_.close();
        CoUninitialize();
    }
    void SetUp() override {
        if (!ready_) GTEST_SKIP() << "PulseAudio is not reachable: no capture stream delivering";
    }
    static inline ReplayAudioLoop loop_;
    static inline bool ready_ = false;
};

// Bounds from the measurements in replay_audio.h (Wine 8, null sink, a machine loaded by ~10 runnable
// processes on 2 cores): uncompensated, the loop's median lies between 0 and 80 ms and the stream clock
// agrees with the schedule within 0.5 ms; compensated by the first median, later medians stay within
// ±10 ms and nearly every click within ±20 ms (the capture's own packet times jitter by up to ±10 ms).
constexpr double median_bound_ms = 10;
constexpr double click_bound_ms = 20;

TEST_F(ReplayAudio, ClicksAreHeardAtTheirTimesOnceTheLoopIsCompensated) {
    const LoopOffsets loop = loop_.measure(10, 0.25, 0);
    print("as played", loop);
    ASSERT_EQ(loop.ms.size(), 10u) << "every click heard, within 200 ms of its time";
    EXPECT_EQ(loop.unmatched, 0u) << "nothing heard that was not played for its time";
    EXPECT_GE(loop.median(), -median_bound_ms) << "not heard before it was played";
    EXPECT_LT(std::fabs(replay_audio_offset_ms()), 1.0) << "the stream clock agrees with the schedule";

    const char* env = std::getenv("REPLAY_AUDIO_SECONDS");
    const double seconds = env ? std::max(3.0, std::atof(env)) : 2.5;
    LoopOffsets device;
    const LoopOffsets played_early =
        loop_.measure(static_cast<uint32_t>(seconds / 0.25), 0.25, loop.median(), &device);
    print("played early by the loop's median", played_early);
    print("the same on the capture's device clock", device);
    for (size_t i = 0; env && i < played_early.ms.size(); i += 40) {
        const LoopOffsets part{
            std::vector<double>(played_early.ms.begin() + i,
                                played_early.ms.begin() + std::min(i + 40, played_early.ms.size())),
            40, 0};
        printf("  from %3zu s: median %.2f ms, spread %.2f ms\n", i / 4, part.median(), part.spread());
    }
    EXPECT_EQ(played_early.ms.size(), played_early.played) << "every click heard";
    EXPECT_EQ(played_early.unmatched, 0u);
    EXPECT_LT(std::fabs(played_early.median()), median_bound_ms);
    EXPECT_GE(within(played_early, click_bound_ms) * 10, played_early.played * 9) << "nine in ten clicks";
}

TEST_F(ReplayAudio, AStartInThePastSkipsWhatIsDueAndKeepsTheRestOnTime) {
    // The start was 1 s ago: the click due at 0.5 s is never played late; those from 1.3 s are heard.
    const std::vector<double> times = {0.5, 1.3, 1.55, 1.8};
    const int64_t start = counter_now() - counter_frequency();
    const LoopCapture c = loop_.play_and_capture(loop_clicks_pcm(2.0, times), start, 2.2);
    ASSERT_FALSE(c.left.empty());
    std::vector<double> intended;
    for (size_t i = 1; i < times.size(); ++i)
        intended.push_back(static_cast<double>(start) / counter_frequency() + times[i]);
    const LoopOffsets o = loop_match(intended, loop_onsets(c));
    EXPECT_EQ(o.ms.size(), 3u) << "the clicks after the late start";
    EXPECT_EQ(o.unmatched, 0u) << "the overdue click was skipped, not played late";
}

TEST_F(ReplayAudio, InputItCannotPlayIsRefused) {
    const std::vector<float> pcm(4800 * 6, 0.0f);
    struct Case {
        const float* pcm;
        size_t frames;
        uint32_t rate, channels;
        const char* what;
    };
    for (const Case& c :
         {Case{pcm.data(), 4800, 48000, 3, "three channels"}, Case{pcm.data(), 0, 48000, 2, "no frames"},
          Case{nullptr, 4800, 48000, 2, "no samples"}, Case{pcm.data(), 4800, 0, 2, "no rate"}}) {
        EXPECT_FALSE(replay_audio_start(c.pcm, c.frames, c.rate, c.channels, counter_now())) << c.what;
        replay_audio_stop(); // nothing to stop
    }
}

} // namespace
