#pragma once
// The frame path's decisions that need no Windows: the frame-rate gate, the governor's five-second
// window and its decision, the audio-pressure clamp, the length and size limits, the filler-tick and
// stall-watchdog tests of the video tick thread. Portable: no Windows header.
#include <cstddef>
#include <cstdint>

// One active audio capture client's ring, as the pressure sees it.
struct AudioRingLevel {
    uint32_t fill;     // write position - read position
    uint32_t capacity; // bytes; a client with capacity 0 does not count
};

// The largest fill times 100 over the largest capacity among the clients with a capacity (fill and
// capacity may come from different clients); 0 when there is none.
uint32_t audio_pressure_percent(const AudioRingLevel* levels, size_t count);

// The frame-rate gate. `applied_rate` and `next_frame_due` are its state (under video_lock).
struct GateResult {
    bool pass;
    bool rate_changed; // the governor window must be reset and the change traced
    uint32_t old_rate; // applied_rate before the change (0: the first rate)
};
GateResult frame_gate(uint32_t& applied_rate, uint64_t& next_frame_due, uint32_t rate, int64_t t,
                      int64_t qpc_frequency);

// The governor's measuring window (under video_lock).
struct GovernorWindow {
    int64_t window_start; // 0 = not started
    uint32_t window_callbacks, window_encoded, window_gated, window_failed;
};

enum class GovernorAction { none, down, up, hold };

struct GovernorDecision {
    GovernorAction action; // none: the window is shorter than five seconds
    uint32_t new_rate;
    uint32_t unexpected, drops;
    uint32_t ratio_percent; // ratio x 100 + 0.5, truncated
};
// Counts one callback into the window and, once it spans five seconds, decides. The caller applies
// new_rate, traces and resets the window when the action is not none.
GovernorDecision governor_count_and_decide(GovernorWindow& w, int64_t t, int64_t qpc_frequency,
                                           bool submitted, bool gated, bool failed, uint32_t rate_now,
                                           uint32_t min_fps, uint32_t full_fps, bool audio_hot);

// The audio clamp: the new governor rate for `pressure` percent (the same rate when nothing changes).
uint32_t audio_clamp_rate(uint32_t governor_fps, uint32_t min_fps, uint32_t full_fps, uint32_t pressure);

// The length limit: reached when the recording (from the first frame, else the start) is at least
// limit_seconds long at time t. start 0 never hits.
bool length_limit_hit(int64_t t, int64_t first_frame_time, int64_t start_counter, uint32_t limit_seconds,
                      int64_t qpc_frequency);
// The size limit: reached at 99.5 % of limit_mb x 1 048 576 bytes.
bool size_limit_hit(uint64_t bytes_processed, uint32_t limit_mb);

// A captured frame's SystemRelativeTime is a TimeSpan: the performance counter's reading expressed in
// 100-ns units, whatever the counter's frequency. This gives the counter reading itself (rounded toward
// zero, with a 128-bit intermediate so that a long uptime cannot overflow); 0 when the frequency is 0.
int64_t frame_time_to_counter(int64_t hundred_ns, int64_t qpc_frequency);

// The recording-clock time of a counter reading: minus the paused time, never below 0.
int64_t recording_time(int64_t counter, int64_t paused_ticks);

// A filler tick is due when the audio pressure is below 50 % and no frame came for a quarter second.
bool filler_tick_due(int64_t t, int64_t last_callback_time, int64_t qpc_frequency, uint32_t pressure);

// The watchdog: eight seconds or more since the worker's last progress.
bool worker_stalled(int64_t now, int64_t last_progress, int64_t ticks_per_second);
