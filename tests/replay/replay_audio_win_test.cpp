// The replay's sound player measured end to end: clicks played for known performance-counter times are
// captured from the default capture device (under Wine the PulseAudio null sink's monitor) by a plain
// WASAPI capture stream, each sample timed by the performance-counter position GetBuffer gives its
// packet, and the onset of each click is compared with its intended time. Skipped when PulseAudio is not
// reachable. REPLAY_AUDIO_SECONDS=60 lengthens the click run for a measurement by hand.
#include "replay/replay_audio.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <wrl/client.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

constexpr uint32_t rate = 48000;
constexpr uint32_t click_frames = 240; // 5 ms of 1 kHz at 0.5, starting at its peak: an instant onset
constexpr double onset_level = 0.25;

int64_t counter_now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}
int64_t counter_frequency() {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
}

// What the capture stream delivered: the left channel, and for each sample the performance-counter
// time its packet's GetBuffer gave, plus the sample's place in the packet.
struct Captured {
    std::vector<float> left;
    std::vector<double> seconds;     // counter time of each sample, in seconds
    std::vector<uint64_t> positions; // device position of each sample, in frames
};

// A plain shared-mode capture stream on the default capture device, 48 kHz float stereo, polled.
class CaptureStream {
  public:
    bool open() {
        ComPtr<IMMDeviceEnumerator> enumerator;
        ComPtr<IMMDevice> device;
        if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                    IID_PPV_ARGS(&enumerator))) ||
            FAILED(enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, &device)) ||
            FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                    reinterpret_cast<void**>(client_.GetAddressOf()))))
            return false;
        WAVEFORMATEX format{WAVE_FORMAT_IEEE_FLOAT, 2, rate, rate * 8, 8, 32, 0};
        return SUCCEEDED(client_->Initialize(AUDCLNT_SHAREMODE_SHARED,
                                             AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                                                 AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY,
                                             5000000, 0, &format, nullptr)) &&
               SUCCEEDED(client_->GetService(IID_PPV_ARGS(&capture_))) && SUCCEEDED(client_->Start());
    }
    void close() {
        if (client_) (void)client_->Stop();
        capture_.Reset();
        client_.Reset();
    }
    // Appends every packet waiting (to `out` when given); the number of frames read.
    size_t drain(Captured* out) {
        size_t total = 0;
        BYTE* data = nullptr;
        UINT32 frames = 0;
        DWORD flags = 0;
        UINT64 device_position = 0, qpc_position = 0;
        while (SUCCEEDED(capture_->GetBuffer(&data, &frames, &flags, &device_position, &qpc_position)) &&
               frames > 0) {
            if (out) {
                const auto* samples = reinterpret_cast<const float*>(data);
                for (UINT32 i = 0; i < frames; ++i) {
                    const bool silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0;
                    out->left.push_back(silent ? 0.0f : samples[2 * i]);
                    out->seconds.push_back(static_cast<double>(qpc_position) / 1e7 +
                                           static_cast<double>(i) / rate);
                    out->positions.push_back(device_position + i);
                }
            }
            total += frames;
            (void)capture_->ReleaseBuffer(frames);
        }
        return total;
    }

  private:
    ComPtr<IAudioClient> client_;
    ComPtr<IAudioCaptureClient> capture_;
};

// Stereo PCM of `seconds` with a click at each of `click_times` (seconds from the start).
std::vector<float> clicks_pcm(double seconds, const std::vector<double>& click_times) {
    std::vector<float> pcm(static_cast<size_t>(seconds * rate) * 2, 0.0f);
    for (double t : click_times) {
        const auto first = static_cast<size_t>(std::llround(t * rate));
        for (uint32_t i = 0; i < click_frames && first + i < pcm.size() / 2; ++i)
            pcm[2 * (first + i)] = pcm[2 * (first + i) + 1] =
                0.5f * static_cast<float>(std::cos(2 * 3.14159265358979 * 1000.0 * i / rate));
    }
    return pcm;
}

// Onsets in the capture: times (s) of the first loud sample after at least 100 ms of quiet.
std::vector<double> onsets(const Captured& c) {
    std::vector<double> found;
    double last_loud = -1e9;
    for (size_t i = 0; i < c.left.size(); ++i) {
        if (std::fabs(c.left[i]) < onset_level) continue;
        if (c.seconds[i] - last_loud > 0.1) found.push_back(c.seconds[i]);
        last_loud = c.seconds[i];
    }
    return found;
}

// The same capture timed by its device position from the earliest-stamped packet: shows how much of the
// spread is the capture's own stamping (under Wine a packet is stamped when it is read, not captured).
Captured on_device_clock(const Captured& c) {
    Captured fitted = c;
    double base = 1e300;
    for (size_t i = 0; i < c.seconds.size(); ++i)
        base = std::min(base, c.seconds[i] - static_cast<double>(c.positions[i]) / rate);
    for (size_t i = 0; i < c.seconds.size(); ++i)
        fitted.seconds[i] = base + static_cast<double>(c.positions[i]) / rate;
    return fitted;
}

struct Offsets {
    std::vector<double> ms; // per click found, captured minus intended
    size_t unmatched = 0;   // onsets that are no click's (heard late, twice, or noise)
    double mean() const {
        double sum = 0;
        for (double v : ms)
            sum += v;
        return ms.empty() ? NAN : sum / static_cast<double>(ms.size());
    }
    double spread() const {
        return ms.empty() ? NAN
                          : *std::max_element(ms.begin(), ms.end()) - *std::min_element(ms.begin(), ms.end());
    }
};

