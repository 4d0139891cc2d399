/*
 * Defines the global Recording, and puts its flags, pause counters, first-frame time, three paths
 * and low-space warning back to idle values.
 */
#include "recording/recording.h"

#include <cwchar>

Recording recording;

void reset_recording() {
    recording.active = false;
    recording.paused = false;
    recording.start_counter = 0;
    recording.pause_started = 0;
    recording.paused_ticks = 0;
    recording.first_frame_time = 0;
    recording.final_path[0] = L'\0';
    recording.stoptrace_path[0] = L'\0';
    recording.disk_folder[0] = L'\0';
    recording.low_space_warned = false;
}
