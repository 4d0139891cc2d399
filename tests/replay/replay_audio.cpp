#include "replay/replay_audio.h"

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
    std::atomic<bool> setup_ok{false};
};
Playback playback;
// Written by the playback thread as it ends; read by anyone.
std::atomic<double> last_offset_ms{std::nan("")};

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
                              getenv("RA_BUFFER_MS") ? atoi(getenv("RA_BUFFER_MS")) * 10000 : buffer_duration,
                              0, &format, nullptr);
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
bool write_chunk(const Playback& p, Stream& s, int64_t first, UINT32 count) {
    BYTE* data = nullptr;
    HRESULT hr = s.render->GetBuffer(count, &data);
    if (FAILED(hr)) return trace_failure("GetBuffer", hr), false;
    const int64_t begin = std::clamp<int64_t>(first, 0, p.frames);
    const int64_t end = std::clamp<int64_t>(first + count, 0, p.frames);
    DWORD flags = AUDCLNT_BUFFERFLAGS_SILENT;
    if (end > begin) {
        flags = 0;
        const size_t block = p.channels * sizeof(float);
        auto* out = data;
        memset(out, 0, static_cast<size_t>(begin - first) * block);
        memcpy(out + (begin - first) * block, p.pcm + begin * p.channels,
               static_cast<size_t>(end - begin) * block);
        memset(out + (end - first) * block, 0, static_cast<size_t>(first + count - end) * block);
    }
    if (FAILED(hr = s.render->ReleaseBuffer(count, flags))) return trace_failure("ReleaseBuffer", hr), false;
    return true;
}

// The playback loop: one clock reading and one chunk per wake until the input has been heard, quit is
// set, the stream fails or the deadline passes.
void play(const Playback& p, Stream& s) {
    ReplayAudioSchedule schedule(p.rate, p.counter_frequency, p.start_counter, p.frames);
    int64_t written = s.buffer_frames; // the silence open_stream queued
    const HANDLE waits[] = {p.quit.get(), s.event.get()};
    for (;;) {
        const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, wake_timeout_ms);
        if (woke == WAIT_OBJECT_0) break;
        if (woke == WAIT_FAILED) {
            trace_failure("WaitForMultipleObjects", HRESULT_FROM_WIN32(GetLastError()));
            break;
        }
        UINT64 position = 0, position_time = 0;
        HRESULT hr = s.clock->GetPosition(&position, &position_time);
        if (FAILED(hr)) {
            trace_failure("GetPosition", hr);
            break;
        }
        // Position in clock units, its time in 100 ns: both to frames and counter ticks.
        const auto frame = static_cast<uint64_t>(
            mul_div_i64(static_cast<int64_t>(position), p.rate, static_cast<int64_t>(s.clock_frequency)));
        schedule.observe(frame,
                         mul_div_i64(static_cast<int64_t>(position_time), p.counter_frequency, 10000000));
        if (getenv("RA_DEBUG"))
            fprintf(stderr, "DBG pos=%llu t=%lld now=%lld written=%lld\n", (unsigned long long)frame,
                    (long long)position_time, (long long)counter_now(), (long long)written);
        if (schedule.finished(frame)) break;
        if (counter_now() > p.deadline) {
            fprintf(stderr, "replay.audio_deadline position=%llu\n", static_cast<unsigned long long>(frame));
            break;
        }
        UINT32 padding = 0;
        if (FAILED(hr = s.client->GetCurrentPadding(&padding))) {
            trace_failure("GetCurrentPadding", hr);
            break;
        }
        const UINT32 space = s.buffer_frames - std::min(padding, s.buffer_frames);
        if (space == 0) continue;
        if (!write_chunk(p, s, schedule.next_chunk(written, space), space)) break;
        written += space;
    }
    const HRESULT hr = s.client->Stop();
    if (FAILED(hr)) trace_failure("Stop", hr);
    last_offset_ms.store(schedule.mean_offset_ms());
    fprintf(stderr,
            "replay.audio_done offset_ms=%.3f max_offset_ms=%.3f skipped_at_start=%lld corrected_frames=%lld "
            "jumps=%lld\n",
            schedule.mean_offset_ms(), schedule.max_offset_ms(),
            static_cast<long long>(schedule.skipped_at_start()),
            static_cast<long long>(schedule.corrected_frames()), static_cast<long long>(schedule.jumps()));
}

// Sets `ready` once the stream plays (or could not be set up); COM stays initialised for the thread's life.
DWORD WINAPI playback_thread(void*) noexcept {
    Playback& p = playback;
    const HRESULT co = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(co)) {
        trace_failure("CoInitializeEx", co);
        SetEvent(p.ready.get());
        return 1;
    }
    {
        Stream stream;
        const bool ok = open_stream(p, stream);
        p.setup_ok.store(ok);
        SetEvent(p.ready.get());
        if (ok) play(p, stream);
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
    p.setup_ok.store(false);
    last_offset_ms.store(std::nan(""));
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
