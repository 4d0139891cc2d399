#include "replay/replay_audio.h"

#include "replay/replay_audio_loop.h"
#include "replay/replay_audio_schedule.h"

#include "base/mul_div.h"
#include "base/unique_handle.h"

#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <wrl/client.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

constexpr REFERENCE_TIME buffer_duration = 400000; // 40 ms of buffer: the lead the stream is written with
constexpr DWORD wake_timeout_ms = 20;              // a wake even when the engine's event does not come
constexpr int64_t tail_seconds = 2;                // the playback ends at the latest this long after the end

// One playback at a time. Set by replay_audio_start before the thread starts and read by the playback
// thread; `setup_ok` is written by the thread before it sets `ready`.
struct Playback {
    const float* pcm = nullptr;
    int64_t frames = 0;
    uint32_t rate = 0;
    uint32_t channels = 0;
    int64_t start_counter = 0;
    int64_t counter_frequency = 0;
    int64_t deadline = 0; // counter at which the thread ends at the latest: tail_seconds after the end
    UniqueHandle ready;   // set by the thread once the stream plays or could not be set up
    UniqueHandle quit;    // set by replay_audio_stop when the thread is past its own deadline
    UniqueHandle thread;
    bool compensate = false; // measure the loop first (replay_audio_set_loop_compensation)
    std::atomic<bool> setup_ok{false};
};
Playback playback;
// Written by the playback thread as it ends; read by anyone.
std::atomic<double> last_offset_ms{std::nan("")};
std::atomic<double> last_loop_ms{std::nan("")};
bool compensate_next = false; // set by replay_audio_set_loop_compensation, taken by replay_audio_start

// One stretch of PCM played on the stream: the replay's input, or the clicks that measure the loop.
struct Input {
    const float* pcm;
    int64_t frames;
    int64_t deadline; // counter at which the stretch ends even when the clock says it has not been heard
};

void trace_failure(const char* call, HRESULT hr) {
    fprintf(stderr, "replay.audio_failed call=%s hr=0x%08lX\n", call, static_cast<unsigned long>(hr));
}

int64_t counter_now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// The stream and what the thread needs of it; every reference is released when it goes.
struct Stream {
    ComPtr<IAudioClient> client;
    ComPtr<IAudioRenderClient> render;
    ComPtr<IAudioClock> clock;
    UINT64 clock_frequency = 0;
    UINT32 buffer_frames = 0;
    UniqueHandle event;
};

// Opens a shared-mode stream in the input's format on the default playback endpoint, fills its buffer
// with silence and starts it.
bool open_stream(const Playback& p, Stream& s) {
    ComPtr<IMMDeviceEnumerator> enumerator;
    HRESULT hr =
        CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, IID_PPV_ARGS(&enumerator));
    if (FAILED(hr)) return trace_failure("CoCreateInstance", hr), false;
    ComPtr<IMMDevice> device;
    hr = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device);
    if (FAILED(hr)) return trace_failure("GetDefaultAudioEndpoint", hr), false;
    hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                          reinterpret_cast<void**>(s.client.GetAddressOf()));
    if (FAILED(hr)) return trace_failure("Activate", hr), false;
    const auto block = static_cast<WORD>(p.channels * sizeof(float));
    WAVEFORMATEX format{
        WAVE_FORMAT_IEEE_FLOAT, static_cast<WORD>(p.channels), p.rate, p.rate * block, block, 32, 0};
    hr = s.client->Initialize(AUDCLNT_SHAREMODE_SHARED,
                              AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                                  AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY,
                              buffer_duration, 0, &format, nullptr);
    if (FAILED(hr)) return trace_failure("Initialize", hr), false;
    if (FAILED(hr = s.client->GetBufferSize(&s.buffer_frames)))
        return trace_failure("GetBufferSize", hr), false;
    if (FAILED(hr = s.client->GetService(IID_PPV_ARGS(&s.render))))
        return trace_failure("GetService", hr), false;
    if (FAILED(hr = s.client->GetService(IID_PPV_ARGS(&s.clock))))
        return trace_failure("GetService", hr), false;
    if (FAILED(hr = s.clock->GetFrequency(&s.clock_frequency)) || s.clock_frequency == 0)
        return trace_failure("GetFrequency", FAILED(hr) ? hr : E_UNEXPECTED), false;
    s.event.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!s.event) return trace_failure("CreateEventW", HRESULT_FROM_WIN32(GetLastError())), false;
    if (FAILED(hr = s.client->SetEventHandle(s.event.get())))
        return trace_failure("SetEventHandle", hr), false;
    BYTE* data = nullptr;
    if (FAILED(hr = s.render->GetBuffer(s.buffer_frames, &data)))
        return trace_failure("GetBuffer", hr), false;
    if (FAILED(hr = s.render->ReleaseBuffer(s.buffer_frames, AUDCLNT_BUFFERFLAGS_SILENT)))
        return trace_failure("ReleaseBuffer", hr), false;
    if (FAILED(hr = s.client->Start())) return trace_failure("Start", hr), false;
    return true;
}

