// What every capture client shares: formats, the ring and the capture thread, and the stop.
#include "audio/audio.h"
#include "audio/capture_format.h"
#include "audio/ring_mapping.h"

#include "core/app.h"
#include "core/trace.h"

#include "base/mul_div.h"

#include <avrt.h>

#include <cstring>
#include <new>

AudioCapture system_capture, mic_capture, fallback_capture;

namespace {
thread_local AudioFailure last_failure{nullptr, S_OK};
} // namespace

AudioFailure last_audio_failure() {
    return last_failure;
}

void note_audio_failure(const wchar_t* call, HRESULT hr) {
    last_failure = {call, hr};
}

namespace {
// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT as MinGW's ksmedia.h declares it (whose definition needs a GUID library
// that MinGW does not ship).
constexpr GUID subtype_ieee_float = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
} // namespace

TaskFormat allocate_float_format() {
    TaskFormat format(static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE))));
    if (!format) return format;
    auto* f = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(format.get());
    memset(f, 0, sizeof *f);
    f->Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    f->Format.nChannels = 2;
    f->Format.nSamplesPerSec = 48000;
    f->Format.nAvgBytesPerSec = 384000;
    f->Format.nBlockAlign = 8;
    f->Format.wBitsPerSample = 32;
    f->Format.cbSize = 22;
    f->Samples.wValidBitsPerSample = 32;
    f->dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    f->SubFormat = subtype_ieee_float;
    return format;
}

TaskFormat copy_format(const WAVEFORMATEX& format) {
    const size_t bytes = sizeof(WAVEFORMATEX) + format.cbSize;
    TaskFormat copy(static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(bytes)));
    if (copy) memcpy(copy.get(), &format, bytes);
    return copy;
}

SampleFormat sample_format_from(const WAVEFORMATEX& format) {
    SampleFormat s{format.wFormatTag,  format.nChannels,      format.nSamplesPerSec, format.nAvgBytesPerSec,
                   format.nBlockAlign, format.wBitsPerSample, format.cbSize,         {}};
    if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && format.cbSize >= 22)
        memcpy(s.sub_format, &reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format).SubFormat, 16);
    return s;
}

float sample_magnitude(const WAVEFORMATEX* format, const void* sample) {
    return format ? sample_magnitude(sample_format_from(*format), sample) : 0.0f;
}

