/*
 * Measures the delay from a playback stream to the default capture device with clicks.
 * loop_clicks_pcm builds the click PCM, and LoopCaptureStream polls a shared-mode WASAPI capture
 * of the default capture device. open must succeed before drain yields frames; drain(nullptr)
 * discards packets, and drain(&capture) appends each frame's left sample, its packet's
 * performance-counter time and its device position. loop_onsets finds click starts in such a
 * capture, loop_on_device_clock re-times them by device position, and loop_match pairs them with
 * the intended times into LoopOffsets statistics.
 */
#include "replay/replay_audio_loop.h"

#include <mmdeviceapi.h>

#include <algorithm>
#include <cmath>

using Microsoft::WRL::ComPtr;

namespace {

// Raw performance-counter ticks; divided by counter_frequency they give the seconds that
// loop_match compares.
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
    // The sum is taken anyway; an empty list gives NaN rather than a division by zero.
    return ms.empty() ? NAN : sum / static_cast<double>(ms.size());
}

double LoopOffsets::median() const {
    if (ms.empty()) return NAN;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    // For n = 3 this is sorted[1]; for n = 4 it is the mean of sorted[1] and sorted[2].
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

double LoopOffsets::spread() const {
    return ms.empty() ? NAN
                      : *std::max_element(ms.begin(), ms.end()) - *std::min_element(ms.begin(), ms.end());
}

bool LoopCaptureStream::open() {
    ComPtr<IMMDeviceEnumerator> enumerator;
    ComPtr<IMMDevice> device;
    // Stereo 32-bit float: each frame is 8 bytes, so at 48000 Hz the byte rate is 384000.
    WAVEFORMATEX format{WAVE_FORMAT_IEEE_FLOAT, 2, loop_capture_rate, loop_capture_rate * 8, 8, 32, 0};
    // The chain stops at the first failure. AUTOCONVERTPCM lets the shared engine convert to this
    // format, and the buffer duration 5000000 in 100 ns units is 0.5 s.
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
        // close copes with a partly opened stream: Stop only when a client exists, then both
        // pointers are reset.
        close();
        return false;
    }
    // Polls every 10 ms for up to 5 s of counter time; the first delivering packet is discarded
    // and proves the stream works.
    for (const int64_t end = counter_now() + 5 * counter_frequency(); counter_now() < end; Sleep(10))
        if (drain(nullptr) > 0) return true;
    close();
    return false;
}

void LoopCaptureStream::close() {
    if (client_) (void)client_->Stop(); // released next either way
    capture_.Reset();
    client_.Reset();
}

// Repeats GetBuffer until it fails or returns an empty packet, releasing each packet after its
// frames are copied.
size_t LoopCaptureStream::drain(LoopCapture* out) {
    size_t total = 0;
    BYTE* data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    UINT64 device_position = 0, qpc_position = 0;
    while (capture_ &&
           SUCCEEDED(capture_->GetBuffer(&data, &frames, &flags, &device_position, &qpc_position)) &&
           frames > 0) {
        // A silent packet may carry no usable data, so its frames are written as zeros instead of
        // being read.
        const bool silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0 || !data;
        const auto* samples = reinterpret_cast<const float*>(data);
        for (UINT32 i = 0; out && i < frames; ++i) {
            // Samples are interleaved stereo, so frame i's left channel is at index 2 * i.
            out->left.push_back(silent ? 0.0f : samples[2 * i]);
            // The packet's time is in 100 ns units.
            out->seconds.push_back(static_cast<double>(qpc_position) / 1e7 +
                                   static_cast<double>(i) / loop_capture_rate);
            // Device positions count frames, so frame i of the packet is the packet's position
            // plus i.
            out->positions.push_back(device_position + i);
        }
        // Counted even when out is null, which lets open detect delivery.
        total += frames;
        (void)capture_->ReleaseBuffer(frames); // a failure shows in the next GetBuffer
    }
    return total;
}

std::vector<float> loop_clicks_pcm(double seconds, const std::vector<double>& click_times, uint32_t rate,
                                   uint32_t channels) {
    // 5 ms per click: 240 frames at 48000 Hz.
    const uint32_t click_frames = rate / 200;
    const auto frames = static_cast<size_t>(seconds * rate);
    std::vector<float> pcm(frames * channels, 0.0f);
    for (double t : click_times) {
        // A click at 0.3 s and 48000 Hz starts at frame 14400; frames past the end of the buffer
        // are dropped.
        const auto first = static_cast<size_t>(std::llround(t * rate));
        for (uint32_t i = 0; i < click_frames && first + i < frames; ++i)
            for (uint32_t c = 0; c < channels; ++c)
                pcm[(first + i) * channels + c] =
                    0.5f * static_cast<float>(std::cos(2 * 3.14159265358979 * 1000.0 * i / rate));
    }
    return pcm;
}

std::vector<double> loop_onsets(const LoopCapture& c) {
    std::vector<double> found;
    // Far in the past, so the first loud sample is always an onset.
    double last_loud = -1e300;
    for (size_t i = 0; i < c.left.size(); ++i) {
        if (std::fabs(c.left[i]) < 0.25f) continue;
        // last_loud moves on every loud sample, so a click's later cycles never start a second
        // onset; only 100 ms of quiet does.
        if (c.seconds[i] - last_loud > 0.1) found.push_back(c.seconds[i]);
        last_loud = c.seconds[i];
    }
    return found;
}

// base is the smallest packet time minus position / rate. Positions 0 at 10.020 s and 480 at
// 10.015 s give base min(10.020, 10.005) = 10.005. Each sample then becomes base + position /
// rate.
LoopCapture loop_on_device_clock(const LoopCapture& c) {
    LoopCapture fitted = c;
    double base = 1e300;
    for (size_t i = 0; i < c.seconds.size(); ++i)
        base = std::min(base, c.seconds[i] - static_cast<double>(c.positions[i]) / loop_capture_rate);
    for (size_t i = 0; i < c.seconds.size(); ++i)
        fitted.seconds[i] = base + static_cast<double>(c.positions[i]) / loop_capture_rate;
    return fitted;
}

// Greedy in the order of intended: onsets 0.95 and 1.02 s for 1.0 s take 0.95 (-50 ms), since it
// is first and later than -0.1 s.
LoopOffsets loop_match(const std::vector<double>& intended, const std::vector<double>& onsets, double late) {
    LoopOffsets o;
    o.played = intended.size();
    std::vector<bool> used(onsets.size());
    for (double t : intended)
        for (size_t i = 0; i < onsets.size(); ++i)
            if (!used[i] && onsets[i] - t > -0.1 && onsets[i] - t < late) {
                used[i] = true;
                o.ms.push_back((onsets[i] - t) * 1000.0);
                break;
            }
    // Onsets that no intended time claimed.
    o.unmatched = static_cast<size_t>(std::count(used.begin(), used.end(), false));
    return o;
}
