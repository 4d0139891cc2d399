#include "capture/video_tick_thread.h"

#include "core/app.h"
#include "core/trace.h"
#include "capture/constant_rate.h"
#include "capture/frame_path.h"
#include "capture/frame_rules.h"
#include "encode/encoder.h"
#include "core/recording.h"

CounterFn watchdog_counter = performance_counter;

namespace {

// The stall watchdog: eight seconds without a completed message while messages wait, reported once per recording.
void watch_for_stall() {
    Recording& r = recording;
    Encoder& e = encoder;
    if (!r.active || r.stalled_stop.load() || !e.worker || e.worker_done.load() != 0 ||
        e.worker_abandoned.load() != 0 || e.ticks_per_second.load() == 0)
        return;
    const int32_t queued = encoder_queued_count(e);
    if (queued <= 0) return;
    const int64_t progress = e.last_progress.load();
    if (!worker_stalled(watchdog_counter(), progress, e.ticks_per_second.load())) return;
    if (r.stalled_stop.exchange(true)) return;
    trace_eventf(L"encoder.stalled stage=%ls queue=%d", encoder_stage_name(e.stage.load()), queued);
    PostMessageW(main_window, WM_REC_STOP, 0, 0);
}

} // namespace

void video_tick() {
    Recording& r = recording;
    const int64_t now = performance_counter();
    bool send = false, still = false;
    int64_t t = 0;
    bool heartbeat = false;
    AudioClampChange clamp{};
    EnterCriticalSection(&video_lock);
    if (r.active && !r.paused) {
        if (qpc_frequency != 0 && now >= r.next_heartbeat) {
            heartbeat = true;
            r.next_heartbeat = now + qpc_frequency;
        }
        clamp = audio_clamp();
        t = recording_time(now, r.paused_ticks);
        // A constant frame rate repeats the last picture over a still screen instead of ticking.
        still = constant_rate_on();
        send = !still && filler_tick_due(t, r.last_callback_time, qpc_frequency, audio_pressure());
        if (send || still) {
            r.frames_in_flight.fetch_add(1);
            r.pending_update_work.fetch_add(1);
        }
    }
    LeaveCriticalSection(&video_lock);
    trace_audio_clamp(clamp);
    if (heartbeat) trace_event(L"heartbeat.video_update");

    if (send || still) {
        encoder.ticks_per_second = qpc_frequency;
        // A refused post (queue full, encoder not running) is not retried: the next tick tries again.
        if (still)
            constant_rate_still(t);
        else
            (void)encoder_post(encoder, EncoderMessage{message_stream_tick, 0, t, qpc_frequency, nullptr, 0});
        const bool write_failed = encoder.write_failed.load() != 0;
        if (write_failed) r.encoder_write_failed.store(true);
        end_frame_submission(r.pending_update_work);
        if (write_failed) {
            trace_event(L"encoder.write_failed");
            PostMessageW(main_window, WM_REC_STOP, 0, 0);
        }
    }
    watch_for_stall();
}

DWORD WINAPI video_tick_thread_main(void*) noexcept {
    for (;;) {
        // Unbounded: the shutdown sets video_thread_quit and then signals the event, so this always wakes.
        if (WaitForSingleObject(video_wake_event.get(), INFINITE) != WAIT_OBJECT_0) break;
        if (video_thread_quit.load()) break;
        if (video_tick_pending.exchange(0) == 0) continue; // woken without a tick: back to waiting
        video_tick();
    }
    return 0;
}