// Writes `count` stream frames carrying input frames from `first` on (silence outside the input).
bool write_chunk(const Playback& p, const Input& in, Stream& s, int64_t first, UINT32 count) {
    BYTE* data = nullptr;
    HRESULT hr = s.render->GetBuffer(count, &data);
    if (FAILED(hr)) return trace_failure("GetBuffer", hr), false;
    const int64_t begin = std::clamp<int64_t>(first, 0, in.frames);
    const int64_t end = std::clamp<int64_t>(first + count, 0, in.frames);
    DWORD flags = AUDCLNT_BUFFERFLAGS_SILENT;
    if (end > begin) {
        flags = 0;
        const size_t block = p.channels * sizeof(float);
        auto* out = data;
        memset(out, 0, static_cast<size_t>(begin - first) * block);
        memcpy(out + (begin - first) * block, in.pcm + begin * p.channels,
               static_cast<size_t>(end - begin) * block);
        memset(out + (end - first) * block, 0, static_cast<size_t>(first + count - end) * block);
    }
    if (FAILED(hr = s.render->ReleaseBuffer(count, flags))) return trace_failure("ReleaseBuffer", hr), false;
    return true;
}

// Plays `in` from the stream frame `written` on: one clock reading and one chunk per wake until the
// stretch has been heard or its deadline passes (true), or quit is set or the stream fails (false). With
// a capture, takes its packets on every wake (into `captured` when given).
bool play_input(const Playback& p, Stream& s, const Input& in, int64_t& written,
                ReplayAudioSchedule& schedule, LoopCaptureStream* capture, LoopCapture* captured) {
    const HANDLE waits[] = {p.quit.get(), s.event.get()};
    for (;;) {
        const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, wake_timeout_ms);
        if (woke == WAIT_OBJECT_0) return false;
        if (woke == WAIT_FAILED)
            return trace_failure("WaitForMultipleObjects", HRESULT_FROM_WIN32(GetLastError())), false;
        if (capture) capture->drain(captured);
        UINT64 position = 0, position_time = 0;
        HRESULT hr = s.clock->GetPosition(&position, &position_time);
        if (FAILED(hr)) return trace_failure("GetPosition", hr), false;
        // Position in clock units, its time in 100 ns: both to frames and counter ticks.
        const auto frame = static_cast<uint64_t>(
            mul_div_i64(static_cast<int64_t>(position), p.rate, static_cast<int64_t>(s.clock_frequency)));
        schedule.observe(frame,
                         mul_div_i64(static_cast<int64_t>(position_time), p.counter_frequency, 10000000));
        if (schedule.finished(frame)) return true;
        if (counter_now() > in.deadline) {
            fprintf(stderr, "replay.audio_deadline position=%llu\n", static_cast<unsigned long long>(frame));
            return true;
        }
        UINT32 padding = 0;
        if (FAILED(hr = s.client->GetCurrentPadding(&padding)))
            return trace_failure("GetCurrentPadding", hr), false;
        const UINT32 space = s.buffer_frames - std::min(padding, s.buffer_frames);
        if (space == 0) continue;
        if (!write_chunk(p, in, s, schedule.next_chunk(written, space), space)) return false;
        written += space;
    }
}

