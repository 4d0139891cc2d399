#include "shell/main_window.h"

#include <uxtheme.h>

#include "core/app.h"
#include "core/settings.h"
#include "core/modeless_dialogs.h"
#include "shell/shutdown.h"
#include "core/trace.h"
#include "shell/tray.h"
#include "core/tray_rules.h"
#include "core/ui_resources.h"
#include "shell/preflight_start.h"
#include "shell/startup_recovery.h"
#include "recording/manifest_saving.h"
#include "core/recording.h"
#include "recording/recording_control.h"
#include "recording/session_end.h"
#include "recording/capture_request.h"
#include "ui/hud/hud.h"
#include "ui/overlays/region_overlay.h"
#include "ui/preflight/preflight_dialog.h"

namespace {

// Timer 2: wakes the video tick thread, then tests the length limit.
void on_video_timer() {
    if (recording.paused) return;
    const int64_t now = performance_counter();
    video_tick_pending.exchange(1);
    if (video_wake_event) SetEvent(video_wake_event.get());
    LengthLimitInput in{};
    in.now = now;
    in.paused_ticks = recording.paused_ticks;
    in.first_frame_time = recording.first_frame_time;
    in.start_counter = recording.start_counter;
    in.enabled = settings.EnableLimitLength != 0;
    in.limit_seconds = settings.LimitLength;
    in.frequency = qpc_frequency;
    if (length_limit_reached(in)) {
        // Repeats on later ticks until the stop clears `active`; extra requests are ignored then.
        trace_event(L"timer.limit_stop");
        PostMessageW(main_window, WM_REC_STOP, 0, 0);
    }
}

// True when the timer was handled; timers 1, 2, 4 and 7 go to the default procedure while idle.
bool on_timer(WPARAM id) {
    if (id == main_timer_countdown) {
        countdown_tick();
        return true;
    }
    const bool ours =
        id == main_timer_audio || id == main_timer_video || id == main_timer_disk || id == main_timer_status;
    if (!ours || !recording.active) return false;
    switch (id) {
    case main_timer_audio:
        audio_tick_pending.exchange(1);
        if (audio_wake_event) SetEvent(audio_wake_event.get());
        break;
    case main_timer_video: on_video_timer(); break;
    case main_timer_disk: disk_check(); break;
    case main_timer_status:
        if (!recording.paused && !cli_mode) tray_refresh_tooltip();
        break;
    default: break;
    }
    return true;
}

LRESULT on_power_broadcast(WPARAM event, LPARAM flags) {
    switch (suspend_answer(event, flags, recording.active)) {
    case SuspendAnswer::deny: return broadcast_query_deny;
    case SuspendAnswer::stop_then_allow: stop_recording(); return TRUE;
    case SuspendAnswer::allow:
    default: return TRUE;
    }
}

// Windows ends the process as soon as WM_ENDSESSION returns, and about 5 s after it sent it in any case
// (a shutdown reason on this hidden window buys no time). A running recording is ended within the
// session's deadline (the file is crash-safe as far as written); a manifest whose hash does not fit
// stays pending: its marker is on disk and the next start writes it.
void end_session(bool close_app) {
    session_end_confirmed(close_app);
    if (recording.active) {
        trace_event(L"message.end_session_stop");
        stop_recording();
    }
    if (!finish_manifest_save(session_wait_limit(session_end_limit_ms)))
        trace_event(L"message.end_session_manifest_pending");
    // An installer or Windows itself (restart manager) asked the program to close: it exits after the stop.
    if (close_app) {
        trace_event(L"message.end_session_close_app");
        PostMessageW(main_window, WM_CLOSE, 0, 0);
    }
}

void on_hotkey(WPARAM id) {
    // The stop is still saving the last recording (its manifest): nothing starts, pauses or stops
    // until it has finished.
    if (manifest_saving()) return;
    HotkeyContext context{};
    context.recording = recording.active;
    context.start_in_progress = start_in_progress;
    context.countdown_running = countdown_running();
    context.region_overlay_open = region_overlay_open();
    context.stop_in_progress = recording.stopping;
    context.settings_dialog_open = settings_dialog_open;
    switch (hotkey_action(id, context)) {
    case HotkeyAction::toggle_pause: toggle_pause(); break;
    case HotkeyAction::stop:
        trace_event(L"message.hotkey_stop");
        PostMessageW(main_window, WM_REC_STOP, 0, 0);
        break;
    case HotkeyAction::cancel_countdown:
        close_preflight_dialog();
        cancel_countdown();
        break;
    case HotkeyAction::request_capture:
        close_preflight_dialog();
        request_capture(static_cast<CaptureType>(id));
        break;
    case HotkeyAction::close_preflight: close_preflight_dialog(); break;
    case HotkeyAction::ignore:
    default: break;
    }
}

void on_paint(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (!dc) return;
    RECT client{};
    GetClientRect(window, &client);
    HDC buffer_dc = nullptr;
    HPAINTBUFFER buffer = BeginBufferedPaint(dc, &client, BPBF_COMPATIBLEBITMAP, nullptr, &buffer_dc);
    if (buffer) {
        if (region_overlay_open())
            paint_region_overlay(buffer_dc, client);
        else if (countdown_overlay_visible() && countdown_seconds_left() > 0)
            paint_countdown(buffer_dc, client);
        else
            paint_region_border(buffer_dc, client);
        EndBufferedPaint(buffer, TRUE);
    }
    EndPaint(window, &ps);
}

} // namespace

