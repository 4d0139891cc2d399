#pragma once
// The current recording. The start sequence resets it and fills it; the stop sequence ends it.
// This holds the fields that the shell already reads (elapsed time, the trace sidecar); the start
// and stop sequences add theirs.
#include <cstdint>

struct Recording {
    // User-interface thread writes; other threads read.
    bool active;
    bool paused;
    int64_t start_counter; // performance counter at the start
    int64_t pause_started; // performance counter when the current pause began
    int64_t paused_ticks;  // total paused time so far, in performance-counter ticks
    // The recording's ".stoptrace.txt" sidecar; empty at start-up. Set by the start, kept after the
    // stop so later events still reach the last recording's sidecar.
    wchar_t stoptrace_path[260];
};

extern Recording recording;
