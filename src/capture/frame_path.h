#pragma once
// The per-frame path of a recording: each captured frame is placed on the recording clock, passed or
// gated by the frame-rate gate and the audio back-pressure, handed to the encoder, and counted into
// the adaptive governor's window; the length and size limits are checked here too.
#include <windows.h>
#include <d3d11.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "capture/capture.h"
#include "capture/frame_rules.h"

// The per-frame callback the capture calls (capture_init): a frame, or null when the item was closed.
// Always true: the frame path never stops the capture by its result.
bool on_frame(Capture& capture, const CapturedFrame* frame);

// The frame path proper, for one captured frame (capture thread). `frame_time` is the frame's
// SystemRelativeTime converted to performance-counter ticks. Does nothing unless a recording
// is active and not paused.
void handle_captured_frame(ID3D11Texture2D* texture, const RECT& crop, int64_t frame_time);

// The captured item was closed: trace "frame.null" and ask the main window to stop (also when no
// recording is active).
void handle_capture_closed();

// Fills `out` with the rings of the active audio capture clients (system audio, the fallback loopback,
// the microphone) and returns how many it filled. Points at the three capture clients; tests replace
// it (null: no audio capture). Read by any thread.
using AudioRingLevelsFn = size_t (*)(AudioRingLevel* out, size_t capacity);
extern AudioRingLevelsFn audio_ring_levels;

// Percentage of the fullest audio ring; 0 when no audio capture client is active.
uint32_t audio_pressure();

// A change of governor_fps made by audio_clamp; old_rate == new_rate when there was none.
struct AudioClampChange {
    uint32_t old_rate, new_rate, pressure;
};

// With the governor on and audio being captured, lowers governor_fps when the audio rings fill up.
// The caller holds video_lock, and traces the change with trace_audio_clamp after releasing it.
AudioClampChange audio_clamp();
void trace_audio_clamp(const AudioClampChange& change);

// Wakes every waiter of frames_in_flight after one submission ended (frame path and tick thread).
void end_frame_submission(std::atomic<int32_t>& share);