LRESULT CALLBACK main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    // Explorer (re)started: the notification area is new and empty.
    if (message == ui_resources.taskbar_created_message && message != 0) {
        tray_add(window);
        return 0;
    }
    switch (message) {
    case WM_CREATE:
        BufferedPaintInit();
        tray_add(window);
        return 0;
    case WM_DESTROY: app_shutdown(); return 0;
    case WM_CLOSE:
        if (manifest_saving())
            close_after_saving(); // Exit waits for the recording to be saved
        else if (region_overlay_open() && !session_close_requested())
            cancel_region_overlay();
        else
            DestroyWindow(window);
        return 0;
    case WM_ACTIVATEAPP:
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE:
        if (region_overlay_open()) return region_overlay_message(window, message, wparam, lparam);
        break;
    case WM_TIMER:
        if (on_timer(wparam)) return 0;
        break;
    case WM_POWERBROADCAST: return on_power_broadcast(wparam, lparam);
    // Sign-out, restart, shutdown or an installer: never vetoed, answered at once, and the recording's
    // stop begins right after the answer, so that little is left when the session really ends.
    case WM_QUERYENDSESSION: session_end_queried(); return TRUE;
    case WM_ENDSESSION:
        if (wparam != FALSE)
            end_session((lparam & ENDSESSION_CLOSEAPP) != 0);
        else
            session_end_cancelled();
        return 0;
    case WM_REC_MANIFEST_SAVED: manifest_save_ended(); return 0;
    case WM_REC_RECOVERY: startup_recovery_progress(wparam); return 0;
    case WM_HOTKEY: on_hotkey(wparam); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: on_paint(window); return 0;
    case WM_REC_ACTIVATE: tray_balloon(L"Vorlith is already running!", app_caption, NIIF_INFO); return 0;
    case WM_REC_STOP:
        if (recording.active) {
            trace_event(L"message.stop_capture");
            stop_recording();
        }
        return 0;
    case wm_rec_unused: return 0;
    case WM_REC_PAUSE:
        if (recording.active) {
            toggle_pause();
            hud_update_time(hud.display_window);
        }
        return 0;
    case WM_REC_TRAY: return tray_callback(lparam);
    case WM_REC_PREFLIGHT_START: preflight_deferred_start(wparam != 0 ? 1 : 0); return 0;
    default: break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}
