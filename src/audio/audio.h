#pragma once
// Audio capture and mixing: the capture clients (whole-system loopback, application-local loopback of
// one process tree, microphone), each with an event-driven capture thread that copies the engine's
// packets into a mirrored ring, and the audio thread that mixes them and hands them to the encoder.
//
// Threads: the start and stop functions run on the user-interface thread; each client's capture thread
// is the only producer of its ring; the mixer (audio thread, or the stop drain on the user-interface
// thread) is the only consumer and always holds audio_lock.
#include "audio/audio_ring.h"
#include "audio/microphones.h"
#include "audio/mixer.h"

#include "base/unique_handle.h"

#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <wrl/client.h>

#include <atomic>
#include <string>

// What a capture thread opens again when its device is lost (AUDCLNT_E_DEVICE_INVALIDATED).
enum class ReopenAs : uint8_t {
    nothing,        // application-local loopback: bound to no endpoint; its silence lasts
    default_render, // whole-system loopback: the current default playback device
    microphone,     // the same capture endpoint when it is back, else the default one
};

// One capture client; an empty record (no `client`) means that there is none. The ring, its counters
// and its timing facts are the AudioRing part (audio_ring.h).
struct AudioCapture : AudioRing {
    // Set by the start functions and released by stop_audio_capture, on the user-interface thread.
    Microsoft::WRL::ComPtr<IAudioClient>
        silence_player; // whole-system loopback only: keeps the engine running
    Microsoft::WRL::ComPtr<IAudioClient>
        client; // the capture stream; non-null exactly when the client exists
    Microsoft::WRL::ComPtr<IAudioCaptureClient> capture_client; // used by the capture thread only
    WAVEFORMATEX* format;   // the captured format (with its extension), CoTaskMemAlloc memory owned here
    std::atomic<bool> stop; // set by stop_audio_capture before it signals `event`; read by the capture thread
    UniqueHandle event;     // auto-reset, signalled by the audio engine when data is ready
    UniqueHandle thread;    // the capture thread
    // Set by the start functions before the capture thread starts; read by it.
    ReopenAs reopen_as;
    std::wstring device_id; // the microphone's endpoint id; empty for the default device
    // Raised by the capture thread; read by the stop's sidecar, reset by start_capture_thread.
    std::atomic<uint32_t>
        device_lost_count; // losses of the device, and switches of the default playback device
    // Whole-system loopback: set by the capture thread's endpoint notification (a platform thread) when
    // the default playback device changes, taken by the capture thread, which then reopens on it.
    std::atomic<bool> default_changed;
    std::atomic<uint64_t> device_gap_frames; // frames of silence written for them
};

// system_capture: application-local or whole-system loopback; mic_capture: the microphone;
// fallback_capture: whole-system loopback beside application-local audio.
extern AudioCapture system_capture, mic_capture, fallback_capture;

// With a window: application-local loopback of that window's process tree (waits at most
// audio_platform.activation_timeout_ms for the activation). Without: open_loopback(capture, null) and
// start_capture_thread. False when anything fails; the record is then empty.
bool start_system_audio(AudioCapture& capture, HWND app_window);

// Opens a whole-system loopback of the default playback device, in `format` (copied) or else in the
// device's mix format, with its silence player started. Does not start the capture thread. False when
// anything fails; everything obtained is released.
bool open_loopback(AudioCapture& capture, const WAVEFORMATEX* format);

// A client opened and initialised but not started: what a capture thread reopens after a loss.
struct OpenedClient {
    Microsoft::WRL::ComPtr<IAudioClient> player; // whole-system loopback: the silence player, started
    Microsoft::WRL::ComPtr<IAudioClient> client;
    Microsoft::WRL::ComPtr<IAudioCaptureClient> capture_client;
};

// The whole-system loopback of the current default playback device (silence player started), and the
// microphone `device_id` (the default capture device for null or empty), converting to `format`. False
// when anything fails (traced); everything obtained is released.
bool open_loopback_client(const WAVEFORMATEX& format, OpenedClient& out);
bool open_microphone_client(const wchar_t* device_id, const WAVEFORMATEX& format, OpenedClient& out);