namespace {

using Microsoft::WRL::ComPtr;

constexpr DWORD capture_wait_ms = 500; // a device lost without a last event is found within this
constexpr DWORD lost_wait_ms = 100;    // while lost: how often the silence moves on
// While lost: how often the device is tried again; after the first ten seconds less often, so that a
// device that stays away does not fill the trace with the failed attempts.
constexpr int64_t reopen_every_ms = 1000, reopen_later_every_ms = 5000;
constexpr int reopen_quick_attempts = 10;

const wchar_t* source_name(const AudioCapture& capture) {
    return capture.reopen_as == ReopenAs::microphone       ? L"microphone"
           : capture.reopen_as == ReopenAs::default_render ? L"system"
                                                           : L"application";
}

uint64_t now_100ns(int64_t frequency) {
    return static_cast<uint64_t>(mul_div_i64(performance_counter(), 10000000, frequency));
}

// Stores every packet the engine has ready, on the continued time line. Returns the failing call's
// result, or S_OK when the engine has nothing more.
HRESULT drain_packets(AudioCapture& capture, IAudioCaptureClient* source, CaptureTimeline& line) {
    const uint32_t rate = capture.sample_format.samples_per_sec;
    if (audio_platform.capture_fault) {
        const HRESULT fault = audio_platform.capture_fault(capture);
        if (FAILED(fault)) return fault;
    }
    for (;;) {
        BYTE* data = nullptr;
        UINT32 frames = 0;
        DWORD flags = 0;
        UINT64 device_position = 0, qpc_position = 0;
        const HRESULT hr = source->GetBuffer(&data, &frames, &flags, &device_position, &qpc_position);
        if (FAILED(hr)) return hr;
        if (frames == 0) return S_OK;
        // The first packet's arrival times counted frames when the engine's time is not used.
        if (capture.first_arrival.load(std::memory_order_relaxed) == 0)
            capture.first_arrival.store(performance_counter(), std::memory_order_relaxed);
        const TimelinePacket at = timeline_packet(line, device_position, qpc_position, frames, rate);
        if (at.silence_frames > 0) { // the rest of a lost device's gap, up to this packet
            ring_write_packet(capture, static_cast<uint32_t>(at.silence_frames), at.silence_position,
                              at.silence_qpc, nullptr);
            capture.device_gap_frames.fetch_add(at.silence_frames);
        }
        const bool silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0 || !data;
        ring_write_packet(capture, frames, at.position, qpc_position, silent ? nullptr : data);
        if (!silent) ring_note_peak(capture, data, frames);
        (void)source->ReleaseBuffer(frames); // a failure shows in the next GetBuffer
    }
}

// Takes the record's streams out under its lock; the caller stops and releases them.
OpenedClient take_streams(AudioCapture& capture) {
    // Swapped, not move-assigned: MinGW's ComPtr move assignment copies and leaves the source holding.
    OpenedClient taken;
    AcquireSRWLockExclusive(&capture.streams_lock);
    taken.player.Swap(capture.silence_player);
    taken.client.Swap(capture.client);
    taken.capture_client.Swap(capture.capture_client);
    ReleaseSRWLockExclusive(&capture.streams_lock);
    return taken;
}

// Stops and releases streams no one else holds. A failed client answers Stop with its error; the
// silence player of a lost device may still run. Releasing the client ends its event registration, and
// releasing the capture client with it leaves nothing taken from the failed stream (as the platform
// asks before a stream is opened again).
void close_streams(OpenedClient& streams) {
    if (streams.client) (void)streams.client->Stop();
    if (streams.player) (void)streams.player->Stop();
    streams = {};
}

// A new, started client for a lost source, on the record's event; false (traced) when none opens yet.
bool reopen_source(AudioCapture& capture, OpenedClient& opened) {
    bool ok = false;
    if (capture.reopen_as == ReopenAs::default_render) {
        ok = open_loopback_client(*capture.format, opened);
    } else if (capture.reopen_as == ReopenAs::microphone) {
        ok = !capture.device_id.empty() &&
             open_microphone_client(capture.device_id.c_str(), *capture.format, opened);
        if (!ok) ok = open_microphone_client(nullptr, *capture.format, opened);
    } else if (capture.reopen_as == ReopenAs::application) {
        ok = open_application_client(capture.process_id, *capture.format, opened);
    }
    if (!ok) return false;
    HRESULT hr = opened.client->SetEventHandle(capture.event.get());
    if (SUCCEEDED(hr)) hr = opened.client->Start();
    if (FAILED(hr)) {
        trace_eventf(L"audio.reopen_failed source=%ls call=Start hr=0x%08lX", source_name(capture),
                     static_cast<unsigned long>(hr));
        close_streams(opened);
        return false;
    }
    return true;
}

// Puts reopened streams into the record, unless the stop has stopped its streams meanwhile (the caller
// then closes them).
bool install_streams(AudioCapture& capture, OpenedClient& opened) {
    AcquireSRWLockExclusive(&capture.streams_lock);
    const bool stopped = capture.streams_stopped;
    if (!stopped) { // the record's are null while the stream is lost
        capture.silence_player.Swap(opened.player);
        capture.client.Swap(opened.client);
        capture.capture_client.Swap(opened.capture_client);
    }
    ReleaseSRWLockExclusive(&capture.streams_lock);
    return !stopped;
}

// Wakes a whole-system capture thread when the default playback device changes (for the console role,
// the one the loopback opens), so it moves to the new device. Called on a platform thread, perhaps while
// or after the capture thread unregisters it: it touches only its own members (a flag and its own
// handle to the thread's event), which live as long as any reference to it.
class DefaultRenderWatcher final : public IMMNotificationClient {
  public:
    explicit DefaultRenderWatcher(HANDLE wake) : wake_(wake) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        if (!object) return E_POINTER;
        if (riid != __uuidof(IUnknown) && riid != __uuidof(IMMNotificationClient)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IMMNotificationClient*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return refs_.fetch_add(1) + 1; }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG left = refs_.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) noexcept override {
        if (flow == eRender && role == eConsole) {
            changed_.store(true);
            SetEvent(wake_.get());
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) noexcept override {
        return S_OK;
    }

    // The capture thread: whether the default changed since the last call.
    bool take_change() { return changed_.exchange(false); }

  private:
    ~DefaultRenderWatcher() = default; // only Release deletes
    std::atomic<ULONG> refs_{1};
    std::atomic<bool> changed_{false};
    UniqueHandle wake_; // a duplicate of the record's event: signalling it never reaches a closed handle
};

// The watcher of the default playback device, registered for the life of one capture thread.
struct WatchedDefault {
    ComPtr<IMMDeviceEnumerator> enumerator;
    ComPtr<DefaultRenderWatcher> watcher; // registered exactly when non-null

