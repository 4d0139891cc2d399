/*
 * Stands in for the system's audio device. replay_system_audio_install swaps
 * audio_platform.create_enumerator for one whose default render endpoint is SystemDevice; other
 * calls pass through to the saved system enumerator. Each IAudioClient activated on that device is
 * a fresh LoopbackClient. A loopback client runs a thread that, after each 10-ms period has passed
 * on the performance counter, queues a packet of silence or of the installed sound, then signals
 * the program's event. GetBuffer hands these packets out one at a time.
 * replay_system_audio_set_start places the sound's frame 0 on the counter, and two atomics count
 * delivered and sounding packets.
 */
#include "replay/replay_system_audio.h"

#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>
#include <wrl/client.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <vector>

#include "audio/audio.h"
#include "base/mul_div.h"
#include "core/app.h"
#include "support/counted.h"

using Microsoft::WRL::ComPtr;

namespace {

// 48000 / 100 = 480 frames a period; with 2 channels a packet holds 960 floats, or 3840 bytes.
constexpr uint32_t rate = 48000, channels = 2, period_frames = rate / 100; // 10-ms device periods

// install keeps only the pointer, so the caller's samples (interleaved stereo floats) must stay
// valid while any capture thread may read them.
const float* sound = nullptr; // the installed sound; read by the capture threads
size_t sound_frames = 0;
// 0 stands for "not set", so the capture threads deliver silence until
// replay_system_audio_set_start gives a nonzero value.
std::atomic<int64_t> sound_start{0}; // performance counter of frame 0; 0: not yet
std::atomic<uint64_t> packets_delivered{0}, packets_sounding{0};
// The system's own factory, saved by install; null while nothing is installed.
decltype(AudioPlatform::create_enumerator) system_create_enumerator = nullptr;

// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, which no import library here exports.
constexpr GUID float_subformat = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// Accepts only 48 kHz stereo 32-bit float. That is either the plain float tag, or the extensible
// tag with at least 22 extra bytes and the float subformat; null is refused.
bool is_device_format(const WAVEFORMATEX* f) {
    if (!f || f->nSamplesPerSec != rate || f->nChannels != channels || f->wBitsPerSample != 32) return false;
    if (f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return true;
    if (f->wFormatTag != WAVE_FORMAT_EXTENSIBLE || f->cbSize < 22) return false;
    return reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(f)->SubFormat == float_subformat;
}

// device_position is the stream frame of the packet's first sample, qpc_100ns that frame's counter
// time in 100-ns units, and silent stays true unless a sound frame was copied in.
struct Packet {
    std::vector<float> samples;
    uint64_t device_position, qpc_100ns;
    bool silent;
};

// One stream of the double's device: a playback stream (the silence player) or a loopback capture
// stream, as Initialize's flags say; the object is its own capture and render service.
class LoopbackClient final : public IAudioClient, public IAudioCaptureClient, public IAudioRenderClient {
  public:
    // Capture and render interfaces are both answered here whatever the stream kind; GetService is
    // the call that picks by loopback_.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IAudioClient))
            *object = static_cast<IAudioClient*>(this);
        else if (riid == __uuidof(IAudioCaptureClient))
            *object = static_cast<IAudioCaptureClient*>(this);
        else if (riid == __uuidof(IAudioRenderClient))
            *object = static_cast<IAudioRenderClient*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    // On the last release the destructor joins the delivering thread before the object goes away.
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // IAudioClient
    HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME, REFERENCE_TIME,
                                         const WAVEFORMATEX* format, LPCGUID) override {
        // The buffer durations and session are ignored; of the flags, only the loopback and
        // event-callback bits are kept.
        if (initialized_) return AUDCLNT_E_ALREADY_INITIALIZED;
        if (mode != AUDCLNT_SHAREMODE_SHARED) return AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED;
        if (!format) return E_POINTER;
        if (!is_device_format(format)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
        loopback_ = (flags & AUDCLNT_STREAMFLAGS_LOOPBACK) != 0;
        event_driven_ = (flags & AUDCLNT_STREAMFLAGS_EVENTCALLBACK) != 0;
        initialized_ = true;
        return S_OK;
    }
    // Reports one second of frames (48000) as the buffer size.
    HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32* frames) override {
        if (!frames) return E_POINTER;
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        *frames = rate;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME* latency) override {
        if (!latency) return E_POINTER;
        *latency = 100000;
        return initialized_ ? S_OK : AUDCLNT_E_NOT_INITIALIZED;
    }
    // Padding is always zero, so the silence player always sees its whole buffer as free.
    HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32* padding) override {
        if (!padding) return E_POINTER;
        *padding = 0;
        return initialized_ ? S_OK : AUDCLNT_E_NOT_INITIALIZED;
    }
    HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX* format,
                                                WAVEFORMATEX** closest) override {
        if (closest) *closest = nullptr;
        return is_device_format(format) ? S_OK : AUDCLNT_E_UNSUPPORTED_FORMAT;
    }
    HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** format) override {
        if (!format) return E_POINTER;
        // The mix format is allocated with CoTaskMemAlloc because the caller frees it with
        // CoTaskMemFree.
        auto* f = static_cast<WAVEFORMATEXTENSIBLE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
        if (!f) return E_OUTOFMEMORY;
        *f = {};
        // Byte rate 48000 × 2 × 4 = 384000, block alignment 8 bytes, and 22 extra bytes for the
        // extensible part.
        f->Format = {WAVE_FORMAT_EXTENSIBLE, channels, rate, rate * channels * 4, channels * 4, 32, 22};
        f->Samples.wValidBitsPerSample = 32;
        f->dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
        f->SubFormat = float_subformat;
        *format = &f->Format;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME* default_period,
                                              REFERENCE_TIME* minimum) override {
        // In 100-ns units: 10 ms by default and 3 ms at least.
        if (default_period) *default_period = 100000;
        if (minimum) *minimum = 30000;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Start() override {
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        if (event_driven_ && !event_) return AUDCLNT_E_EVENTHANDLE_NOT_SET;
        // Stop clears both started_ and thread_, so Start works again after a Stop.
        if (thread_ || started_) return AUDCLNT_E_NOT_STOPPED;
        started_ = true;
        // A playback stream only records that it has started; it gets no thread and no packets.
        if (!loopback_) return S_OK;
        quit_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!quit_) return E_OUTOFMEMORY;
        // The next frame is heard now (after a Stop without Reset the positions go on).
        stream_start_ =
            performance_counter() - mul_div_i64(static_cast<int64_t>(next_frame_), qpc_frequency, rate);
        // Cleared so that the sound's offset is worked out again against the new stream_start_.
        offset_start_ = 0;
        thread_ = CreateThread(nullptr, 0, &LoopbackClient::thread_main, this, 0, nullptr);
        return thread_ ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE Stop() override {
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        if (!started_) return S_FALSE;
        started_ = false;
        // Joins the delivering thread; packets already queued stay for GetBuffer until Reset.
        end_thread();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        // The position goes back to 0 only while stopped, because the thread owns next_frame_
        // while it runs.
        if (started_) return AUDCLNT_E_NOT_STOPPED;
        AcquireSRWLockExclusive(&lock_);
        packets_.clear();
        next_frame_ = 0;
        ReleaseSRWLockExclusive(&lock_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE handle) override {
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        if (!event_driven_) return AUDCLNT_E_EVENTHANDLE_NOT_EXPECTED;
        // The handle is only stored; this object never closes it.
        event_ = handle;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetService(REFIID riid, void** service) override {
        if (!service) return E_POINTER;
        *service = nullptr;
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        // A loopback stream gives only the capture service and a playback stream only the render
        // service.
        if ((riid == __uuidof(IAudioCaptureClient) && loopback_) ||
            (riid == __uuidof(IAudioRenderClient) && !loopback_))
            return QueryInterface(riid, service);
        return E_NOINTERFACE;
    }

    // IAudioCaptureClient: one packet at a time, handed out until ReleaseBuffer.
    HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* device_position,
                                        UINT64* qpc_position) override {
        if (!data || !frames || !flags) return E_POINTER;
        *data = nullptr;
        *frames = 0;
        *flags = 0;
        AcquireSRWLockExclusive(&lock_);
        // A second GetBuffer before ReleaseBuffer fails. Moving the packet into held_ keeps its
        // samples valid until the packet is released.
        if (holding_) {
            ReleaseSRWLockExclusive(&lock_);
            return AUDCLNT_E_OUT_OF_ORDER;
        }
        if (packets_.empty()) {
            ReleaseSRWLockExclusive(&lock_);
            return AUDCLNT_S_BUFFER_EMPTY;
        }
        held_ = std::move(packets_.front());
        packets_.pop_front();
        holding_ = true;
        ReleaseSRWLockExclusive(&lock_);
        *data = reinterpret_cast<BYTE*>(held_.samples.data());
        *frames = period_frames;
        *flags = held_.silent ? AUDCLNT_BUFFERFLAGS_SILENT : 0;
        if (device_position) *device_position = held_.device_position;
        if (qpc_position) *qpc_position = held_.qpc_100ns;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 frames) override {
        if (!holding_) return AUDCLNT_E_OUT_OF_ORDER;
        // Accepts 0 or the whole period. Either way the held packet is consumed; with 0 it does
        // not go back to the queue.
        if (frames != 0 && frames != period_frames) return AUDCLNT_E_INVALID_SIZE;
        holding_ = false;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetNextPacketSize(UINT32* frames) override {
        if (!frames) return E_POINTER;
        AcquireSRWLockShared(&lock_);
        *frames = packets_.empty() ? 0 : period_frames;
        ReleaseSRWLockShared(&lock_);
        return S_OK;
    }

    // IAudioRenderClient: the silence player's one buffer; nothing of it is heard.
    HRESULT STDMETHODCALLTYPE GetBuffer(UINT32 frames, BYTE** data) override {
        if (!data) return E_POINTER;
        // Up to one second of frames; the buffer is zero-filled again on every call.
        if (frames > rate) return AUDCLNT_E_BUFFER_TOO_LARGE;
        render_buffer_.assign(static_cast<size_t>(frames) * channels, 0.0f);
        *data = reinterpret_cast<BYTE*>(render_buffer_.data());
        return S_OK;
    }
    // Frames and flags are ignored, because rendered data is never played.
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32, DWORD) override { return S_OK; }

  private:
    ~LoopbackClient() { end_thread(); }

    // The quit event wakes the thread's wait; the handles are closed only after the thread has
    // exited.
    void end_thread() {
        if (!thread_) return;
        SetEvent(quit_);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        CloseHandle(quit_);
        thread_ = quit_ = nullptr;
    }

    static DWORD WINAPI thread_main(void* self) noexcept {
        static_cast<LoopbackClient*>(self)->deliver();
        return 0;
    }

    int64_t frame_time(uint64_t frame) const {
        return stream_start_ + mul_div_i64(static_cast<int64_t>(frame), qpc_frequency, rate);
    }

    // Each period, once it has passed: its packet, then the event.
    void deliver() {
        for (;;) {
            // A period's packet is due once its last frame has been played, that is, at the time
            // of the frame after it.
            const int64_t due = frame_time(next_frame_ + period_frames);
            const int64_t now = performance_counter();
            if (now < due) {
                // Adding 1 ms rounds up, so the wait doesn't end before `due`. Anything other than
                // a timeout (quit set, or a failed wait) ends the thread.
                const auto wait_ms = static_cast<DWORD>(mul_div_i64(due - now, 1000, qpc_frequency) + 1);
                if (WaitForSingleObject(quit_, wait_ms) != WAIT_TIMEOUT) return;
                continue;
            }
            // Starts silent, timed in 100-ns units from the counter time of the period's first
            // frame.
            Packet p{std::vector<float>(static_cast<size_t>(period_frames) * channels, 0.0f), next_frame_,
                     static_cast<uint64_t>(mul_div_i64(frame_time(next_frame_), 10000000, qpc_frequency)),
                     true};
            const int64_t start = sound_start.load();
            if (start != 0 && sound) {
                // The stream's frame that hears the sound's frame 0, from its start on the counter
                // (counted once, so that frames follow each other without a repeat or a gap).
                if (start != offset_start_) {
                    offset_start_ = start;
                    offset_frames_ = mul_div_i64(start - stream_start_, rate, qpc_frequency);
                }
                for (uint32_t i = 0; i < period_frames; ++i) {
                    // k is the sound frame heard at this stream frame; frames before the sound's
                    // start or past its end stay silent.
                    const int64_t k = static_cast<int64_t>(next_frame_ + i) - offset_frames_;
                    if (k < 0 || k >= static_cast<int64_t>(sound_frames)) continue;
                    std::memcpy(&p.samples[static_cast<size_t>(i) * channels], sound + k * channels,
                                sizeof(float) * channels);
                    p.silent = false;
                }
            }
            // Counted before queueing, so the counts include packets the program never reads.
            packets_delivered.fetch_add(1);
            if (!p.silent) packets_sounding.fetch_add(1);
            AcquireSRWLockExclusive(&lock_);
            packets_.push_back(std::move(p));
            ReleaseSRWLockExclusive(&lock_);
            // Advanced outside the lock; only this thread changes next_frame_ while it runs.
            next_frame_ += period_frames;
            // Signalled after the packet is queued, so the woken capture thread finds it.
            if (event_) SetEvent(event_);
        }
    }

    // Starts at one, the reference Activate hands to its caller.
    std::atomic<ULONG> refs_{1};
    // The client's own calls come from one thread at a time (the program's start, its capture thread,
    // its stop); the packets are shared with the delivering thread under lock_.
    bool initialized_ = false, loopback_ = false, event_driven_ = false, started_ = false;
    HANDLE event_ = nullptr, thread_ = nullptr, quit_ = nullptr;
    int64_t stream_start_ = 0;
    SRWLOCK lock_ = SRWLOCK_INIT;
    std::deque<Packet> packets_;
    uint64_t next_frame_ = 0;                      // the delivering thread's, while it runs
    int64_t offset_start_ = 0, offset_frames_ = 0; // the delivering thread's: where the sound starts
    Packet held_{};
    bool holding_ = false;
    std::vector<float> render_buffer_;
};

class SystemDevice final : public Counted<IMMDevice> {
  public:
    HRESULT STDMETHODCALLTYPE Activate(REFIID riid, DWORD, PROPVARIANT*, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid != __uuidof(IAudioClient)) return E_NOINTERFACE;
        *object = static_cast<IAudioClient*>(new LoopbackClient);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR* id) override {
        if (!id) return E_POINTER;
        // sizeof name includes the terminating null, so the copy made below is a complete string.
        static constexpr wchar_t name[] = L"{replay}.system-audio";
        *id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof name));
        if (!*id) return E_OUTOFMEMORY;
        std::memcpy(*id, name, sizeof name);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetState(DWORD* state) override {
        if (!state) return E_POINTER;
        *state = DEVICE_STATE_ACTIVE;
        return S_OK;
    }
};

