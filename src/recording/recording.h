#pragma once
// The current recording. The start sequence resets it and fills it; the stop sequence ends it.
// This holds the fields that the shell already reads (state, times, the trace sidecar, the saved file,
// the disk guard's standing warning); the start and stop sequences add theirs.
#include <cstddef>
#include <cstdint>

inline constexpr size_t recording_path_capacity = 260;

struct Recording {
    // User-interface thread writes; other threads read.
    bool active;
    bool paused;
    int64_t start_counter;    // performance counter at the start; 0 after the stop
    int64_t pause_started;    // performance counter when the current pause began; 0 when not paused
    int64_t paused_ticks;     // total paused time so far, in performance-counter ticks
    int64_t first_frame_time; // performance counter of the first frame given to the encoder; 0 until then
    // Full path of the finished file; after the stop, the name the file actually has, or empty when
    // nothing was saved. A click on a notification balloon opens its folder.
    wchar_t final_path[recording_path_capacity];
    // The recording's ".stoptrace.txt" sidecar; empty at start-up. Set by the start, kept after the
    // stop so later events still reach the last recording's sidecar.
    wchar_t stoptrace_path[recording_path_capacity];
    // Disk guard (timer 4): the folder whose free space is checked (empty: no checks), and the
    // low-space warning that the tray status text shows while it stands.
    wchar_t disk_folder[recording_path_capacity];
    bool low_space_warned;

    // --- Frame path and video tick thread ---------------------------------------------------------
    // Set by the start of a recording (main thread) before `active`; read by the frame path.
    uint32_t fps_cap;           // frame-rate cap when the governor is off; 0 = none
    uint32_t governor_fps;      // current target rate; also lowered by the audio clamp (tick thread)
    uint32_t governor_min_fps;  // floor
    uint32_t governor_full_fps; // ceiling
    // Under video_lock (capture threads, the video tick thread, the stop).
    uint32_t applied_rate;   // rate the gate used last
    uint64_t next_frame_due; // gate threshold, in rate x ticks
    int64_t window_start;    // governor window start; 0 = not started
    uint32_t window_callbacks, window_encoded, window_gated, window_failed;
    int64_t last_callback_time;     // time of the latest callback (the tick thread reads it)
    uint64_t callback_count;        // callbacks handled while recording
    int64_t callback_max_gap;       // largest time step between two callbacks
    int64_t previous_callback_time; // for the gap
    // The fields below are touched by several threads and only ever through std::atomic_ref (the
    // record stays assignable, so the start can reset it with `recording = Recording{}`).
    // Capture threads (more than one system thread may deliver frames):
    uint32_t dropped_frames; // frames whose submission failed
    uint64_t timing_samples, work_total, interval_total;
    int64_t previous_callback_start;
    // Submissions under way (frame path and tick thread); the stop waits for 0 with WaitOnAddress.
    uint32_t frames_in_flight;
    uint32_t pending_frame_work;   // the frame path's share
    uint32_t pending_update_work;  // the tick thread's share
    uint32_t encoder_write_failed; // a producer saw the encoder's write_failed
    uint32_t stalled_stop;         // the watchdog reported a stall (once per recording)
    int64_t next_heartbeat;        // tick thread; the start sets it to start + 1 s
};

extern Recording recording;

struct ID3D11Device;
struct HWND__;
// Main thread only: starts a recording of the capture item that the start operations created.
// `device` is a reference this call owns and releases before it returns, in every case; `app_window`
// is the captured top-level window, or null for monitor and region targets. Success shows as
// `recording.active`.
void start_recording(ID3D11Device* device, HWND__* app_window);

// Main thread only. The ordered stop of a running recording; does nothing when none is active.
// Other threads post WM_REC_STOP to the main window instead of calling it.
void stop_recording();

// Main thread only, while a recording is active: pauses or resumes it (the pause shortcut and the HUD).
void toggle_pause();

// Timer 4, main thread: the disk guard's free-space check of `disk_folder`.
void disk_check();
