#pragma once
// The encoder: one process-wide `Encoder` that owns the MP4 sink writer of the current recording, its
// two bounded message queues, the pooled video and audio samples and the worker thread that is the
// only writer of the file. Producers (the frame path, the video tick thread, the audio thread) reach
// it only through the functions below; the start and stop sequences through encoder_create, the stop
// protocol and encoder_finalize.
#include <windows.h>
#include <d3d11.h>
#include <mfidl.h>
#include <mftransform.h>
#include <mfreadwrite.h>
#include <mmreg.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/audio_tracks.h"
#include "core/settings.h"
#include "encode/gpu_stages.h"
#include "encode/encoder_message.h"
#include "encode/encoder_rules.h"
#include "encode/mp4_media_sink.h"

using Microsoft::WRL::ComPtr;

inline constexpr uint32_t encoder_video_pool_size = 8;
inline constexpr uint32_t encoder_audio_pool_size = 16;

// What the start of a recording asks for.
struct EncoderConfig {
    uint32_t width, height;                // crop size at the start, not rounded
    uint32_t framerate_num, framerate_den; // nominal frame rate
    const WAVEFORMATEX* audio_format; // format the audio thread delivers (with cbSize extras); null: no audio
    const Settings* settings;         // the settings in force
    // The audio tracks asked for (audio_track_list); count 0 with an audio format: one mixed track.
    AudioTrackList audio_tracks;
};

// Worker stage codes; the watchdog names them with encoder_stage_name.
enum EncoderStage : int32_t {
    stage_idle = 0,
    stage_video_write_sample = 1,
    stage_video_stream_tick = 2,
    stage_audio_process_input = 3,
    stage_audio_flush = 9,
    stage_finalize = 11,
};

// The seams of encoder_create for what only Windows has: the encoder search, the sink writer and our
// media sink (the GPU stages have their own, gpu_stage_override). encoder_platform starts as the product's functions;
// tests replace its members on the user-interface thread while no encoder runs.
struct EncoderPlatform {
    // MFTEnum2 over the video encoders; *found is true when at least one matches.
    HRESULT(*find_video_encoder)
    (ID3D11Device* device, bool hardware, const GUID& input_subtype, const GUID& output_subtype, bool* found);
    // MFCreateSinkWriterFromURL: the platform's MP4 sink.
    HRESULT (*create_sink_writer)(const wchar_t* path, IMFAttributes* attributes, IMFSinkWriter** writer);
    // mp4_media_sink_create: our MP4 writer as a media sink (FragmentedOutput on).
    HRESULT(*create_media_sink)
    (const wchar_t* path, IMFMediaType* video_type, const Mp4SinkAudioStream* audio, uint32_t audio_count,
     IMFMediaSink** sink);
    // MFCreateSinkWriterFromMediaSink.
    HRESULT(*create_sink_writer_from_media_sink)
    (IMFMediaSink* sink, IMFAttributes* attributes, IMFSinkWriter** writer);
    // The audio resampler transform (CLSID_CResamplerMediaObject).
    HRESULT (*create_resampler)(IMFTransform** resampler);
    // ID3D11Device::GetDeviceRemovedReason, asked after each frame's GPU work.
    HRESULT (*device_removed_reason)(ID3D11Device* device);
};
extern EncoderPlatform encoder_platform;

// MFTEnum2 over the video encoders from `input_subtype` to `output_subtype`: hardware ones on the adapter
// of `device`, or software ones. `count` gets how many were found (0 on failure); `names`, when given,
// gets their friendly names ("(no name)" for one without). Returns the search's HRESULT. The product's
// find_video_encoder and the self-test's list both search this way.
HRESULT enumerate_video_encoders(ID3D11Device* device, bool hardware, const GUID& input_subtype,
                                 const GUID& output_subtype, uint32_t& count,
                                 std::vector<std::wstring>* names);
extern const EncoderPlatform encoder_platform_product;

// A ring of encoder_queue_capacity messages; guarded by Encoder::lock.
struct EncoderQueue {
    EncoderMessage slots[encoder_queue_capacity];
    int32_t head, tail, count;
};

