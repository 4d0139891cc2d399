#pragma once
// The current recording. The start sequence resets it and fills it; the stop sequence ends it.
// This holds the fields that the shell already reads (state, times, the trace sidecar, the saved file,
// the disk guard's standing warning); the start and stop sequences add theirs.
#include <atomic>
#include <cstddef>
#include <cstdint>

inline constexpr size_t recording_path_capacity = 260;

struct Recording {
    // Written by the user-interface thread; read by the audio, video tick and encoder threads (the
    // elapsed time in their trace lines, whether to deliver), hence atomic.
    std::atomic<bool> active;
    std::atomic<bool> paused;
    std::atomic<int64_t> start_counter; // performance counter at the start; 0 after the stop
    std::atomic<int64_t> pause_started; // performance counter when the current pause began; 0 when not paused
    std::atomic<int64_t> paused_ticks;  // total paused time so far, in performance-counter ticks
    // Performance counter of the first frame given to the encoder; 0 until then. Written by the frame
    // path, read by the user-interface thread (the length limit).
    std::atomic<int64_t> first_frame_time;
    // Full path of the finished file; after the stop, the name the file actually has, or empty when
    // nothing was saved. A click on a notification balloon opens its folder.
    wchar_t final_path[recording_path_capacity];
    // The recording's ".stoptrace.txt" sidecar; empty at start-up. Set by the start, kept after the
    // stop so later events still reach the last recording's sidecar. trace_event reads it on any
    // thread under the trace lock, so it is written only through set_stoptrace_path (app/trace.h).
    wchar_t stoptrace_path[recording_path_capacity];
    // Disk guard (timer 4): the folder whose free space is checked (empty: no checks), and the
    // low-space warning that the tray status text shows while it stands.
    wchar_t disk_folder[recording_path_capacity];
    bool low_space_warned;
};

extern Recording recording;

// Every field back to zero / empty (between runs, and for the tests). User-interface thread only,
// while no other thread reads the record.
void reset_recording();

// Main thread only. The ordered stop of a running recording; does nothing when none is active.
// Other threads post WM_REC_STOP to the main window instead of calling it.
void stop_recording();

// Main thread only, while a recording is active: pauses or resumes it (the pause shortcut and the HUD).
void toggle_pause();

// Timer 4, main thread: the disk guard's free-space check of `disk_folder`.
void disk_check();
