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
#include <initializer_list>
#include <string>

// What a capture thread opens again when its stream is lost: its device went away
// (AUDCLNT_E_DEVICE_INVALIDATED), the audio service restarted (AUDCLNT_E_SERVICE_NOT_RUNNING), its
// resources were invalidated (AUDCLNT_E_RESOURCES_INVALIDATED), or any other call failed.
enum class ReopenAs : uint8_t {
    nothing,        // a record without a capture thread
    application,    // application-local loopback: the same process tree's loopback, activated again
    default_render, // whole-system loopback: the current default playback device
    microphone,     // the same capture endpoint when it is back, else the default one
};

// One capture client; an empty record (`open` false) means that there is none. The ring, its counters
// and its timing facts are the AudioRing part (audio_ring.h).
struct AudioCapture : AudioRing {
    // True from a successful start_capture_thread until stop_audio_capture (user-interface thread), also
    // while the stream is lost and being reopened; the audio thread and the HUD read it.
    std::atomic<bool> open;
    // The current streams. Set by the start functions (user-interface thread) before the capture thread
    // starts; from then on the capture thread releases them when they fail and puts the reopened ones in,
    // always under streams_lock, which the user-interface thread takes to stop them
    // (stop_capture_streams). Null while lost. stop_audio_capture releases them after the thread ended.
    SRWLOCK streams_lock;
    Microsoft::WRL::ComPtr<IAudioClient>
        silence_player;                          // whole-system loopback only: keeps the engine running
    Microsoft::WRL::ComPtr<IAudioClient> client; // the capture stream
    Microsoft::WRL::ComPtr<IAudioCaptureClient>
        capture_client;     // taken from `client`, read by the capture thread
    bool streams_stopped;   // under streams_lock: stop_capture_streams ran; a reopened stream stays stopped
    WAVEFORMATEX* format;   // the captured format (with its extension), CoTaskMemAlloc memory owned here
    std::atomic<bool> stop; // set by stop_audio_capture before it signals `event`; read by the capture thread
    UniqueHandle event;     // auto-reset, signalled by the audio engine when data is ready
    UniqueHandle thread;    // the capture thread; kept after a stop whose wait for it ran out
    // Set by the start functions before the capture thread starts; read by it.
    ReopenAs reopen_as;
    std::wstring device_id; // the microphone's endpoint id; empty for the default device
    DWORD process_id;       // application-local loopback: the process whose tree is captured
    // Raised by the capture thread; read by the stop's sidecar, reset by start_capture_thread.
    std::atomic<uint32_t>
        device_lost_count; // losses of the device, and switches of the default playback device
    std::atomic<uint32_t> stream_fault_count; // streams lost otherwise (service restart, invalidated, ...)
    std::atomic<uint64_t> device_gap_frames;  // frames of silence written for the gaps of both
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
// The same, initialised for event-driven capture in `format` (48 kHz float stereo), with its capture
// client: what start_system_audio opens for a window and a capture thread reopens.
bool open_application_client(DWORD process_id, const WAVEFORMATEX& format, OpenedClient& out);

// The call and HRESULT of the last failure the open and start functions above met on the calling thread
// (its trace line says the same), kept as GetLastError keeps the system's; {nullptr, S_OK} before any.
// The self-test reports it.
struct AudioFailure {
    const wchar_t* call;
    HRESULT hr;
};
AudioFailure last_audio_failure();
void note_audio_failure(const wchar_t* call, HRESULT hr); // for the clients' own failure paths

// Maps the ring, creates the event and the thread, and starts the stream; the record is `open` then. The
// capture thread copies the engine's packets into the ring. When a call on the stream fails (the device
// lost, the audio service restarted, the resources invalidated, anything else), it traces
// audio.device_lost or audio.stream_failed and counts it (device_lost_count, stream_fault_count),
// stops and releases the failed client with every interface taken from it, writes silence for the
// time line, and reopens the source as `reopen_as` says (once a second, after ten seconds every five;
// a source that cannot come back stays silent to the end, its gap counted); then it traces
// audio.device_reopened and goes on with the new client, whose positions continue the old ones. For
// whole-system loopback it also watches the default playback device (an endpoint notification it
// registers and unregisters itself) and, when that changes, moves to the new default the same way
// (audio.default_render_changed). When the ring, the event or the thread cannot be created, or the
// stream does not start, everything in the record is released (the silence player stopped first) and
// the result is false.
bool start_capture_thread(AudioCapture& capture);

// Opens and starts the capture endpoint with id `device_id` (the default capture device for null or
// empty), converting to `format` (copied) or else to 48 kHz float stereo. False when anything fails; the
// record is then empty.
bool start_microphone(AudioCapture& capture, const wchar_t* device_id, const WAVEFORMATEX* format);

// Stops the record's current streams (the silence player first), and any stream its capture thread
// reopens later. User-interface thread; nothing for an empty record.
void stop_capture_streams(AudioCapture& capture);

// Ends the capture thread (signals it and waits at most capture_thread_stop_ms: a reopen may hang in an
// endpoint call) and frees the ring, the format and every reference; the record is empty afterwards.
// A thread that has not ended by then keeps everything it uses (traced as audio.capture_thread_late);
// the next start on the record frees it once that thread has ended, and refuses to start before.
// stop_capture_streams is the stop sequence's, before this. Nothing for an empty record.
inline constexpr DWORD capture_thread_stop_ms = 1000;
// stop_audio_capture for each open record of `records`, their threads signalled together and waited for
// at most `wait_ms` in all (the stop sequence's share of its deadline).
void stop_audio_captures(std::initializer_list<AudioCapture*> records, DWORD wait_ms);

// The start functions' first step: true when the record may be filled, after freeing what a late capture
// thread left once it has ended; false (traced, noted) while that thread still runs.
bool claim_capture_record(AudioCapture& capture);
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
