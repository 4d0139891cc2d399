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

class ReplayAudio : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ready_ = capture_.open();
    }
    static void TearDownTestSuite() {
        capture_.close();
        CoUninitialize();
    }
    void SetUp() override {
        if (!ready_) GTEST_SKIP() << "PulseAudio is not reachable: no capture stream delivering";
    }

    // Plays `pcm` (48 kHz stereo) for the counter `start` and captures from 100 ms before the start
    // (what came before, such as the player's own measuring clicks, is dropped) to `seconds` after it.
    static LoopCapture play_and_capture(const std::vector<float>& pcm, int64_t start, double seconds) {
        LoopCapture c;
        if (!replay_audio_start(pcm.data(), pcm.size() / 2, 48000, 2, start)) return c;
        const int64_t f = counter_frequency();
        for (; counter_now() < start - f / 10; Sleep(5))
            capture_.drain(nullptr);
        for (const int64_t end = start + static_cast<int64_t>(seconds * f); counter_now() < end; Sleep(5))
            capture_.drain(&c);
        replay_audio_stop();
        Sleep(100); // the capture's last packets
        capture_.drain(&c);
        return c;
    }

    static inline LoopCaptureStream capture_;
    static inline bool ready_ = false;
};

// Bounds from the measurements in replay_audio.h (Wine 8, null sink, PULSE_LATENCY_MSEC=60, a machine
// loaded by 10-14 runnable processes on 2 cores): compensated, the median of 10 clicks on this test's
// own capture lay between -37 and +1 ms over 14 runs (each capture stream stamps its packets with a
// lateness of its own, tens of ms apart from the player's), single clicks up to 100 ms off it; the
// stream clock agreed with the schedule within 1.5 ms (the mean includes the moments after Wine's audio
// timer ran late). Uncompensated, one stream's loop lay between 45 and 140 ms.
constexpr double median_bound_ms = 60;
TEST_F(ReplayAudio, ClicksAreHeardAtTheirTimesWithTheLoopCompensated) {
    const char* env = std::getenv("REPLAY_AUDIO_SECONDS");
    const double seconds = env ? std::max(3.0, std::atof(env)) : 2.8;
    std::vector<double> times;
    for (double t = 0.3; t < seconds - 0.2; t += 0.25)
        times.push_back(t);
    const int64_t f = counter_frequency();
    replay_audio_set_loop_compensation(true);
    const int64_t start = counter_now() + f * 11 / 2; // the player's capture and its clicks come first

    const LoopCapture c = play_and_capture(loop_clicks_pcm(seconds, times, 48000, 2), start, seconds + 0.3);
    ASSERT_FALSE(c.left.empty()) << "the player started and the capture delivered";
    std::vector<double> intended;
    for (double t : times)
        intended.push_back(static_cast<double>(start) / f + t);
    const LoopOffsets o = loop_match(intended, loop_onsets(c));
    const LoopOffsets device = loop_match(intended, loop_onsets(loop_on_device_clock(c)));
    printf("replay audio: loop of the stream %.2f ms; stream clock offset %.3f ms\n", replay_audio_loop_ms(),
           replay_audio_offset_ms());
    print("played early by the loop", o);
    print("the same on the capture's device clock", device);
    for (size_t i = 0; env && i < o.ms.size(); i += 40) {
        const LoopOffsets part{
            std::vector<double>(o.ms.begin() + i, o.ms.begin() + std::min(i + 40, o.ms.size())), 40, 0};
        printf("  from %3zu s: median %.2f ms, spread %.2f ms\n", i / 4, part.median(), part.spread());
    }
    EXPECT_GT(replay_audio_loop_ms(), -median_bound_ms)
        << "the loop was measured, and not heard before played";
    EXPECT_LT(replay_audio_loop_ms(), 200.0);
    EXPECT_LT(std::fabs(replay_audio_offset_ms()), 3.0) << "the stream clock agrees with the schedule";
    EXPECT_EQ(o.ms.size(), times.size()) << "every click heard";
    EXPECT_EQ(o.unmatched, 0u) << "nothing heard that was not played for its time";
    EXPECT_LT(std::fabs(o.median()), median_bound_ms);
}

TEST_F(ReplayAudio, AStartInThePastSkipsWhatIsDueAndKeepsTheRestOnTime) {
    // The start was 1 s ago: the click due at 0.5 s is never played late; those from 1.9 s are heard
    // (uncompensated: within 350 ms, the loop's 160 ms and a capture packet's lateness; a stream plays
    // steadily from about a second after its start).
    const std::vector<double> times = {0.5, 1.9, 2.3, 2.7};
    const int64_t start = counter_now() - counter_frequency();
    const LoopCapture c = play_and_capture(loop_clicks_pcm(3.0, times, 48000, 2), start, 3.2);
    ASSERT_FALSE(c.left.empty());
    std::vector<double> intended;
    for (size_t i = 1; i < times.size(); ++i)
        intended.push_back(static_cast<double>(start) / counter_frequency() + times[i]);
    const LoopOffsets o = loop_match(intended, loop_onsets(c), 0.35);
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
