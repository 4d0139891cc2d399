#include "capture/frame_path.h"

#include "capture/constant_rate.h"
#include "core/app.h"
#include "core/settings.h"
#include "core/trace.h"
#include "encode/encoder.h"
// After the encoder's header: MinGW's strmif.h must come before ksmedia.h (through audioclient.h).
#include "audio/audio.h"
#include "core/recording.h"

namespace {

// The rings of the three audio capture clients. A client without a ring (not started, or already
// stopped) has capacity 0 and does not count. The positions are atomics the capture threads and the
// audio thread move; the ring itself exists while the recording runs, since the stop ends the capture
// before it stops the audio clients.
size_t audio_client_ring_levels(AudioRingLevel* out, size_t capacity) {
    AudioCapture* const clients[] = {&system_capture, &fallback_capture, &mic_capture};
    size_t count = 0;
    for (AudioCapture* client : clients) {
        if (count == capacity) break;
        const uint32_t size = client->ring ? client->ring_size : 0;
        out[count++] = {size ? client->write_pos.load() - client->read_pos.load() : 0, size};
    }
    return count;
}

} // namespace

AudioRingLevelsFn audio_ring_levels = audio_client_ring_levels;

namespace {

constexpr size_t max_audio_clients = 3;

struct AudioReading {
    bool active;
    uint32_t pressure;
};

AudioReading read_audio() {
    AudioRingLevel levels[max_audio_clients]{};
    const AudioRingLevelsFn source = audio_ring_levels;
    const size_t count = source ? source(levels, max_audio_clients) : 0;
    bool active = false;
    for (size_t i = 0; i < count; ++i)
        active = active || levels[i].capacity != 0;
    return {active, audio_pressure_percent(levels, count)};
}

void reset_governor_window(Recording& r) {
    r.window_start = 0;
    r.window_callbacks = r.window_encoded = r.window_gated = r.window_failed = 0;
}

const wchar_t* action_name(GovernorAction a) {
    switch (a) {
    case GovernorAction::down: return L"down";
    case GovernorAction::up: return L"up";
    default: return L"hold";
    }
}

// Under video_lock: count this callback and, every five seconds, move the rate.
void run_governor(int64_t t, bool submit, bool gated, bool failed) {
    Recording& r = recording;
    EnterCriticalSection(&video_lock);
    const uint32_t rate_now = r.governor_fps;
    if (settings.EnableAdaptiveGovernor == 0 || rate_now == 0) {
        LeaveCriticalSection(&video_lock);
        return;
    }
    GovernorWindow w{r.window_start, r.window_callbacks, r.window_encoded, r.window_gated, r.window_failed};
    const AudioReading audio = read_audio();
    const bool audio_hot = audio.active && audio.pressure >= 50;
    const GovernorDecision d = governor_count_and_decide(w, t, qpc_frequency, submit, gated, failed, rate_now,
                                                         r.governor_min_fps, r.governor_full_fps, audio_hot);
    if (d.action == GovernorAction::none) {
        r.window_start = w.window_start;
        r.window_callbacks = w.window_callbacks;
        r.window_encoded = w.window_encoded;
        r.window_gated = w.window_gated;
        r.window_failed = w.window_failed;
        LeaveCriticalSection(&video_lock);
        return;
    }
    r.governor_fps = d.new_rate;
    reset_governor_window(r);
    LeaveCriticalSection(&video_lock);
    trace_eventf(
        L"encoder.governor rate=%u callbacks=%u encoded=%u gate=%u unexpected=%u drops=%u ratio=%u%% "
        L"audio=%u action=%ls",
        rate_now, w.window_callbacks, w.window_encoded, w.window_gated, d.unexpected, d.drops,
        d.ratio_percent, audio_hot ? 1u : 0u, action_name(d.action));
}

// The length and size limits: true when a limit was hit (the stop was requested).
bool check_limits(int64_t t) {
    const bool length_on = settings.EnableLimitLength != 0 && settings.LimitLength != 0;
    const bool size_on = settings.EnableLimitSize != 0 && settings.LimitSize != 0;
    if (!length_on && !size_on) return false;
    bool hit = length_on && length_limit_hit(t, recording.first_frame_time, recording.start_counter,
                                             settings.LimitLength, qpc_frequency);
    if (!hit && size_on) {
        const uint64_t bytes = encoder.stats_ready.load() ? encoder.bytes_processed.load() : 0;
        hit = size_limit_hit(bytes, settings.LimitSize);
    }
    if (!hit) return false;
    trace_event(L"frame.limit_stop");
    PostMessageW(main_window, WM_REC_STOP, 0, 0);
    return true;
}

} // namespace

uint32_t audio_pressure() {
    return read_audio().pressure;
}

