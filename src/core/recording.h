#pragma once
// The current recording: one process-wide record, zero at program start and never freed. The start
// sequence resets what it needs and fills it; the stop sequence ends it.
//
// Threads: the user-interface thread runs the start, the stop, the timers, pause and the disk guard;
// the frame callback (capture thread pool) and the video tick thread share the frame-path fields
// under `video_lock`; the audio thread shares the mixer fields under `audio_lock`; the encoder
// worker and the watchdog raise flags. Fields the start writes before it sets `active` and that other
// threads only read after they saw `active` set need no lock: the store to `active` publishes them.
// Every field that two threads touch outside a lock is atomic, with the other thread named.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// FILETIME's layout (UTC, 100 ns since 1601), so that this header stays free of Windows headers.
struct RecordingFileTime {
    uint32_t low;
    uint32_t high;
};

struct Recording {
    // --- State (user-interface thread writes) ---
    // Set as the last state change of a successful start, cleared early in the stop. Read without a
    // lock by the frame callback, the video tick thread, the audio thread and trace_event's callers.
    std::atomic<bool> active;
    // Set and cleared by toggle_pause and the stop. Read by the audio thread (under audio_lock), the
    // frame callback and the video tick thread (under video_lock).
    std::atomic<bool> paused;
    // Performance counter when the current pause began; 0 when not paused. UI thread writes; read by
    // recording_elapsed_ms on any thread.
    std::atomic<int64_t> pause_started;
    // Total paused ticks of this recording. UI thread writes (resume, stop); the frame callback, the
    // video tick thread and the audio thread subtract it from their times.
    std::atomic<int64_t> paused_ticks;
    // QueryPerformanceCounter taken during the start; 0 after the stop. UI thread writes; the frame
    // callback reads it for the length limit.
    std::atomic<int64_t> start_counter;
    // Performance counter of the first frame the encoder accepted; 0 until then. Written by the frame
    // callback outside video_lock; read by timer 2 (UI thread) for the length limit.
    std::atomic<int64_t> first_frame_time;
    // Wall-clock start (GetSystemTimePreciseAsFileTime); the flag is cleared before the call and set
    // after it. UI thread only.
    RecordingFileTime start_time;
    bool start_time_valid;
    // Taken by the stop; `stopped` is cleared at the start. UI thread only.
    RecordingFileTime stop_time;
    bool stopped;
    // True while stop_recording runs: its message boxes pump messages, and no start may begin inside
    // it. UI thread only.
    bool stopping;

    // --- Files (user-interface thread) ---
    // Paths of any length Windows takes (never cut; file calls go through file_api_path).
    // Full path of the finished file (".mp4"); after the stop the name the file actually has, or
    // empty when nothing was kept. A click on a notification balloon opens its folder.
    std::wstring final_path;
    // The file the encoder writes while recording: final_path with ".tmp.mp4" in place of ".mp4".
    // Cleared when the encoder set-up fails and at the end of the stop.
    std::wstring temp_path;
    // final_path followed by ".stoptrace.txt"; while non-empty every trace event is appended to it.
    // Written only through set_stoptrace_path (under the trace lock), because trace_event reads it on
    // any thread. Kept after the stop so that later events still reach the last recording's sidecar.
    std::wstring stoptrace_path;

    // --- Facts fixed at the start (written before `active` is set, read-only afterwards) ---
    int32_t capture_mode; // CaptureType: 1 window, 2 monitor, 3 region
    uint32_t video_codec;
    uint32_t video_profile;
    uint32_t hardware_encoder;
    bool fragmented;   // written crash-safe: our MP4 writer, or the platform's fragmented H.264
    bool system_audio; // a system-audio client was started for this recording
    bool microphone;   // the microphone client was started for this recording
    uint32_t audio_codec;
    uint32_t audio_channels;
    uint32_t audio_sample_rate;
    // VideoMaxFramerate when it was below the compositor rate and so chosen as the frame rate; else 0.
    uint32_t fps_cap;