// Matches each intended time (s) with the onset nearest to it within ±100 ms.
Offsets match(const std::vector<double>& intended, const std::vector<double>& heard) {
    Offsets o;
    std::vector<bool> used(heard.size());
    for (double t : intended) {
        for (size_t i = 0; i < heard.size(); ++i)
            if (!used[i] && std::fabs(heard[i] - t) < 0.1) {
                used[i] = true;
                o.ms.push_back((heard[i] - t) * 1000.0);
                break;
            }
    }
    o.unmatched = static_cast<size_t>(std::count(used.begin(), used.end(), false));
    return o;
}

class ReplayAudio : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ready_ = capture_.open();
        // Under Wine the capture stream delivers its first packets about 2 s after its start.
        for (const int64_t end = counter_now() + 5 * counter_frequency(); ready_ && counter_now() < end;) {
            if (capture_.drain(nullptr) > 0) return;
            Sleep(10);
        }
        ready_ = false;
    }
    static void TearDownTestSuite() {
        capture_.close();
        CoUninitialize();
    }
    void SetUp() override {
        if (!ready_) GTEST_SKIP() << "PulseAudio is not reachable: no capture stream delivering";
    }

    // Plays `pcm` for `start` (counter) while capturing until `seconds` after the start.
    static Captured play_and_capture(const std::vector<float>& pcm, int64_t start, double seconds) {
        Captured c;
        capture_.drain(nullptr); // what came before
        if (!replay_audio_start(pcm.data(), pcm.size() / 2, rate, 2, start)) return c;
        const int64_t end = start + static_cast<int64_t>(seconds * counter_frequency());
        while (counter_now() < end) {
            capture_.drain(&c);
            Sleep(5);
        }
        replay_audio_stop();
        Sleep(50);
        capture_.drain(&c);
        return c;
    }

    static inline CaptureStream capture_;
    static inline bool ready_ = false;
};

double seconds_of(int64_t counter) {
    return static_cast<double>(counter) / counter_frequency();
}

// The loop's figures: under Wine 8 with the null sink, over 20 clicks (and over 60 s by hand), see
// replay_audio.h. The bounds leave about twice the measured spread.
constexpr double mean_bound_ms = 25;
constexpr double spread_bound_ms = 25;

TEST_F(ReplayAudio, ClicksAreCapturedAtTheirTimes) {
    const char* env = std::getenv("REPLAY_AUDIO_SECONDS");
    const double seconds = env ? std::max(2.0, std::atof(env)) : 5.0;
    std::vector<double> times; // a click every 250 ms from 0.5 s: 20 in the default 5 s
    for (double t = 0.5; t < seconds - 0.25; t += 0.25)
        times.push_back(t);
    const auto pcm = clicks_pcm(seconds, times);
    const int64_t start =
        counter_now() + counter_frequency() / 2; // the stream has time to play silence first

    const Captured c = play_and_capture(pcm, start, seconds + 0.5);
    ASSERT_FALSE(c.left.empty()) << "the player started and the capture delivered";
    std::vector<double> intended;
    for (double t : times)
        intended.push_back(seconds_of(start) + t);
    const Offsets o = match(intended, onsets(c));

    printf("replay audio: %zu clicks over %.0f s: offset mean %.2f ms, spread %.2f ms (min %.2f, max %.2f); "
           "stream clock offset %.3f ms\n",
           o.ms.size(), seconds, o.mean(), o.spread(), *std::min_element(o.ms.begin(), o.ms.end()),
           *std::max_element(o.ms.begin(), o.ms.end()), replay_audio_offset_ms());
    const Offsets fitted = match(intended, onsets(on_device_clock(c)));
    printf("  on the capture's device clock: %zu clicks, offset mean %.2f ms, spread %.2f ms\n",
           fitted.ms.size(), fitted.mean(), fitted.spread());
    for (size_t i = 0; env && i < o.ms.size(); ++i)
        printf("  click %zu: %+.2f ms\n", i, o.ms[i]);
    for (size_t i = 0; env && i < fitted.ms.size(); ++i)
        printf("  click %zu on the device clock: %+.2f ms\n", i, fitted.ms[i]);
    EXPECT_EQ(o.ms.size(), times.size()) << "every click heard";
    EXPECT_EQ(o.unmatched, 0u) << "nothing heard that was not played for its time";
    EXPECT_LT(std::fabs(o.mean()), mean_bound_ms);
    EXPECT_LT(o.spread(), spread_bound_ms);
    EXPECT_LT(std::fabs(replay_audio_offset_ms()), 0.5) << "the stream clock agrees with the schedule";
}

TEST_F(ReplayAudio, AStartInThePastSkipsWhatIsDueAndKeepsTheRestOnTime) {
    // The start was 1 s ago: the click due at 0.5 s is never played late; those from 1.5 s are on time.
    const std::vector<double> times = {0.5, 1.5, 1.75, 2.0, 2.25};
    const auto pcm = clicks_pcm(2.5, times);
    const int64_t start = counter_now() - counter_frequency();

    const Captured c = play_and_capture(pcm, start, 2.0);
    ASSERT_FALSE(c.left.empty());
    std::vector<double> intended;
    for (size_t i = 1; i < times.size(); ++i)
        intended.push_back(seconds_of(start) + times[i]);
    const Offsets o = match(intended, onsets(c));
    EXPECT_EQ(o.ms.size(), 4u) << "the clicks after the late start";
    EXPECT_EQ(o.unmatched, 0u) << "the overdue click was skipped, not played late";
    EXPECT_LT(std::fabs(o.mean()), mean_bound_ms);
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
