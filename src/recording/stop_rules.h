#pragma once
// The arithmetic of pausing and stopping: paused time, bounded-wait clocks, the outcome of a stop and
// the diagnostics sidecar's text. Portable: includes no Windows header.
#include <cstddef>
#include <cstdint>

// Pause bookkeeping. Pausing remembers when; resuming (or the stop, for an open pause) adds the
// paused span to paused_ticks, which every later time on the recording clock subtracts.
struct PauseClock {
    bool paused;
    int64_t pause_started;
    int64_t paused_ticks;
};
void pause_begin(PauseClock& clock, int64_t now);
void pause_end(PauseClock& clock, int64_t now); // nothing when not paused

// Milliseconds from `counter` to `now`: 0 when the frequency or the counter is 0 or the counter is not
// below now, else (now - counter) x 1000 / frequency.
uint64_t elapsed_ms_between(int64_t counter, int64_t now, int64_t frequency);

// The stop's wait for the encoder's worker, split. Finalize (with the queued video) gets finalize_ms
// first, the time it had before the queued audio was written at all; the queued audio is written for
// what is left of `available_ms` after that, at most audio_ms after the stop request; the wait is the
// sum. `available_ms` is what the stop may wait now (less at the end of the Windows session).
struct StopBudget {
    uint32_t audio_ms; // how long after the stop request the worker still writes queued audio
    uint32_t wait_ms;  // how long the stop waits for the worker in all
};
StopBudget split_stop_budget(uint32_t available_ms, uint32_t finalize_ms, uint32_t audio_ms);

// How a stop ended (the first matching row wins).
enum class StopOutcome {
    stalled = 1,       // the encoder did not finish in time: kept under the temporary name, program closes
    nothing = 2,       // no picture was recorded: the file is deleted
    saved = 3,         // finished and renamed
    write_failed = 4,  // the file could not be written: kept under the temporary name
    rename_failed = 5, // finished, but the final name could not be given
    unfinished = 6,    // the encoder ended without a finished file
};
StopOutcome choose_stop_outcome(bool stalled, bool has_video, bool write_failed, bool finalized, bool moved);

// The values of the ".diag.txt" sidecar, in its line order.
struct DiagFacts {
    bool config_capture_audio, config_capture_microphone, config_application_local_audio;
    bool active_system_audio, active_microphone;
    uint64_t callback_count;
    uint64_t callback_max_gap_ticks;
    uint64_t work_total_ticks;
    uint64_t interval_total_ticks;
    uint64_t frequency;
    uint64_t video_duplicate_frames, video_stream_ticks, video_sample_wait_failures;
    uint64_t audio_backpressure_events, encoder_audio_dropped;
    uint64_t audio_clock_jump_count, audio_clock_jump_total_ms;
    uint64_t audio_overflow_count, audio_near_overflow_count;
    uint32_t audio_max_buffered_bytes;
    uint64_t mic_overflow_count, mic_near_overflow_count;
    uint32_t mic_max_buffered_bytes;
    // Lost devices reopened (or still lost at the stop) and the silence written for their gaps.
    uint64_t audio_device_lost_count, audio_device_gap_ms;
    uint64_t mic_device_lost_count, mic_device_gap_ms;
    // Audio streams of any source lost otherwise (audio service restarted, resources invalidated, any
    // other failed call), reopened or silent to the end; their gaps are in the two gap lines above.
    uint64_t audio_stream_fault_count;
    // Which writer made the file: "own" (our MP4 writer), "platform" or "platform fallback"; null: platform.
    const wchar_t* container_writer;
    // The file's audio tracks as audio_track_names_text gives them ("Mix, System audio, Microphone");
    // null: "None".
    const wchar_t* audio_tracks;
};
inline constexpr size_t diag_text_capacity = 2048;
// The 31 "key=value\r\n" lines; averages are 0 when their divisor is 0.
void format_diag_sidecar(const DiagFacts& facts, wchar_t (&out)[diag_text_capacity]);
