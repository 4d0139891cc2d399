#pragma once
// Mixing and delivery: the packets of the capture rings lined up on the recording's time line (which
// starts at the first video frame and leaves out paused time), the choice between application-local
// audio and the whole-system fallback, the mix of the system side with the microphone, and the hand-over
// to the encoder stamped with one gapless audio clock. Portable: no Windows header; the audio thread
// (audio_thread.cpp) and the stop sequence fill a MixEnvironment from the process-wide state.
#include "audio/audio_ring.h"
#include "core/audio_tracks.h"

#include <cstddef>
#include <cstdint>

// The unconsumed part of one packet taken out of a ring; all zero when empty.
struct AudioBlock {
    bool valid;
    AudioRing* capture; // the ring the packet belongs to
    const uint8_t* packet_data;
    uint32_t packet_frames;
    int64_t packet_time;
    const uint8_t* data; // first unconsumed frame
    uint32_t frames;     // unconsumed frames
    uint64_t time;       // time-line position of `data`, performance-counter ticks
    uint32_t rate;
    uint32_t block_align;
};

// What the audio clock reports: a forward jump over a gap, or a correction that dropped frames which
// overlapped audio already handed over (a capture clock running fast against the performance counter).
enum class ClockEvent { jump, correction };

// The world a mixing run sees. The Win32 side fills it from the process-wide records; tests fill it with
// doubles.
struct MixEnvironment {
    AudioRing* system;   // system_capture when it has a client, else null
    AudioRing* mic;      // mic_capture when it has a client, else null
    AudioRing* fallback; // fallback_capture when it has a client, else null
    int64_t origin;      // the encoder's time_base; 0 until the first video sample was written
    int64_t paused_ticks;
    int64_t frequency;          // qpc_frequency
    uint32_t microphone_volume; // MicrophoneVolume, percent
    bool (*is_active)();        // the recording is still active (read between passes)
    uint32_t (*tick_count)();   // GetTickCount
    int64_t (*counter_now)();   // QueryPerformanceCounter
    // The encoder's audio hand-over: copies `frames` frames stamped with `clock` (the audio clock, in
    // ticks of `ticks_per_second`); false when the encoder refuses (queue full or closed).
    bool (*submit)(const void* data, uint32_t frames, int64_t ticks_per_second, uint64_t clock);
    // Trace of one clock event (only the first 8 of each kind are traced); may be null.
    void (*trace_clock)(ClockEvent event, uint64_t gap_ms, uint64_t total_ms);
    // Sleeps `ms` milliseconds (Sleep): a final run with a deadline waits this way for the encoder to make
    // room after a refused hand-over, then tries again. Null: the final run ends at a refusal.
    void (*wait_ms)(uint32_t ms);
    // The tracks handed over; null or a single one: the mix alone. With several, each frame handed over
    // is the frames of every track side by side in this order (block_align × count bytes): the mix,
    // the system side as captured, the microphone at its volume, silence where a source has nothing
    // for that stretch. One hand-over, one clock: every track keeps the mix's pauses, gaps and
    // corrections.
    const AudioTrackList* tracks;
};

// The mixer's state: guarded by audio_lock, reset by the start of a recording (reset_mixer_for_recording).
struct Mixer {
    AudioBlock system_block, mic_block, fallback_block;
    bool use_fallback;       // the whole-system fallback is used instead of application-local audio
    uint32_t last_loud_tick; // tick count when application-local audio last rose above 0.004
    uint64_t audio_clock;    // time-line position of the next frame handed over; 0 before the first
    uint64_t audio_clock_remainder;
    uint64_t clock_jump_count, clock_jump_total_ms;             // forward gaps above 20 ms
    uint64_t clock_correction_count, clock_correction_total_ms; // overlaps above 20 ms, frames dropped
    bool clock_correcting; // a correction dropped whole blocks: later blocks lose their overlap as well
    uint8_t* mix_buffer;   // grows, never shrinks, never freed
    uint32_t mix_buffer_capacity;
};

extern Mixer mixer;

inline constexpr float audio_loud_level = 0.004f; // above this a stream counts as sounding
inline constexpr uint32_t fallback_silence_ms = 500;
inline constexpr uint32_t clock_traced_events = 8;
inline constexpr uint32_t mix_passes_per_run = 64;
inline constexpr uint32_t final_refusal_wait_ms = 5; // the encoder's worker frees a queue slot meanwhile

// Clears the clock, its counters and every block (without touching the rings) for a new recording.
void reset_mixer_for_recording(Mixer& m);

// One mixing run; `final` from the stop sequence (then `deadline`, a performance-counter value or 0,
// bounds it and all blocks are released at the end; a refused hand-over is tried again every
// final_refusal_wait_ms until the deadline), else from the audio thread (at most 64 hand-overs, and only
// while the recording is active; a refusal ends the run). Caller holds audio_lock.
void mix_audio(Mixer& m, const MixEnvironment& env, bool final, int64_t deadline);

// While paused, and by a stop while paused: releases the blocks a run left held, then consumes everything
// captured so far without using it. Caller holds audio_lock.
void discard_captured_audio(Mixer& m, const MixEnvironment& env);

// The oldest packet of `capture` not wholly before the origin, with its leading frames before the
// origin cut off; true when the block holds one (it is left as it is when already filled).
bool fill_block(AudioBlock& block, AudioRing& capture, const MixEnvironment& env);
void consume_block(AudioBlock& block, uint32_t frames, int64_t frequency);
void release_block(AudioBlock& block);
float block_peak(const AudioBlock& block);
bool ensure_mix_buffer(Mixer& m, uint32_t bytes);

// Writes frames × channels samples to `out`: (mic × mic_gain + system) × master_gain, clamped, for
// 32-bit float and 16-bit samples; any other width is a plain copy of the system samples (else of the
// microphone's, else zeros) without gain. Either input may be null; `out` overlaps neither.
void mix_samples(void* out, const void* system, const void* mic, uint32_t frames, uint32_t channels,
                 uint32_t bits, float mic_gain, float master_gain);

// Hands `frames` frames that start at time-line position `time` to the encoder, keeping the clock
// gapless: a block starting more than 20 ms after the clock moves the clock forward (a jump); one
// starting more than 20 ms before it loses the frames that overlap the clock (a correction, which goes on
// through the following blocks until one reaches the clock). Returns the encoder's answer (true when
// everything was dropped as overlap).
bool submit_audio(Mixer& m, const MixEnvironment& env, const uint8_t* data, uint32_t frames, uint64_t time,
                  uint32_t rate, uint32_t block_align);