// Measures the loop from this stream to the default capture device: 8 clicks 200 ms apart from 1 s
// after the stream started, found in `capture`. The median offset in ms, or NaN when fewer than 6 were
// heard or the playback ended.
double measure_loop(const Playback& p, Stream& s, LoopCaptureStream& capture, int64_t& written) {
    const int64_t frequency = p.counter_frequency;
    std::vector<double> times;
    for (int i = 0; i < 8; ++i)
        times.push_back(0.6 + 0.2 * i);
    const std::vector<float> pcm = loop_clicks_pcm(2.4, times, p.rate, p.channels);
    const int64_t start = counter_now() + frequency * 4 / 10;
    const Input clicks{pcm.data(), static_cast<int64_t>(pcm.size() / p.channels), start + 4 * frequency};
    ReplayAudioSchedule schedule(p.rate, frequency, start, clicks.frames);
    LoopCapture captured;
    if (!play_input(p, s, clicks, written, schedule, &capture, &captured)) return std::nan("");
    capture.drain(&captured);
    std::vector<double> intended;
    for (double t : times)
        intended.push_back(static_cast<double>(start) / frequency + t);
    const LoopOffsets heard = loop_match(intended, loop_onsets(captured));
    fprintf(stderr, "replay.audio_loop median_ms=%.2f spread_ms=%.2f heard=%zu/%zu\n", heard.median(),
            heard.spread(), heard.ms.size(), heard.played);
    if (heard.ms.size() < 6) return std::nan("");
    if (counter_now() > p.start_counter)
        fprintf(stderr, "replay.audio_loop_late: the measurement ended after the input's start\n");
    return heard.median();
}

// The whole run on the thread: the loop measured first when asked, then the input, then the stream
// stopped and the figures published.
void play(const Playback& p, Stream& s, LoopCaptureStream* capture) {
    int64_t written = s.buffer_frames; // the silence open_stream queued
    double lead_ms = 0;
    if (capture) {
        const double loop_ms = measure_loop(p, s, *capture, written);
        last_loop_ms.store(loop_ms);
        if (std::isnan(loop_ms) || std::fabs(loop_ms) > 1000)
            fprintf(stderr, "replay.audio_loop_unmeasured: playing uncompensated\n");
        else
            lead_ms = loop_ms;
    }
    const Input input{p.pcm, p.frames, p.deadline};
    ReplayAudioSchedule schedule(p.rate, p.counter_frequency,
                                 p.start_counter - std::llround(lead_ms * p.counter_frequency / 1000),
                                 p.frames);
    // The capture stays open, drained, to the end: closing it takes long enough under Wine for this stream
    // to run dry, which shifts its latency.
    (void)play_input(p, s, input, written, schedule, capture, nullptr); // either way the playback ends
    const HRESULT hr = s.client->Stop();
    if (FAILED(hr)) trace_failure("Stop", hr);
    if (capture) capture->close();
    last_offset_ms.store(schedule.mean_offset_ms());
    fprintf(stderr,
            "replay.audio_done offset_ms=%.3f max_offset_ms=%.3f skipped_at_start=%lld corrected_frames=%lld "
            "jumps=%lld\n",
            schedule.mean_offset_ms(), schedule.max_offset_ms(),
            static_cast<long long>(schedule.skipped_at_start()),
            static_cast<long long>(schedule.corrected_frames()), static_cast<long long>(schedule.jumps()));
}

