/*
 * Pure arithmetic behind the frame path: each function takes the state and readings it needs as
 * arguments and returns a decision, so locking and applying the result stay with the caller. The
 * gate and the governor window are updated in place through references, and the other functions
 * only compute.
 */
#include "capture/frame_rules.h"

#include <algorithm>

#include "base/mul_div.h"

// Fill and capacity maxima are taken separately: rings at 40 of 100 and 10 of 1000 give 40 x 100 /
// 1000 = 4 %.
uint32_t audio_pressure_percent(const AudioRingLevel* levels, size_t count) {
    uint32_t used = 0, capacity = 0;
    for (size_t i = 0; i < count; ++i) {
        if (levels[i].capacity == 0) continue;
        used = std::max(used, levels[i].fill);
        capacity = std::max(capacity, levels[i].capacity);
    }
    if (capacity == 0) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(used) * 100 / capacity);
}

// Both sides are in ticks x frames, so no division is needed, and each pass moves the threshold by
// one period. At rate 30 and 10 000 000 ticks per second, a pass at t lets the next frame through
// at t + 333 334 or later. Rate 0 passes every frame and leaves the state alone.
GateResult frame_gate(uint32_t& applied_rate, uint64_t& next_frame_due, uint32_t rate, int64_t t,
                      int64_t qpc_frequency) {
    GateResult r{true, false, applied_rate};
    if (rate == 0) return r;
    const uint64_t m = static_cast<uint64_t>(rate) * static_cast<uint64_t>(t);
    if (rate != applied_rate) {
        next_frame_due = m; // the current frame passes
        r.rate_changed = true;
        applied_rate = rate;
    }
    if (m < next_frame_due) {
        r.pass = false;
    } else {
        // One period per accepted frame keeps the average rate: after a silent stretch, callbacks
        // pass back to back until the threshold has caught up.
        next_frame_due += static_cast<uint64_t>(qpc_frequency);
    }
    return r;
}

// Expected is how many callbacks the rate allows over the span, and gated callbacks beyond the
// surplus above that count as drops. Example: rate 30 over 5 s expects 150; 200 callbacks with 60
// gated leave surplus 50, so 10 unexpected; with 2 failed, drops are 12, ratio 6 %, and the rate
// steps down by 3 to 27.
GovernorDecision governor_count_and_decide(GovernorWindow& w, int64_t t, int64_t qpc_frequency,
                                           bool submitted, bool gated, bool failed, uint32_t rate_now,
                                           uint32_t min_fps, uint32_t full_fps, bool audio_hot) {
    GovernorDecision d{GovernorAction::none, rate_now, 0, 0, 0};
    if (w.window_start == 0) w.window_start = t;
    ++w.window_callbacks;
    if (submitted) ++w.window_encoded;
    if (gated) ++w.window_gated;
    if (failed) ++w.window_failed;
    const int64_t span = t - w.window_start;
    // No decision before five seconds; a non-positive frequency never decides, and
    // window_callbacks is at least 1 past here.
    if (qpc_frequency <= 0 || span < 5 * qpc_frequency) return d;

    const auto expected =
        static_cast<uint32_t>(static_cast<uint64_t>(rate_now) * static_cast<uint64_t>(span) / qpc_frequency);
    const uint32_t surplus = w.window_callbacks - std::min(expected, w.window_callbacks);
    d.unexpected = w.window_gated > surplus ? w.window_gated - surplus : 0;
    d.drops = w.window_failed + d.unexpected;
    const float ratio = static_cast<float>(d.drops) / static_cast<float>(w.window_callbacks);
    d.ratio_percent = static_cast<uint32_t>(ratio * 100.0f + 0.5f);

    if (ratio > 0.05f && rate_now > min_fps) {
        d.action = GovernorAction::down;
        const uint32_t step = std::max(rate_now / 10, 1u);
        const uint32_t lowered = rate_now > step ? rate_now - step : min_fps;
        d.new_rate = std::max(lowered, min_fps);
    } else if (ratio < 0.01f && rate_now < full_fps && !audio_hot) {
        d.action = GovernorAction::up;
        const uint32_t step = std::max((full_fps - rate_now) / 4, 1u);
        d.new_rate = std::min(rate_now + step, full_fps);
    } else {
        d.action = GovernorAction::hold;
    }
    return d;
}

// At 75 % or more the rate is capped at full_fps clamped into 1..5, never raised; from 50 % it
// drops by a quarter, 20 to 15, not below min_fps.
uint32_t audio_clamp_rate(uint32_t governor_fps, uint32_t min_fps, uint32_t full_fps, uint32_t pressure) {
    if (pressure >= 75) {
        const uint32_t cap = std::clamp(full_fps, 1u, 5u);
        return std::min(governor_fps, cap);
    }
    if (pressure >= 50 && governor_fps > min_fps) {
        const uint32_t step = std::max(governor_fps / 4, 1u);
        const uint32_t lowered = governor_fps > step ? governor_fps - step : min_fps;
        return std::max(lowered, min_fps);
    }
    return governor_fps;
}

bool length_limit_hit(int64_t t, int64_t first_frame_time, int64_t start_counter, uint32_t limit_seconds,
                      int64_t qpc_frequency) {
    const int64_t start = first_frame_time != 0 ? first_frame_time : start_counter;
    // A frame time before the start also never hits.
    if (start == 0 || t < start) return false;
    return t - start >= static_cast<int64_t>(limit_seconds) * qpc_frequency;
}

bool size_limit_hit(uint64_t bytes_processed, uint32_t limit_mb) {
    // Multiplying instead of dividing: bytes x 1000 >= limit x 1 043 333 120 is bytes >= limit x 1
    // 043 333.12, which is 99.5 % of limit x 1 048 576; 128 bits keep both products from
    // overflowing.
    return static_cast<unsigned __int128>(bytes_processed) * 1000 >=
           static_cast<unsigned __int128>(limit_mb) * 1043333120u;
}

int64_t recording_time(int64_t counter, int64_t paused_ticks) {
    return counter > paused_ticks ? counter - paused_ticks : 0;
}

bool filler_tick_due(int64_t t, int64_t last_callback_time, int64_t qpc_frequency, uint32_t pressure) {
    if (pressure >= 50) return false;
    // At least one tick, so a tiny frequency still needs a gap; last_callback_time 0 makes a tick
    // due at once.
    const int64_t quarter = std::max<int64_t>(qpc_frequency / 4, 1);
    return last_callback_time == 0 || t - last_callback_time >= quarter;
}

bool worker_stalled(int64_t now, int64_t last_progress, int64_t ticks_per_second) {
    // A clock that stands still or goes back never reports a stall; the 128-bit product keeps the
    // millisecond count from overflowing.
    if (ticks_per_second <= 0 || now <= last_progress) return false;
    return static_cast<__int128>(now - last_progress) * 1000 / ticks_per_second >= 8000;
}

int64_t frame_time_to_counter(int64_t hundred_ns, int64_t qpc_frequency) {
    return mul_div_i64(hundred_ns, qpc_frequency, 10000000);
}