    bool watch(AudioCapture& capture) {
        HANDLE wake = nullptr;
        HRESULT hr = S_OK;
        if (!DuplicateHandle(GetCurrentProcess(), capture.event.get(), GetCurrentProcess(), &wake,
                             EVENT_MODIFY_STATE, FALSE, 0)) {
            trace_eventf(L"audio.default_watch_failed call=DuplicateHandle error=%lu", GetLastError());
            return false;
        }
        *watcher.GetAddressOf() = new (std::nothrow) DefaultRenderWatcher(wake);
        if (!watcher) CloseHandle(wake);
        hr = watcher ? audio_platform.create_enumerator(&enumerator) : E_OUTOFMEMORY;
        if (SUCCEEDED(hr) && enumerator) hr = enumerator->RegisterEndpointNotificationCallback(watcher.Get());
        if (SUCCEEDED(hr) && enumerator) return true;
        trace_eventf(L"audio.default_watch_failed call=RegisterEndpointNotificationCallback hr=0x%08lX",
                     static_cast<unsigned long>(FAILED(hr) ? hr : E_POINTER));
        watcher.Reset();
        enumerator.Reset();
        return false;
    }
    bool take_change() { return watcher && watcher->take_change(); }
    void end() {
        if (watcher) (void)enumerator->UnregisterEndpointNotificationCallback(watcher.Get());
        watcher.Reset(); // a notification still on its way holds its own reference
        enumerator.Reset();
    }
    ~WatchedDefault() { end(); }
};

// The capture thread: copies every packet the engine delivers into the ring. Wakes on the engine's event
// (or the stop's), and at least every half second to notice a stream lost without a last event; takes no
// lock and allocates nothing while the stream works. A lost stream is released and reopened here, by
// this thread, which swaps the record's streams under their lock.
DWORD WINAPI capture_thread(void* parameter) noexcept {
    AudioCapture& capture = *static_cast<AudioCapture*>(parameter);
    // The capture client is a COM object: this thread joins the multithreaded apartment to call it.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(com))
        trace_eventf(L"audio.com_failed call=CoInitializeEx hr=0x%08lX", static_cast<unsigned long>(com));
    DWORD task_index = 0;
    HANDLE task = AvSetMmThreadCharacteristicsW(L"Pro Audio", &task_index);
    if (!task)
        trace_eventf(L"audio.mmcss_failed call=AvSetMmThreadCharacteristicsW error=%lu", GetLastError());
    LARGE_INTEGER counter_frequency;
    QueryPerformanceFrequency(&counter_frequency); // never fails on Windows XP and later
    const int64_t frequency = counter_frequency.QuadPart;
    const uint32_t rate = capture.sample_format.samples_per_sec;
    const uint32_t align = capture.sample_format.block_align;
    // Silence goes in chunks of at most an eighth of the ring, so each one fits beside unread audio.
    const uint64_t max_silence = align ? capture.ring_size / 8 / align : 0;
    WatchedDefault watched; // ended below, before COM goes
    if (capture.reopen_as == ReopenAs::default_render) (void)watched.watch(capture); // traced when it fails
    // Only this thread changes the record's streams while it runs, so it reads them without the lock.
    IAudioCaptureClient* source = capture.capture_client.Get();
    CaptureTimeline line{};
    bool lost = false;
    uint64_t lost_at = 0;       // 100 ns
    int64_t last_try = 0;       // performance counter of the last reopen attempt
    int attempts = 0;           // reopen attempts since the loss
    uint64_t gap_start_pos = 0; // continued position where the gap began
    const auto lose_stream = [&] {
        OpenedClient failed = take_streams(capture);
        close_streams(failed); // before anything is opened again
        source = nullptr;
        lost = true;
        lost_at = now_100ns(frequency);
        last_try = 0;
        attempts = 0;
        gap_start_pos = line.next_position;
    };
    for (;;) {
        // Bounded: stop_audio_capture sets `stop` and then signals the event, so this wakes at once then.
        const DWORD woke = WaitForSingleObject(capture.event.get(), lost ? lost_wait_ms : capture_wait_ms);
        if ((woke != WAIT_OBJECT_0 && woke != WAIT_TIMEOUT) || capture.stop.load()) break;
        if (lost) {
            // The time line goes on in silence, so the audio after the reopen stays in sync.
            for (;;) {
                const TimelineSilence gap = timeline_silence(line, now_100ns(frequency), rate, max_silence);
                if (gap.frames == 0) break;
                ring_write_packet(capture, static_cast<uint32_t>(gap.frames), gap.position, gap.qpc, nullptr);
                capture.device_gap_frames.fetch_add(gap.frames);
            }
            const int64_t now = performance_counter();
            const int64_t every = attempts < reopen_quick_attempts ? reopen_every_ms : reopen_later_every_ms;
            if (now - last_try < every * frequency / 1000) continue;
            last_try = now;
            ++attempts;
            (void)watched.take_change(); // the reopen takes the default as it is now
            OpenedClient opened;
            if (!reopen_source(capture, opened)) continue;
            if (capture.stop.load() || !install_streams(capture, opened)) { // stopped meanwhile
                close_streams(opened);
                continue;
            }
            source = capture.capture_client.Get();
            line.rebase = true;
            lost = false;
            const uint64_t gap_ms = (now_100ns(frequency) - lost_at) / 10000;
            trace_eventf(L"audio.device_reopened source=%ls gap_ms=%llu silence_frames=%llu",
                         source_name(capture), static_cast<unsigned long long>(gap_ms),
                         static_cast<unsigned long long>(line.next_position - gap_start_pos));
        }
        if (watched.take_change()) {
            // The old device still works; what plays goes to the new one from now on.
            (void)drain_packets(capture, source, line);
            lose_stream();
            capture.device_lost_count.fetch_add(1);
            trace_event(L"audio.default_render_changed");
            continue;
        }
        const HRESULT hr = drain_packets(capture, source, line);
        if (FAILED(hr)) {
            // Whatever failed, the stream is given up and opened again: a client that answered
            // AUDCLNT_E_DEVICE_INVALIDATED, AUDCLNT_E_SERVICE_NOT_RUNNING or
            // AUDCLNT_E_RESOURCES_INVALIDATED answers so to every later call.
            const bool device = hr == AUDCLNT_E_DEVICE_INVALIDATED;
            (device ? capture.device_lost_count : capture.stream_fault_count).fetch_add(1);
            trace_eventf(device ? L"audio.device_lost source=%ls hr=0x%08lX"
                                : L"audio.stream_failed source=%ls hr=0x%08lX",
                         source_name(capture), static_cast<unsigned long>(hr));
            lose_stream();
        }
    }
    watched.end();
    if (task) AvRevertMmThreadCharacteristics(task);
    if (SUCCEEDED(com)) CoUninitialize();
    return 0;
}

void signal_capture_thread(AudioCapture& capture) {
    if (!capture.thread) return;
    capture.stop.store(true);
    SetEvent(capture.event.get());
}

// Ends the thread of a record whose start went wrong or that is being stopped; false when it has not
// ended within `wait_ms`.
bool end_capture_thread(AudioCapture& capture, DWORD wait_ms) {
    if (!capture.thread) return true;
    signal_capture_thread(capture);
    if (WaitForSingleObject(capture.thread.get(), wait_ms) != WAIT_OBJECT_0) {
        trace_eventf(L"audio.capture_thread_late source=%ls wait_ms=%lu", source_name(capture), wait_ms);
        return false;
    }
    capture.thread.reset();
    return true;
}

void release_capture(AudioCapture& capture, DWORD wait_ms) {
    capture.open.store(false);
    if (!end_capture_thread(capture, wait_ms))
        return; // everything stays for the thread: claim_capture_record
    capture.event.reset();
    unmap_mirrored_ring(capture.ring, capture.ring_size);
    capture.ring = nullptr;
    capture.ring_size = 0;
    ring_reset(capture);
    CoTaskMemFree(capture.format);
    capture.format = nullptr;
    capture.silence_player.Reset();
    capture.capture_client.Reset();
    capture.client.Reset();
    capture.streams_stopped = false;
    capture.sample_format = {};
    capture.start_counter = 0;
    capture.counter_frequency = 0;
    capture.base_position = 0;
    capture.base_time = 0;
    capture.use_qpc_time = false;
    capture.first_packet = false;
    capture.reopen_as = ReopenAs::nothing;
    capture.device_id.clear();
    capture.process_id = 0;
    capture.stop.store(false);
}

} // namespace