AudioClampChange audio_clamp() {
    Recording& r = recording;
    if (settings.EnableAdaptiveGovernor == 0 || r.governor_fps == 0) return {};
    const AudioReading audio = read_audio();
    if (!audio.active) return {};
    const uint32_t old_rate = r.governor_fps;
    const uint32_t new_rate =
        audio_clamp_rate(old_rate, r.governor_min_fps, r.governor_full_fps, audio.pressure);
    if (new_rate == old_rate) return {};
    r.governor_fps = new_rate;
    reset_governor_window(r);
    return {old_rate, new_rate, audio.pressure};
}

void trace_audio_clamp(const AudioClampChange& change) {
    if (change.old_rate != change.new_rate)
        trace_eventf(L"encoder.audio_clamp %u->%u pressure=%u", change.old_rate, change.new_rate,
                     change.pressure);
}

void end_frame_submission(std::atomic<int32_t>& share) {
    share.fetch_sub(1);
    if (recording.frames_in_flight.fetch_sub(1) == 1) WakeByAddressAll(&recording.frames_in_flight);
}

bool on_frame(Capture&, const CapturedFrame* frame) {
    if (!frame)
        handle_capture_closed();
    else
        handle_captured_frame(frame->texture, frame->crop, frame->time);
    return true;
}

void handle_capture_closed() {
    trace_event(L"frame.null");
    PostMessageW(main_window, WM_REC_STOP, 0, 0);
}

void handle_captured_frame(ID3D11Texture2D* texture, const RECT& crop, int64_t frame_time) {
    Recording& r = recording;
    if (!r.active) return;
    const int64_t enter = performance_counter();

    // The recording clock, the gate and the governor, under video_lock.
    EnterCriticalSection(&video_lock);
    if (!r.active || r.paused) {
        LeaveCriticalSection(&video_lock);
        return;
    }
    const int64_t t = recording_time(frame_time, r.paused_ticks);
    if (r.previous_callback_time != 0 && t > r.previous_callback_time &&
        t - r.previous_callback_time > r.callback_max_gap)
        r.callback_max_gap = t - r.previous_callback_time;
    ++r.callback_count;
    r.previous_callback_time = t;

    const AudioClampChange clamp = audio_clamp();

    const bool governed = settings.EnableAdaptiveGovernor != 0 && r.governor_fps != 0;
    const uint32_t rate = governed ? r.governor_fps : r.fps_cap;
    const GateResult gate = frame_gate(r.applied_rate, r.next_frame_due, rate, t, qpc_frequency);
    if (gate.rate_changed) reset_governor_window(r);
    bool pass = gate.pass;
    const bool gated = !gate.pass;
    const AudioReading audio = read_audio();
    if (audio.active && audio.pressure >= 75) pass = false; // back-pressure, not counted as gated
    const bool submit = pass && r.last_callback_time < t;
    r.last_callback_time = t;
    const bool governor_active = settings.EnableAdaptiveGovernor != 0 && r.governor_fps != 0;
    if (submit) {
        // Raised before the lock is released: the stop takes the lock once and then waits for this
        // count to reach zero before it finishes the encoder.
        r.frames_in_flight.fetch_add(1);
        r.pending_frame_work.fetch_add(1);
    }
    LeaveCriticalSection(&video_lock);
    trace_audio_clamp(clamp); // outside the lock: a trace line may wait on a slow output folder

    if (gate.rate_changed) {
        if (gate.old_rate != 0)
            trace_eventf(L"encoder.rate_change %u->%u", gate.old_rate, rate);
        else
            trace_eventf(L"encoder.rate_start %u", rate);
    }

    // The submission, outside the lock; frames_in_flight (raised above) lets the stop wait for it.
    bool failed = false;
    if (submit) {
        // With a constant frame rate the frame goes to its slot on the recording's time line.
        const bool accepted = constant_rate_on()
                                  ? constant_rate_frame(texture, crop, t)
                                  : encoder_submit_video(encoder, texture, crop, t, qpc_frequency);
        if (!accepted) {
            r.dropped_frames.fetch_add(1);
            failed = true;
        } else {
            int64_t none = 0; // only the first accepted frame sets it
            r.first_frame_time.compare_exchange_strong(none, t);
        }
        const bool write_failed = encoder.write_failed.load() != 0;
        if (write_failed) r.encoder_write_failed.store(true);
        end_frame_submission(r.pending_frame_work);
        if (write_failed) {
            trace_event(L"encoder.write_failed");
            PostMessageW(main_window, WM_REC_STOP, 0, 0);
        }
    }

    if (governor_active) run_governor(t, submit, gated, failed);
    if (check_limits(t)) return;

    // The callback's own cost and spacing.
    const int64_t exit = performance_counter();
    r.timing_samples += 1;
    r.work_total += static_cast<uint64_t>(exit - enter);
    const int64_t previous = r.previous_callback_start;
    r.previous_callback_start = enter;
    if (previous != 0 && enter > previous) r.interval_total += static_cast<uint64_t>(enter - previous);
}
