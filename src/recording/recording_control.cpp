// Stopping and pausing: the stop as far as it exists before the capture, encoder and audio paths.
#include <windows.h>

#include "app/app.h"
#include "app/main_window.h"
#include "app/trace.h"
#include "app/tray.h"
#include "recording/recording.h"
#include "recording/stop_rules.h"

void stop_recording() {
    if (!recording.active) return;
    // The steps that exist before the capture, encoder and audio paths: the state, the timers, the
    // disk guard, the window that may have been the region border, the icon and the command-line end.
    trace_event(L"stop.begin");
    if (!cli_mode) KillTimer(main_window, main_timer_status);
    FILETIME stop_time{};
    GetSystemTimePreciseAsFileTime(&stop_time);
    recording.stop_time = {stop_time.dwLowDateTime, stop_time.dwHighDateTime};
    recording.stopped = true;
    if (recording.paused) {
        // An open pause is closed into the paused time, so the elapsed time and the manifest omit it.
        PauseClock clock{true, recording.pause_started, recording.paused_ticks};
        pause_end(clock, performance_counter());
        recording.paused_ticks = clock.paused_ticks;
        recording.pause_started = 0;
        recording.paused = false;
    }
    recording.active = false;
    recording.start_counter = 0;
    if (recording.saved_execution_state != 0) SetThreadExecutionState(recording.saved_execution_state);
    KillTimer(main_window, main_timer_audio);
    audio_tick_pending.exchange(0);
    KillTimer(main_window, main_timer_video);
    video_tick_pending.exchange(0);
    reset_disk_guard();
    trace_event(L"stop.video_timer_stopped");
    SetWindowPos(main_window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_HIDEWINDOW);
    SetWindowLongW(main_window, GWL_EXSTYLE, 0);
    tray_set_icon(tray_state_icon());
    tray_refresh_tooltip();
    if (cli_mode) PostMessageW(main_window, WM_CLOSE, 0, 0);
}

void toggle_pause() {
    // The audio thread, the frame path and the tick thread read these; they change only here and in
    // the stop, on this thread.
    PauseClock clock{recording.paused, recording.pause_started, recording.paused_ticks};
    const int64_t now = performance_counter();
    if (!clock.paused) {
        pause_begin(clock, now);
        recording.pause_started = clock.pause_started;
        recording.paused = true;
        if (!cli_mode) KillTimer(main_window, main_timer_status);
    } else {
        pause_end(clock, now);
        recording.paused_ticks = clock.paused_ticks;
        recording.pause_started = 0;
        recording.paused = false;
        if (!cli_mode && !app_exiting && recording.active)
            SetTimer(main_window, main_timer_status, 1000, nullptr);
    }
    tray_set_icon(tray_state_icon());
    tray_refresh_tooltip();
}