bool claim_capture_record(AudioCapture& capture) {
    if (!capture.thread) return true;
    if (WaitForSingleObject(capture.thread.get(), 0) != WAIT_OBJECT_0) {
        trace_eventf(L"audio.capture_thread_busy source=%ls", source_name(capture));
        note_audio_failure(L"WaitForSingleObject", HRESULT_FROM_WIN32(WAIT_TIMEOUT));
        return false;
    }
    stop_audio_capture(capture);
    return true;
}

bool start_capture_thread(AudioCapture& capture) {
    if (!capture.client || !capture.format || capture.thread) return false;
    const auto fail = [&capture](const wchar_t* call, DWORD error) {
        trace_eventf(L"audio.capture_start_failed call=%ls error=0x%08lX", call, error);
        // SetEventHandle and Start give an HRESULT, the others a system error code.
        note_audio_failure(call, static_cast<HRESULT>(error) < 0 ? static_cast<HRESULT>(error)
                                                                 : HRESULT_FROM_WIN32(error));
        if (capture.silence_player) (void)capture.silence_player->Stop(); // result irrelevant: released next
        stop_audio_capture(capture);
        return false;
    };
    capture.sample_format = sample_format_from(*capture.format);
    capture.ring_size = ring_size_for(capture.format->nAvgBytesPerSec);
    capture.ring = map_mirrored_ring(capture.ring_size, audio_platform.allow_placeholder_rings, nullptr);
    if (!capture.ring) return fail(L"map_mirrored_ring", GetLastError());
    ring_reset(capture);
    capture.device_lost_count.store(0);
    capture.stream_fault_count.store(0);
    capture.device_gap_frames.store(0);
    capture.streams_stopped = false;
    capture.stop.store(false);
    capture.event.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!capture.event) return fail(L"CreateEventW", GetLastError());
    // Set up before the thread runs: from then on only the thread changes the streams.
    HRESULT hr = capture.client->SetEventHandle(capture.event.get());
    if (FAILED(hr)) return fail(L"SetEventHandle", static_cast<DWORD>(hr));
    hr = capture.client->Start();
    if (FAILED(hr)) return fail(L"Start", static_cast<DWORD>(hr));
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    capture.start_counter = counter.QuadPart;
    capture.counter_frequency = frequency.QuadPart;
    capture.thread.reset(CreateThread(nullptr, 0, capture_thread, &capture, 0, nullptr));
    if (!capture.thread) {
        const DWORD error = GetLastError();
        (void)capture.client->Stop();
        return fail(L"CreateThread", error);
    }
    capture.open.store(true);
    return true;
}

void stop_capture_streams(AudioCapture& capture) {
    AcquireSRWLockExclusive(&capture.streams_lock);
    capture.streams_stopped = true;
    if (capture.silence_player) (void)capture.silence_player->Stop();
    if (capture.client) (void)capture.client->Stop();
    ReleaseSRWLockExclusive(&capture.streams_lock);
}

void stop_audio_capture(AudioCapture& capture) {
    release_capture(capture, capture_thread_stop_ms);
}

void stop_audio_captures(std::initializer_list<AudioCapture*> records, DWORD wait_ms) {
    for (AudioCapture* c : records) // all threads end side by side, within one wait
        if (c->open) signal_capture_thread(*c);
    const ULONGLONG deadline = GetTickCount64() + wait_ms;
    for (AudioCapture* c : records) {
        if (!c->open) continue;
        const ULONGLONG now = GetTickCount64();
        release_capture(*c, now < deadline ? static_cast<DWORD>(deadline - now) : 0);
    }
}
