#include "replay/replay_audio_loop.h"

#include "replay/replay_audio.h"

#include <mmdeviceapi.h>

#include <algorithm>
#include <cmath>

using Microsoft::WRL::ComPtr;

namespace {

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

} // namespace

double LoopOffsets::mean() const {
    double sum = 0;
    for (double v : ms)
        sum += v;
    return ms.empty() ? NAN : sum / static_cast<double>(ms.size());
}

double LoopOffsets::median() const {
    if (ms.empty()) return NAN;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

double LoopOffsets::spread() const {
    return ms.empty() ? NAN
                      : *std::max_element(ms.begin(), ms.end()) - *std::min_element(ms.begin(), ms.end());
}

bool ReplayAudioLoop::open() {
    ComPtr<IMMDeviceEnumerator> enumerator;
    ComPtr<IMMDevice> device;
    WAVEFORMATEX format{WAVE_FORMAT_IEEE_FLOAT, 2, loop_rate, loop_rate * 8, 8, 32, 0};
    if (FAILED(
            CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, IID_PPV_ARGS(&enumerator))) ||
        FAILED(enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, &device)) ||
        FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                reinterpret_cast<void**>(client_.GetAddressOf()))) ||
        FAILED(
            client_->Initialize(AUDCLNT_SHAREMODE_SHARED,
                                AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY,
                                5000000, 0, &format, nullptr)) ||
        FAILED(client_->GetService(IID_PPV_ARGS(&capture_))) || FAILED(client_->Start())) {
        close();
        return false;
    }
    for (const int64_t end = counter_now() + 5 * counter_frequency(); counter_now() < end; Sleep(10))
        if (drain(nullptr) > 0) return true;
    close();
    return false;
}

void ReplayAudioLoop::close() {
    if (client_) (void)client_->Stop(); // released next either way
    capture_.Reset();
    client_.Reset();
}

size_t ReplayAudioLoop::drain(LoopCapture* out) {
    size_t total = 0;
    BYTE* data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    UINT64 device_position = 0, qpc_position = 0;
    while (capture_ &&
           SUCCEEDED(capture_->GetBuffer(&data, &frames, &flags, &device_position, &qpc_position)) &&
           frames > 0) {
        const bool silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0 || !data;
        const auto* samples = reinterpret_cast<const float*>(data);
        for (UINT32 i = 0; out && i < frames; ++i) {
            out->left.push_back(silent ? 0.0f : samples[2 * i]);
            // The packet's time is in 100 ns units.
            out->seconds.push_back(static_cast<double>(qpc_position) / 1e7 +
                                   static_cast<double>(i) / loop_rate);
            out->positions.push_back(device_position + i);
        }
        total += frames;
        (void)capture_->ReleaseBuffer(frames); // a failure shows in the next GetBuffer
    }
    return total;
}

LoopCapture ReplayAudioLoop::play_and_capture(const std::vector<float>& pcm, int64_t start, double seconds) {
    LoopCapture c;
    drain(nullptr); // what came before
    if (!replay_audio_start(pcm.data(), pcm.size() / 2, loop_rate, 2, start)) return c;
    for (const int64_t end = start + static_cast<int64_t>(seconds * counter_frequency()); counter_now() < end;
         Sleep(5))
        drain(&c);
    replay_audio_stop();
    Sleep(100); // the capture's last packets
    drain(&c);
    return c;
}

LoopOffsets ReplayAudioLoop::measure(uint32_t clicks, double interval, double lead_ms,
                                     LoopOffsets* on_device_clock) {
    std::vector<double> times;
    for (uint32_t i = 0; i < clicks; ++i)
        times.push_back(0.3 + i * interval);
    const double seconds = 0.3 + clicks * interval;
    const int64_t frequency = counter_frequency();
    const int64_t start = counter_now() + frequency / 2;
    const LoopCapture c =
        play_and_capture(loop_clicks_pcm(seconds, times),
                         start - static_cast<int64_t>(lead_ms * frequency / 1000), seconds + 0.3);
    std::vector<double> intended;
    for (double t : times)
        intended.push_back(static_cast<double>(start) / frequency + t);
    if (on_device_clock) *on_device_clock = loop_match(intended, loop_onsets(loop_on_device_clock(c)));
    return loop_match(intended, loop_onsets(c));
}

std::vector<float> loop_clicks_pcm(double seconds, const std::vector<double>& click_times) {
    constexpr uint32_t click_frames = 240;
    std::vector<float> pcm(static_cast<size_t>(seconds * loop_rate) * 2, 0.0f);
    for (double t : click_times) {
        const auto first = static_cast<size_t>(std::llround(t * loop_rate));
        for (uint32_t i = 0; i < click_frames && first + i < pcm.size() / 2; ++i)
            pcm[2 * (first + i)] = pcm[2 * (first + i) + 1] =
                0.5f * static_cast<float>(std::cos(2 * 3.14159265358979 * 1000.0 * i / loop_rate));
    }
    return pcm;
}

std::vector<double> loop_onsets(const LoopCapture& c) {
    std::vector<double> found;
    double last_loud = -1e300;
    for (size_t i = 0; i < c.left.size(); ++i) {
        if (std::fabs(c.left[i]) < 0.25f) continue;
        if (c.seconds[i] - last_loud > 0.1) found.push_back(c.seconds[i]);
        last_loud = c.seconds[i];
    }
    return found;
}

LoopCapture loop_on_device_clock(const LoopCapture& c) {
    LoopCapture fitted = c;
    double base = 1e300;
    for (size_t i = 0; i < c.seconds.size(); ++i)
        base = std::min(base, c.seconds[i] - static_cast<double>(c.positions[i]) / loop_rate);
    for (size_t i = 0; i < c.seconds.size(); ++i)
        fitted.seconds[i] = base + static_cast<double>(c.positions[i]) / loop_rate;
    return fitted;
}

LoopOffsets loop_match(const std::vector<double>& intended, const std::vector<double>& onsets) {
    LoopOffsets o;
    o.played = intended.size();
    std::vector<bool> used(onsets.size());
    for (double t : intended)
        for (size_t i = 0; i < onsets.size(); ++i)
            if (!used[i] && onsets[i] - t > -0.1 && onsets[i] - t < 0.2) {
                used[i] = true;
                o.ms.push_back((onsets[i] - t) * 1000.0);
                break;
            }
    o.unmatched = static_cast<size_t>(std::count(used.begin(), used.end(), false));
    return o;
}
