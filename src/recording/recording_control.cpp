// Stopping and pausing. The stop ends the capture, waits a bounded time for the video and audio paths
// (2 s for in-flight frames, 1 s for the audio lock, 2 s of queued audio and 4 s for the encoder's
// worker; all of them within the session's deadline when Windows is ending it), drains the audio,
// writes the diagnostics sidecar and lets the encoder finish; its end (rename, outcome, manifest) is
// conclude_recording_file.
#include <windows.h>

#include <iterator>

#include "core/app.h"
#include "core/trace.h"
#include "core/notices.h"
#include "core/recording.h"
#include "recording/recording_control.h"
#include "ui/preflight/preflight_dialog.h"
#include "recording/stop_rules.h"
#include "core/text_format.h"
// The encoder's media headers must come before the audio headers (both define TIMECODE_SAMPLE, and
// only the encoder's side checks whether it exists).
#include "encode/encoder.h"
#include "audio/audio.h"
#include "capture/capture.h"
#include "capture/constant_rate.h"
#include "capture/frame_rules.h"
#include "recording/diag_sidecar.h"
#include "recording/session_end.h"
#include "recording/stop_conclusion.h"
#include "ui/hud/hud.h"

namespace {

uint64_t filetime_value(const RecordingFileTime& t) {
    return (static_cast<uint64_t>(t.high) << 32) | t.low;
}

bool any_audio_client() {
    return system_capture.open || mic_capture.open || fallback_capture.open;
}

// The in-flight video submissions end within 2 s (less when the session ends sooner), or the encoder
// is given up.
bool wait_for_video_in_flight() {
    const int64_t start = performance_counter();
    const uint32_t limit_ms = session_wait_limit(2000);
    for (;;) {
        int32_t value = recording.frames_in_flight.load();
        if (value == 0) return true;
        if (elapsed_ms_between(start, performance_counter(), qpc_frequency) >= limit_ms) return false;
        WaitOnAddress(&recording.frames_in_flight, &value, sizeof value, 50);
    }
}

// Takes `lock` when it becomes free within `limit_ms`; a thread that holds it longer is left alone.
bool enter_within(CRITICAL_SECTION& lock, uint64_t limit_ms) {
    const int64_t start = performance_counter();
    while (!TryEnterCriticalSection(&lock)) {
        if (elapsed_ms_between(start, performance_counter(), qpc_frequency) >= limit_ms) return false;
        Sleep(1);
    }
    return true;
}

// Under audio_lock (tried for at most 1 s, because the audio thread holds it while it mixes)
// the clients stop and what they captured is mixed and handed over, or discarded after a pause.
bool drain_audio(bool was_paused) {
    trace_event(L"stop.audio_drain_begin");
    if (!enter_within(audio_lock, session_wait_limit(1000))) {
        trace_event(L"stop.audio_lock_timeout");
        return false;
    }
    trace_event(L"stop.audio_lock_acquired");
    for (AudioCapture* c : {&system_capture, &mic_capture, &fallback_capture})
        if (c->open) stop_capture_streams(*c);
    if (was_paused)
        discard_captured_audio();
    else
        mix_audio(true, performance_counter() +
                            qpc_frequency * session_wait_limit(2000) / 1000); // releases every block
    LeaveCriticalSection(&audio_lock);
    trace_event(L"stop.audio_drain_done");
    return true;
}

// What the rings lost, and the last levels.
void collect_audio_losses_and_levels() {
    recording.system_capture_drops = (system_capture.open ? system_capture.overflow_count.load() : 0) +
                                     (fallback_capture.open ? fallback_capture.overflow_count.load() : 0);
    recording.mic_capture_drops = mic_capture.open ? mic_capture.overflow_count.load() : 0;
    const auto take = [](AudioCapture& c, std::atomic<float>& peak) {
        if (!c.open) return;
        const uint32_t raw = c.peak_level.exchange(0);
        const float level = static_cast<float>(raw > 1000000u ? 1000000u : raw) / 1000000.0f;
        if (level > peak.load()) peak.store(level);
    };
    take(system_capture, recording.system_peak_level);
    take(fallback_capture, recording.system_peak_level);
    take(mic_capture, recording.mic_peak_level);
}

// The encoder's worker writes the queued audio for up to 2 s and then finishes the file within 4 s (the
// session's end cuts the audio's time first), or is given up (it is then never touched again and the
// program closes).
bool stop_encoder(bool may_wait) {
    Encoder& e = encoder;
    bool finalized = false;
    if (!may_wait) {
        encoder_stop_timed_out = true;
        e.running.exchange(0);
        e.worker_abandoned.store(1);
        e.stop_timed_out.store(1);
    } else if (e.worker_abandoned.load() == 0 && e.worker) {
        // Finalize keeps its own time; the queued audio is written only from what the stop has beyond it.
        const StopBudget budget =
            split_stop_budget(session_wait_limit(encoder_stop_finalize_ms + encoder_stop_audio_budget_ms),
                              encoder_stop_finalize_ms, encoder_stop_audio_budget_ms);
        encoder_request_stop(e, budget.audio_ms);
        if (!encoder_wait_worker(e, budget.wait_ms)) {
            e.stop_timed_out.store(1);
            e.worker_abandoned.store(1);
        } else {
            finalized = e.finalize_ok.load() != 0;
        }
    }
    if (e.stop_timed_out.load() != 0) encoder_stop_timed_out = true;
    return finalized;
}

ManifestFacts manifest_facts() {
    const Recording& r = recording;
    const Encoder& e = encoder;
    ManifestFacts f{};
    f.start_time_valid = r.start_time_valid;
    f.start_time = filetime_value(r.start_time);
    f.stopped = r.stopped;
    f.stop_time = filetime_value(r.stop_time);
    f.capture_mode = r.capture_mode;
    f.video_codec = static_cast<int32_t>(r.video_codec);
    f.video_profile = static_cast<int32_t>(r.video_profile);
    f.hardware_encoder = r.hardware_encoder != 0;
    f.fragmented = r.fragmented;
    f.system_audio = r.system_audio;
    f.microphone = r.microphone;
    f.audio_codec = static_cast<int32_t>(r.audio_codec);
    f.audio_channels = r.audio_channels;
    f.audio_sample_rate = r.audio_sample_rate;
    f.paused_ticks = r.paused_ticks;
    f.qpc_frequency = qpc_frequency;
    f.output_width = e.output_width;
    f.output_height = e.output_height;
    f.framerate_num = e.framerate_num;
    f.framerate_den = e.framerate_den;
    f.audio_stream = e.audio_stream;
    f.audio_tracks = e.audio_tracks;
    f.frames_written = e.frames_written.load();
    f.encoder_audio_dropped = e.encoder_audio_dropped.load();
    f.duration = e.duration;
    f.time_base = e.time_base.load();
    f.ticks_per_second = e.ticks_per_second.load();
    f.have_video = e.have_video != 0;
    f.last_video_time = e.last_video_time;
    f.dropped_frames = r.dropped_frames.load();
    f.system_capture_drops = r.system_capture_drops;
    f.mic_capture_drops = r.mic_capture_drops;
    return f;
}

bool stop_close_after = false; // the encoder was abandoned: the program closes after this stop

// The window that may have been the region border, the idle icon, and the close after a stall
// or in command-line mode. Runs once the manifest is saved, perhaps from a dialog's loop.
void end_stop() {
    SetWindowPos(main_window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_HIDEWINDOW);
    SetWindowLongW(main_window, GWL_EXSTYLE, 0);
    tray_set_icon(tray_state_icon());
    tray_refresh_tooltip();
    if (stop_close_after || cli_mode) PostMessageW(main_window, WM_CLOSE, 0, 0);
    recording.stopping = false;
    // A pre-flight test ends here: its limits come back and its result reopens the dialog.
    preflight_test_result();
}

} // namespace