struct Encoder {
    // Set by encoder_create (main thread) before the worker starts; read-only afterwards.
    uint32_t input_width, input_height;
    uint32_t output_width, output_height;
    uint32_t framerate_num, framerate_den;
    // Worker writes it once, at the first video sample; the audio thread waits for it to be non-zero.
    std::atomic<int64_t> time_base;
    IMFAsyncCallback* video_release_callback; // process-wide, see encoder_release_callbacks.h
    IMFAsyncCallback* audio_release_callback;
    ComPtr<ID3D11Device> device; // for the device-removed reason after GPU work
    ComPtr<ID3D11DeviceContext> context;
    ComPtr<ID3D10Multithread> multithread;
    ComPtr<IMFSinkWriter> writer; // released by encoder_finalize (worker)
    // Our media sink behind the writer (null on the platform's path). The sink writer never shuts it
    // down: encoder_finalize (worker) releases the writer first, then calls Shutdown.
    ComPtr<IMFMediaSink> media_sink;
    int32_t video_stream, audio_stream; // -1: absent; audio_stream is the first audio track's
    // Set by encoder_create (main thread) before the worker starts; read-only afterwards (the audio
    // thread hands over these tracks, the manifest and the sidecar name them): the audio tracks the file
    // has, in order (count 0 without audio), each one's writer stream and resampler (worker after the
    // start). A block the audio thread hands over holds every track's frames side by side.
    AudioTrackList audio_tracks;
    int32_t audio_track_streams[max_audio_tracks];
    ComPtr<IMFTransform> audio_resamplers[max_audio_tracks];
    // Set by encoder_create (main thread) before the worker starts; read by the self-test, the manifest
    // and the diagnostic sidecar: the writer the file went through, and when our writer could not be set
    // up, the call that failed and its HRESULT (null and S_OK otherwise).
    ContainerPath container_path;
    const wchar_t* media_sink_failed_call;
    HRESULT media_sink_failed_result;
    // GPU stages: created by encoder_create, run by capture threads inside the multithread protection,
    // released by encoder_finalize.
    ComPtr<ID3D11RenderTargetView> staging_rtv; // to clear the resize stage's staging texture
    ResizeStage resize;
    ColorStage color;
    OutputTexture outputs[encoder_video_pool_size];
    // With a constant frame rate (else empty): the latest converted frame, copied into a pooled sample
    // for each slot it fills. Used under the frame time line's lock only (capture/constant_rate.h).
    OutputTexture held_picture;
    // The pool holds one reference to each free sample and none to a sample the writer holds.
    IMFSample* video_samples[encoder_video_pool_size];
    std::atomic<uint64_t> video_free_mask; // release callbacks, capture threads and worker
    std::atomic<int32_t> discontinuity_pending;
    int64_t last_video_time; // worker only
    int64_t duration;        // 100 ns, set by encoder_finalize
    int32_t have_video;      // worker only
    std::atomic<int32_t> write_failed;
    // The worker writes them, the self-test reads them once the worker has ended: the first failed write's
    // call ("WriteSample", "SendStreamTick", ...) and HRESULT, and Finalize's HRESULT (S_OK until it fails).
    const wchar_t* write_failed_call;
    std::atomic<int32_t> write_failed_result;
    std::atomic<int32_t> finalize_result;
    std::atomic<int32_t> device_lost; // the graphics device was removed or reset; nothing more is written
    int64_t next_audio_time;          // 100 ns, worker only
    HANDLE worker;                    // worker thread; null when none (main thread)
    HANDLE work_event;                // auto-reset, created by encoder_process_init, never closed
    CRITICAL_SECTION lock;            // both queues and worker_waiting; innermost lock of the program
    EncoderQueue video_queue, audio_queue;
    // Under lock: the worker found both queues empty and waits on work_event. Set by the worker, cleared
    // by the post that then signals the event; a post that finds it clear costs no kernel call.
    bool worker_waiting;
    std::atomic<int32_t> running, stop_requested, finalize_ok, worker_done;
    std::atomic<int32_t> stage;
    std::atomic<int64_t> last_progress; // worker writes, tick thread reads
    std::atomic<uint64_t> bytes_processed;
    int64_t stats_time; // worker only
    std::atomic<int32_t> stats_ready;
    std::atomic<int32_t> stop_timed_out, worker_abandoned; // set by the stop sequence (main thread)
    std::atomic<int64_t> ticks_per_second;                 // stored by every producer
    // encoder_audio_pool_size samples per audio track, shared by the tracks.
    IMFSample* audio_samples[encoder_audio_pool_size * max_audio_tracks];
    uint32_t audio_pool_count; // set by encoder_create
    std::atomic<uint64_t> audio_free_mask;
    uint32_t capture_block_align, capture_sample_rate;
    std::atomic<uint64_t> video_sample_wait_failures, video_duplicate_frames, video_stream_ticks,
        audio_backpressure_events, encoder_audio_dropped, frames_written;
    // Performance counter of the stop request: stored by encoder_request_stop (main thread) before
    // stop_requested, read by the worker after it saw stop_requested.
    std::atomic<int64_t> stop_requested_at;
    std::atomic<uint32_t> stop_audio_allowance_ms; // the same, for the request's allowance
    // Worker only: audio blocks still queued when the stop's audio budget ran out, dropped.
    uint64_t audio_dropped_at_stop;
};