// The system's enumerator, with the double as the default playback device.
class SystemEnumerator final : public Counted<IMMDeviceEnumerator> {
  public:
    explicit SystemEnumerator(ComPtr<IMMDeviceEnumerator> inner) : inner_(std::move(inner)) {}
    HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow flow, DWORD mask,
                                                 IMMDeviceCollection** out) override {
        return inner_->EnumAudioEndpoints(flow, mask, out);
    }
    HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole role,
                                                      IMMDevice** endpoint) override {
        // Only the default render endpoint is replaced; capture endpoints and every other call
        // come from the system, and the role is ignored for render.
        if (flow != eRender) return inner_->GetDefaultAudioEndpoint(flow, role, endpoint);
        if (!endpoint) return E_POINTER;
        *endpoint = new SystemDevice;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR id, IMMDevice** device) override {
        return inner_->GetDevice(id, device);
    }
    HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient* client) override {
        return inner_->RegisterEndpointNotificationCallback(client);
    }
    HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override {
        return inner_->UnregisterEndpointNotificationCallback(client);
    }

  private:
    const ComPtr<IMMDeviceEnumerator> inner_;
};

HRESULT create_system_enumerator(IMMDeviceEnumerator** enumerator) {
    if (!enumerator) return E_POINTER;
    *enumerator = nullptr;
    ComPtr<IMMDeviceEnumerator> inner;
    const HRESULT hr = system_create_enumerator(&inner);
    // A call that succeeds but gives no enumerator is reported as E_POINTER.
    if (FAILED(hr) || !inner) return FAILED(hr) ? hr : E_POINTER;
    *enumerator = new SystemEnumerator(std::move(inner));
    return S_OK;
}

} // namespace

void replay_system_audio_install(const float* pcm, size_t frames) {
    sound = pcm;
    sound_frames = frames;
    // Until set_start gives a start, every capture thread delivers silence.
    sound_start = 0;
    if (!system_create_enumerator) system_create_enumerator = audio_platform.create_enumerator;
    audio_platform.create_enumerator = create_system_enumerator;
}

void replay_system_audio_set_start(int64_t start_qpc) {
    // The threads pick up the new start on their next period and work out the offset again from
    // it.
    sound_start = start_qpc;
}

void replay_system_audio_uninstall() {
    // Restores only a saved factory. The sound pointer is kept, but with sound_start at 0 any
    // thread still running delivers silence.
    if (system_create_enumerator) audio_platform.create_enumerator = system_create_enumerator;
    system_create_enumerator = nullptr;
    sound_start = 0;
}

ReplaySystemAudioCounts replay_system_audio_counts() {
    // The totals add up across installs; nothing in this file resets them.
    return {packets_delivered.load(), packets_sounding.load()};
}