// Sets `ready` once the stream plays (or could not be set up); COM stays initialised for the thread's
// life. With compensation the capture is opened first: its first packets take seconds under Wine, and
// the playback stream must not wait for them.
DWORD WINAPI playback_thread(void*) noexcept {
    Playback& p = playback;
    const HRESULT co = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(co)) {
        trace_failure("CoInitializeEx", co);
        SetEvent(p.ready.get());
        return 1;
    }
    {
        LoopCaptureStream capture;
        const bool measure = p.compensate && capture.open();
        if (p.compensate && !measure) fprintf(stderr, "replay.audio_loop_unmeasured reason=no_capture\n");
        Stream stream;
        const bool ok = open_stream(p, stream);
        p.setup_ok.store(ok);
        SetEvent(p.ready.get());
        if (ok) play(p, stream, measure ? &capture : nullptr);
    } // every reference released before COM goes
    CoUninitialize();
    return 0;
}

} // namespace

bool replay_audio_start(const float* pcm, size_t frames, uint32_t rate, uint32_t channels,
                        int64_t start_qpc) {
    Playback& p = playback;
    if (p.thread) {
        fprintf(stderr, "replay.audio_failed reason=already_playing\n");
        return false;
    }
    if (!pcm || frames == 0 || rate == 0 || (channels != 1 && channels != 2)) {
        fprintf(stderr, "replay.audio_failed reason=bad_input frames=%zu rate=%u channels=%u\n", frames, rate,
                channels);
        return false;
    }
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    p.pcm = pcm;
    p.frames = static_cast<int64_t>(frames);
    p.rate = rate;
    p.channels = channels;
    p.start_counter = start_qpc;
    p.counter_frequency = frequency.QuadPart;
    p.deadline = std::max(start_qpc, counter_now()) + mul_div_i64(p.frames, p.counter_frequency, rate) +
                 tail_seconds * p.counter_frequency;
    p.compensate = std::exchange(compensate_next, false);
    p.setup_ok.store(false);
    last_offset_ms.store(std::nan(""));
    last_loop_ms.store(std::nan(""));
    p.ready.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    p.quit.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!p.ready || !p.quit) {
        trace_failure("CreateEventW", HRESULT_FROM_WIN32(GetLastError()));
        p.ready.reset();
        p.quit.reset();
        return false;
    }
    p.thread.reset(CreateThread(nullptr, 0, playback_thread, nullptr, 0, nullptr));
    if (!p.thread) {
        trace_failure("CreateThread", HRESULT_FROM_WIN32(GetLastError()));
        p.ready.reset();
        p.quit.reset();
        return false;
    }
    // The thread sets `ready` on every path of its set-up, which ends within the engine's calls.
    WaitForSingleObject(p.ready.get(), INFINITE);
    if (p.setup_ok.load()) return true;
    replay_audio_stop();
    return false;
}

void replay_audio_stop() {
    Playback& p = playback;
    if (!p.thread) return;
    // The thread ends by itself at its deadline (2 s after the last frame's time) and never waits more
    // than wake_timeout_ms at a time, so this wait is bounded; quit is the fallback should it overrun.
    const int64_t left = p.deadline + p.counter_frequency - counter_now();
    const DWORD bound =
        static_cast<DWORD>(std::max<int64_t>(0, mul_div_i64(left, 1000, p.counter_frequency)));
    if (WaitForSingleObject(p.thread.get(), bound) != WAIT_OBJECT_0) {
        SetEvent(p.quit.get());
        WaitForSingleObject(p.thread.get(), INFINITE);
    }
    p.thread.reset();
    p.ready.reset();
    p.quit.reset();
    p.pcm = nullptr;
}

double replay_audio_offset_ms() {
    return last_offset_ms.load();
}

void replay_audio_set_loop_compensation(bool on) {
    compensate_next = on;
}

double replay_audio_loop_ms() {
    return last_loop_ms.load();
}