extern Encoder encoder;

// Start-up, main thread, once: the work event, the queue lock and the release callbacks' tables.
// False (with a trace naming the failed call) when the event cannot be created; encoder_create then
// fails.
bool encoder_process_init(Encoder& encoder);

// Main thread, while no worker exists. `path` is the temporary output path. True: the writer is
// open, the worker runs and running is 1. False: a message was shown (except when a worker is still
// alive or was abandoned), nothing of the encoder is left open and the file at `path` is deleted.
bool encoder_create(Encoder& encoder, ID3D11Device* device, const wchar_t* path, const EncoderConfig& config);

// Any thread. Queues a copy of `message` (kind 3 into the audio queue, else the video queue) and wakes
// the worker when it waits (only then is the event signalled). Refused (false) when the encoder is not
// running or that queue holds 128 messages. Never blocks beyond the queue lock.
bool encoder_post(Encoder& encoder, const EncoderMessage& message);

// Any thread: messages waiting in both queues.
int32_t encoder_queued_count(Encoder& encoder);

// Worker: the stage the watchdog reports.
void encoder_set_stage(Encoder& encoder, int32_t code);

// "idle", "video.write_sample", ...; any unknown code reads "idle".
const wchar_t* encoder_stage_name(int32_t code);

// Capture thread, for a frame that passed the gates: copies `crop` of `texture` (clipped to the
// texture and to the input size; the rest black), converts it on the GPU into a free pooled sample and
// queues it. False when the frame was dropped: no sample became free within 2 ms, the queue was
// full, the encoder is not running, the GPU work failed or the device was lost. The next written
// frame then carries the discontinuity flag.
bool encoder_submit_video(Encoder& encoder, ID3D11Texture2D* texture, const RECT& crop, int64_t time,
                          int64_t ticks_per_second);

// A constant frame rate, under the frame time line's lock (capture/constant_rate.h). encoder_hold_picture
// converts `crop` of `texture` into held_picture; false when the GPU work failed, the device was lost or
// the encoder is not running. encoder_write_held_picture copies held_picture into a free pooled sample
// (waiting up to `wait_ms` for one) and queues it at `time`; false when no sample became free, the
// queue refused it or the encoder is not running. Neither marks a discontinuity: the time line leaves
// no slot empty.
bool encoder_hold_picture(Encoder& encoder, ID3D11Texture2D* texture, const RECT& crop);
bool encoder_write_held_picture(Encoder& encoder, int64_t time, int64_t ticks_per_second, DWORD wait_ms);

// Audio thread, only after time_base is non-zero: queues a copy of `frame_count` interleaved frames in
// the captured format (EncoderConfig::audio_format; with several audio_tracks, each frame is every
// track's frame side by side), stamped with recording.audio_clock (the audio
// time line the audio thread keeps under audio_lock). True for frame_count 0.
// False when the copy cannot be made or the post is refused (the copy is then freed).
bool encoder_submit_audio(const void* data, uint32_t frame_count, int64_t ticks_per_second);

// After the stop request the worker writes the audio queued before it for at most the allowance the
// request gives (this long unless the end of the session leaves less; what is left then is dropped and
// counted), and the stop waits encoder_stop_finalize_ms beyond it for the queued video and Finalize.
inline constexpr uint32_t encoder_stop_audio_budget_ms = 2000;
inline constexpr uint32_t encoder_stop_finalize_ms = 4000;

// Stop protocol, main thread. encoder_request_stop refuses every later post and tells the worker to
// write the queued video, write the queued audio for `audio_allowance_ms` from now and drop the rest,
// and finalise. encoder_wait_worker waits up to
// `timeout_ms` for the worker; true when it ended (the handle is then closed, worker_done is 1 and
// finalize_ok tells whether Finalize succeeded). On false the caller may set stop_timed_out and
// worker_abandoned; every later encoder_create then fails.
void encoder_request_stop(Encoder& encoder, uint32_t audio_allowance_ms = encoder_stop_audio_budget_ms);
bool encoder_wait_worker(Encoder& encoder, DWORD timeout_ms);

// Worker, after its loop (exposed for tests): drains the resampler, records the duration, finalises
// the writer and releases every per-recording object. True when Finalize succeeded.
bool encoder_finalize(Encoder& encoder);