    // --- Adaptive governor (frame callback and video tick thread, under video_lock) ---
    uint32_t governor_min_fps;  // floor; all three are 0 when EnableAdaptiveGovernor is off
    uint32_t governor_full_fps; // the full (nominal) rate
    uint32_t governor_fps;      // the current target rate; lowered by the governor and audio_clamp
    uint32_t applied_rate;      // the rate the gate used last
    uint64_t next_frame_due;    // gate threshold, in rate x ticks
    int64_t window_start;       // start of the governor's measuring window; 0 = not started
    uint32_t window_callbacks;
    uint32_t window_encoded;
    uint32_t window_gated;
    uint32_t window_failed;
    // Time of the latest callback; the video tick thread reads it (under video_lock) to decide on
    // filler ticks.
    int64_t last_callback_time;
    // Heartbeat of the video tick thread: the start sets it (before `active`); then the tick thread
    // only, under video_lock.
    int64_t next_heartbeat;

    // --- Frame-callback statistics (the diag sidecar) ---
    // Under video_lock: callback count and the largest gap.
    uint64_t callback_count;
    int64_t callback_max_gap;
    int64_t previous_callback_time;
    // Written by the frame callback outside the lock (callbacks of one frame pool never overlap); the
    // stop reads them after capture_stop and its round-trip through video_lock.
    uint64_t timing_samples;
    uint64_t work_total;
    uint64_t interval_total;
    int64_t previous_callback_start;
    // Frames whose submission failed. Frame callback writes outside the lock; the manifest reads it
    // on the UI thread after the stop.
    std::atomic<uint32_t> dropped_frames;

    // --- Flags raised by worker threads ---
    // The encoder reported a failed write (raised by the frame callback and the video tick thread;
    // read by the stop on the UI thread).
    std::atomic<bool> encoder_write_failed;
    // The encoder-stall watchdog (video tick thread) ended the recording; read by the stop.
    std::atomic<bool> stalled_stop;
    // The HUD's Stop was pressed while the start still ran. UI thread only (HUD and start).
    bool stop_during_start;
    // Producers inside a video submission to the encoder (frame callback and video tick thread raise
    // and lower it and WakeByAddressAll at 0; the stop waits on it with WaitOnAddress). 32-bit so that
    // WaitOnAddress can watch it.
    std::atomic<int32_t> frames_in_flight;
    std::atomic<int32_t> pending_frame_work;  // frame callback's share of frames_in_flight
    std::atomic<int32_t> pending_update_work; // video tick thread's share of frames_in_flight

    // --- Audio ---
    // Highest level (0..1) seen on the system side and the microphone. Raised by the audio thread and
    // the stop; read by the HUD and the manifest on the UI thread.
    std::atomic<float> system_peak_level;
    std::atomic<float> mic_peak_level;
    // Packets lost to full capture rings; collected by the stop (UI thread), read by the manifest.
    uint64_t system_capture_drops;
    uint64_t mic_capture_drops;
    // The audio time line (audio thread and the stop's final mix, under audio_lock): position of the
    // next frame handed to the encoder (0 until the first hand-over), the remainder of the
    // frame-to-ticks division, and the forward jumps of the clock with their total length.
    uint64_t audio_clock;
    uint64_t audio_clock_remainder;
    uint64_t clock_jump_count;
    uint64_t clock_jump_total_ms;

    // SetThreadExecutionState's previous state, restored at the stop. UI thread only.
    uint32_t saved_execution_state;

    // --- Disk guard (timer 4, UI thread only) ---
    // Folder whose free space timer 4 checks; empty means no checks.
    std::wstring disk_folder;
    uint64_t free_bytes;        // from the last successful check
    bool free_known;            // free_bytes is current
    bool hud_low_space;         // the guard is on and free space is at or below the warning level
    bool low_space_warned;      // the warning was shown and not cleared; the tray text says so
    bool guard_fired;           // the guard already decided to stop this recording
    bool query_failed_reported; // a failed query was reported; silent until one succeeds
};

extern Recording recording;

// Returns every field to its program-start value (zero). Only while no other thread can touch the
// record: at program start and in tests.
void reset_recording();
