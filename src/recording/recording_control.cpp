// Stopping, pausing and the disk check, as far as they exist before the capture and encoder paths.
#include <windows.h>

#include "app/app.h"
#include "app/main_window.h"
#include "app/trace.h"
#include "app/tray.h"
#include "recording/recording.h"
#include "recording/stop_rules.h"

void stop_recording() {
    if (!recording.active) return;
    // No capture session, encoder or audio client can exist yet (nothing starts them), so ending the
    // recording means ending its state: the timers, the open pause, the icon and, in command-line
    // mode, the process.
    trace_event(L"stop.begin");
    recording.active = false;
    for (UINT_PTR id : {main_timer_audio, main_timer_video, main_timer_disk, main_timer_status})
        KillTimer(main_window, id);
    if (recording.paused) {
        recording.paused_ticks += performance_counter() - recording.pause_started;
        recording.paused = false;
        recording.pause_started = 0;
    }
    recording.start_counter = 0;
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
