#pragma once
// Capture requests from the shortcuts and the command line, and the start countdown.
#include <windows.h>

#include "core/app.h"

// Set while a capture start runs (begin_capture, the pre-flight dialog's deferred start); shortcuts
// are ignored meanwhile. User-interface thread only.
extern bool start_in_progress;
// The CaptureType of the capture being started; 0 before the first request.
extern int32_t requested_capture_type;

// A capture shortcut: the pre-flight dialog, a countdown or an immediate start.
void request_capture(CaptureType type);
// Starts the capture of a type at once (countdown end, request without delay, command-line start).
// Afterwards `recording.active` tells whether a recording runs.
void begin_capture(CaptureType type);

// Starts recording `region` (monitor-relative, ordered, non-empty) of `monitor`; afterwards
// `recording.active` tells whether a recording runs. Used by the region overlay's Enter.
void start_region_capture(HMONITOR monitor, const RECT& region);

// The countdown (timer 3).
bool countdown_running();
void cancel_countdown();
void countdown_tick();
bool countdown_overlay_visible();
uint32_t countdown_seconds_left();
void paint_countdown(HDC dc, const RECT& client);
