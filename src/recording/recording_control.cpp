// Stopping, pausing and the disk check, as far as they exist before the capture and encoder paths.
#include <windows.h>

#include "app/app.h"
#include "app/main_window.h"
#include "app/trace.h"
#include "app/tray.h"
#include "recording/recording.h"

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
    const int64_t now = performance_counter();
    if (!recording.paused) {
        recording.paused = true;
        recording.pause_started = now;
        if (!cli_mode) KillTimer(main_window, main_timer_status);
    } else {
        recording.paused_ticks += now - recording.pause_started;
        recording.paused = false;
        recording.pause_started = 0;
        if (!cli_mode && !app_exiting && recording.active)
            SetTimer(main_window, main_timer_status, 1000, nullptr);
    }
    tray_set_icon(tray_state_icon());
    tray_refresh_tooltip();
}

void disk_check() {
    // The recording start chooses disk_folder and the guard's thresholds; until a start exists that
    // fills them, disk_folder stays empty, which means no checks.
}
