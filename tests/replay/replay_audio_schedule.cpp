/*
 * Turns stream clock readings into the shift between stream frames and input frames. observe
 * converts each reading into a shift and keeps the largest per 50 ms window, and estimate takes
 * the larger of the current and previous windows. next_chunk, called once per consecutive chunk,
 * moves the shift in use toward that estimate. Once input has started, observe also records how
 * far the shift in use is from the estimate.
 */
#include "replay/replay_audio_schedule.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double deadband_seconds = 0.0005; // smaller differences are left alone
constexpr double jump_seconds = 0.004;      // larger ones are taken at once
constexpr uint32_t frames_per_correction = 100;
} // namespace

ReplayAudioSchedule::ReplayAudioSchedule(uint32_t rate, int64_t counter_frequency, int64_t start_counter,
                                         int64_t input_frames)
    : rate_(rate), counter_frequency_(counter_frequency), start_counter_(start_counter),
      input_frames_(input_frames) {}

void ReplayAudioSchedule::observe(uint64_t position, int64_t counter) {
    // A non-positive frequency would divide by zero.
    if (position == 0 || counter_frequency_ <= 0) return;
    // Position 4800 at 100 s with start 100.5 s and 48000 Hz gives 4800 + 24000 = 28800.
    const double shift = static_cast<double>(position) - static_cast<double>(counter - start_counter_) *
                                                             rate_ / static_cast<double>(counter_frequency_);
    if (!has_clock_) {
        has_clock_ = true;
        window_max_ = previous_max_ = shift;
        window_start_ = counter;
    } else if (counter - window_start_ >= counter_frequency_ / 20) {
        previous_max_ = window_max_;
        window_max_ = shift;
        window_start_ = counter;
    } else {
        window_max_ = std::max(window_max_, shift);
    }
    if (!input_started_) return;
    const int64_t heard = static_cast<int64_t>(position) - shift_;
    if (heard < 0 || heard >= input_frames_) return;
    // A shift in use of 28848 against an estimate of 28800 gives +1 ms.
    const double offset_ms = (static_cast<double>(shift_) - estimate()) * 1000.0 / rate_;
    offset_sum_ms_ += offset_ms;
    ++offset_count_;
    // Keeps the sign of the largest magnitude.
    if (std::fabs(offset_ms) > std::fabs(max_offset_ms_)) max_offset_ms_ = offset_ms;
}

double ReplayAudioSchedule::estimate() const {
    return std::max(window_max_, previous_max_);
}

int64_t ReplayAudioSchedule::next_chunk(int64_t stream_frame, uint32_t count) {
    // Below -count, so even the chunk's last frame maps below input frame 0, which is silence.
    if (!has_clock_) return -static_cast<int64_t>(count) - 1;
    const auto target = static_cast<int64_t>(std::llround(estimate()));
    if (!input_started_) {
        shift_ = target;
        const int64_t first = stream_frame - shift_;
        if (first + static_cast<int64_t>(count) > 0) {
            input_started_ = true;
            // A positive first means input frames 0 to first - 1 were already due and are skipped.
            skipped_at_start_ = std::max<int64_t>(first, 0);
        }
        return first;
    }
    const int64_t error = target - shift_;
    const auto abs_error = static_cast<double>(error < 0 ? -error : error);
    // At 48000 Hz the jump threshold is 192 frames and the deadband is 24 frames.
    if (abs_error > jump_seconds * rate_) {
        shift_ = target;
        ++jumps_;
    } else if (abs_error > deadband_seconds * rate_) {
        // 480 frames give a step of 4; chunks under 200 frames still give 1.
        const int64_t step = std::max<int64_t>(1, count / frames_per_correction);
        const int64_t applied = std::clamp(error, -step, step);
        shift_ += applied;
        corrected_frames_ += applied < 0 ? -applied : applied;
    }
    return stream_frame - shift_;
}

bool ReplayAudioSchedule::finished(uint64_t position) const {
    return input_started_ && static_cast<int64_t>(position) - shift_ >= input_frames_;
}

double ReplayAudioSchedule::mean_offset_ms() const {
    // NaN when no reading fell inside the input.
    return offset_count_ > 0 ? offset_sum_ms_ / static_cast<double>(offset_count_) : std::nan("");
}
