#pragma once
// The start and stop sequences of a recording, pause and the disk guard: what drives the capture, the
// encoder and the audio clients. The record they fill is `recording` (core/recording.h).
#include <windows.h>

#include "core/recording.h"

struct ID3D11Device;

// The three start operations (user-interface thread): check the target, show the HUD, create the
// device and the item, then start the recording; refusals and failures are balloons.
void start_window_recording(HWND window);
void start_monitor_recording(HMONITOR monitor);
// The pre-flight dialog's region: its monitor and its rectangle relative to that monitor.
void start_region_recording(HMONITOR monitor, const RECT& region);

// Main thread only: starts a recording of the capture item that the start operations created.
// `device` is a reference this call owns and releases before it returns, in every case; `app_window`
// is the captured top-level window, or null for monitor and region targets. Success shows as
// `recording.active`.
void start_recording(ID3D11Device* device, HWND app_window);

// Main thread only. The ordered stop of a running recording; does nothing when none is active.
// Other threads post WM_REC_STOP to the main window instead of calling it.
void stop_recording();

// Main thread only, while a recording is active: pauses or resumes it (the pause shortcut and the HUD).
void toggle_pause();

// Timer 4, main thread: the disk guard's free-space check of `disk_folder` (warns once when low,
// stops the recording at the guard or when the folder disappears).
void disk_check();
// The guard's stop: tells the user why (once per recording) and posts WM_REC_STOP.
void disk_guard_stop(bool folder_missing);
// Kills timer 4 and clears the guard's state (every start, and the stop).
void reset_disk_guard();