// Application-local audio: activates the loopback of `process_id`'s process tree (waits at most
// audio_platform.activation_timeout_ms for it) and gives the audio client, not yet initialised. False
// when anything fails (traced).
bool activate_process_loopback(DWORD process_id, Microsoft::WRL::ComPtr<IAudioClient>& client);

// The call and HRESULT of the last failure the open and start functions above met on the calling thread
// (its trace line says the same), kept as GetLastError keeps the system's; {nullptr, S_OK} before any.
// The self-test reports it.
struct AudioFailure {
    const wchar_t* call;
    HRESULT hr;
};
AudioFailure last_audio_failure();
void note_audio_failure(const wchar_t* call, HRESULT hr); // for the clients' own failure paths

// Maps the ring, creates the event and the thread, and starts the stream. The capture thread copies the
// engine's packets into the ring; when the device is lost it traces audio.device_lost, writes silence for
// the time line while it reopens the device as `reopen_as` says (once a second, after ten seconds every
// five), then traces audio.device_reopened and goes on with the new client, whose positions continue the
// old ones. It owns the reopened client and stops it when it ends. For whole-system loopback it also
// watches the default playback device (an endpoint notification it registers and unregisters itself)
// and, when that changes, moves to the new default the same way (audio.default_render_changed). When the
// ring, the event or the thread cannot be created, or the stream does not start, everything in the record
// is released (the silence player stopped first) and the result is false.
bool start_capture_thread(AudioCapture& capture);

// Opens and starts the capture endpoint with id `device_id` (the default capture device for null or
// empty), converting to `format` (copied) or else to 48 kHz float stereo. False when anything fails; the
// record is then empty.
bool start_microphone(AudioCapture& capture, const wchar_t* device_id, const WAVEFORMATEX* format);

// Ends the capture thread (signals it and waits for it: it only ever waits on its event) and frees the
// ring, the format and every reference; the record is empty afterwards. Stop() on the client and the
// silence player is the stop sequence's, before this. Nothing for an empty record.
void stop_audio_capture(AudioCapture& capture);

// sample_magnitude of the portable core for a WAVEFORMATEX; 0 without a format.
float sample_magnitude(const WAVEFORMATEX* format, const void* sample);
SampleFormat sample_format_from(const WAVEFORMATEX& format);

// The platform entry points the clients use; tests replace them with doubles that behave as documented.
struct AudioPlatform {
    HRESULT (*create_enumerator)(IMMDeviceEnumerator** enumerator);
    HRESULT(WINAPI* activate_async)
    (LPCWSTR device_path, REFIID riid, PROPVARIANT* parameters,
     IActivateAudioInterfaceCompletionHandler* handler, IActivateAudioInterfaceAsyncOperation** operation);
    DWORD activation_timeout_ms;  // the process-loopback activation wait; a timeout fails the start
    bool allow_placeholder_rings; // map rings with VirtualAlloc2 placeholders where available
    // Asked before each round of a capture thread: an error to take as GetBuffer's answer (the replay
    // loses a device this way); null or S_OK for none. Null in the product.
    HRESULT (*capture_fault)(const AudioCapture& capture);
};
extern AudioPlatform audio_platform;
extern const AudioPlatform audio_platform_product;

// --- The audio thread and the mixer's process-wide side (audio_thread.cpp) ---

// Where mixed audio goes: the encoder's audio hand-over and its time_base (0 until the first video
// sample was written). Tests replace them with a recording double.
struct AudioDelivery {
    bool (*submit)(const void* data, uint32_t frames, int64_t ticks_per_second, uint64_t clock);
    int64_t (*origin)();
};
extern AudioDelivery audio_delivery;

// Body of the audio thread: waits on audio_wake_event; on each pending tick, under audio_lock, while a
// recording is active, discards captured audio when paused and mixes otherwise. Ends when
// audio_thread_quit is set or its wait fails.
void audio_thread_loop();

// The mixing run and the pause discard over the process-wide clients, for the audio thread and the stop
// sequence (final = true, with a performance-counter deadline or 0). The run keeps the audio clock and
// its jump counts in Recording (reset there by the start); the start also calls
// reset_mixer_for_recording(mixer) for the blocks and the clock corrections. Caller holds audio_lock.
void mix_audio(bool final, int64_t deadline);
void discard_captured_audio();