void stop_recording() {
    if (!recording.active) return;
    recording.stopping = true; // cleared when the stop has ended, whichever way it ends
    // The HUD goes first, so it never shows a stopping recording.
    trace_event(L"stop.begin");
    hide_recording_hud();
    if (!cli_mode) KillTimer(main_window, main_timer_status);
    hud.hud_monitor = nullptr;
    FILETIME stop_time{};
    GetSystemTimePreciseAsFileTime(&stop_time);
    recording.stop_time = {stop_time.dwLowDateTime, stop_time.dwHighDateTime};
    recording.stopped = true;
    // An open pause is closed into the paused time, so the elapsed time and the manifest omit it.
    const bool was_paused = recording.paused;
    if (was_paused) {
        PauseClock clock{true, recording.pause_started, recording.paused_ticks};
        pause_end(clock, performance_counter());
        recording.paused_ticks = clock.paused_ticks;
        recording.pause_started = 0;
        recording.paused = false;
    }
    // The end of the video's time line with a constant frame rate.
    const int64_t stop_clock = recording_time(performance_counter(), recording.paused_ticks);
    // No more ticks reach the audio and video threads.
    recording.active = false;
    recording.start_counter = 0;
    if (recording.saved_execution_state != 0) SetThreadExecutionState(recording.saved_execution_state);
    const bool had_audio = any_audio_client();
    if (had_audio) {
        KillTimer(main_window, main_timer_audio);
        audio_tick_pending.exchange(0);
    }
    KillTimer(main_window, main_timer_video);
    video_tick_pending.exchange(0);
    reset_disk_guard();
    trace_event(L"stop.video_timer_stopped");

    // No new frames; a callback or tick in progress finishes; in-flight submissions end.
    capture_stop();
    trace_event(L"stop.capture_stopped");
    trace_event(L"stop.video_state_wait_begin");
    // Bounded like the audio lock's wait: a frame callback that holds the lock longer is given up with
    // the encoder, which is then never touched again.
    const bool video_lock_taken = enter_within(video_lock, session_wait_limit(1000));
    if (video_lock_taken) LeaveCriticalSection(&video_lock);
    trace_event(video_lock_taken ? L"stop.video_state_wait_done" : L"stop.video_lock_timeout");
    trace_event(L"stop.video_encoder_wait_begin");
    wchar_t counts[128];
    format_text(counts, std::size(counts), L"%ls total=%ld frame=%ld update=%ld",
                L"stop.video_encoder_wait_counts", static_cast<long>(recording.frames_in_flight.load()),
                static_cast<long>(recording.pending_frame_work.load()),
                static_cast<long>(recording.pending_update_work.load()));
    trace_event(counts);
    const bool video_drained = video_lock_taken && wait_for_video_in_flight();
    trace_event(video_drained ? L"stop.video_encoder_wait_done" : L"stop.video_encoder_wait_timeout");
    if (video_drained && constant_rate_on()) constant_rate_stop(stop_clock);

    // The audio drain, the sidecar, the losses and levels, the clients stopped.
    const bool audio_drained = had_audio && drain_audio(was_paused);
    trace_event(L"stop.diag_begin");
    write_diag_sidecar();
    trace_event(L"stop.diag_done");
    collect_audio_losses_and_levels();
    if (audio_drained) {
        // With the lock timed out, the clients and their threads are left alone: the audio thread may
        // still be inside them.
        stop_audio_captures({&fallback_capture, &mic_capture, &system_capture},
                            session_wait_limit(capture_thread_stop_ms));
        trace_event(L"stop.audio_capture_stopped");
    }

    // The encoder finishes the file.
    trace_event(L"stop.encoder_stop_begin");
    const bool finalized = stop_encoder(video_drained && (!had_audio || audio_drained));
    StopConclusion conclusion{};
    conclusion.stalled = encoder.stop_timed_out.load() != 0;
    conclusion.has_video = !conclusion.stalled && encoder.have_video != 0;
    conclusion.finalized = finalized;
    trace_event(conclusion.stalled ? L"stop.encoder_stop_timeout" : L"stop.encoder_stop_done");
    conclusion.write_failed = recording.encoder_write_failed.load();
    conclusion.device_lost = encoder.device_lost.load() != 0;

    // Rename, outcome, folder, manifest and the saved window; then the end of the stop.
    stop_close_after = conclusion.stalled;
    conclude_recording_file(conclusion, manifest_facts(), end_stop);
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
