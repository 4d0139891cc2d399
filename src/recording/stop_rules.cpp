/*
 * Helpers of the stop and pause logic, counting in performance-counter ticks: a pause clock,
 * tick-to-millisecond conversion, the split of a stop's time budget, the choice of outcome and the
 * diagnostics text. They share no state and work only on their arguments.
 */
#include "recording/stop_rules.h"

#include "core/text_format.h"
#include "base/mul_div.h"

namespace {

// Counter arithmetic stays far below 2^63 (a counter value, 10^6 and a call count).
uint64_t mul_div_u64(uint64_t value, uint64_t numerator, uint64_t denominator) {
    return static_cast<uint64_t>(mul_div_i64(static_cast<int64_t>(value), static_cast<int64_t>(numerator),
                                             static_cast<int64_t>(denominator)));
}

} // namespace

// A second begin while already paused keeps the first start, so the same pause is never counted
// twice.
void pause_begin(PauseClock& clock, int64_t now) {
    if (clock.paused) return;
    clock.paused = true;
    clock.pause_started = now;
}

// Adds the paused span once; for example, a pause from tick 1000 to 1500 adds 500. A now at or
// before the start adds nothing.
void pause_end(PauseClock& clock, int64_t now) {
    if (!clock.paused) return;
    if (now > clock.pause_started) clock.paused_ticks += now - clock.pause_started;
    clock.paused = false;
    clock.pause_started = 0;
}

// Zero means an unset counter, and a counter not before now gives 0 instead of a negative span.
// For example, 25,000,000 ticks at 10,000,000 per second give 2500 ms.
uint64_t elapsed_ms_between(int64_t counter, int64_t now, int64_t frequency) {
    if (frequency <= 0 || counter == 0 || counter >= now) return 0;
    return mul_div_u64(static_cast<uint64_t>(now - counter), 1000, static_cast<uint64_t>(frequency));
}

// Finalizing is served first and audio from what remains; the result holds audio's share, then the
// total. For example, 4000 available with 3000 for finalize and 2000 for audio give 1000 and 4000,
// while 1000 available gives 0 and 1000.
StopBudget split_stop_budget(uint32_t available_ms, uint32_t finalize_ms, uint32_t audio_ms) {
    const uint32_t finalize = available_ms < finalize_ms ? available_ms : finalize_ms;
    const uint32_t left = available_ms - finalize;
    const uint32_t audio = left < audio_ms ? left : audio_ms;
    return {audio, finalize + audio};
}

// The order decides the outcome: a stall outranks everything, a failed write without video does
// not count as nothing, and a finalized, moved file counts as saved even after a failed write.
StopOutcome choose_stop_outcome(bool stalled, bool has_video, bool write_failed, bool finalized, bool moved) {
    if (stalled) return StopOutcome::stalled;
    if (!has_video && !write_failed) return StopOutcome::nothing;
    if (finalized && moved) return StopOutcome::saved;
    if (write_failed) return StopOutcome::write_failed;
    if (finalized) return StopOutcome::rename_failed;
    return StopOutcome::unfinished;
}

void format_diag_sidecar(const DiagFacts& f, wchar_t (&out)[diag_text_capacity]) {
    const uint64_t max_gap_ms = mul_div_u64(f.callback_max_gap_ticks, 1000, f.frequency);
    // For example, 2,000,000 work ticks over 4 callbacks at 10 MHz give 50,000 µs; no callbacks or
    // no frequency give 0.
    const uint64_t work_avg_us =
        f.callback_count == 0 || f.frequency == 0
            ? 0
            : mul_div_u64(f.work_total_ticks, 1000000, f.frequency * f.callback_count);
    // n callbacks have n−1 intervals between them, so a single callback gives 0.
    const uint64_t interval_avg_us =
        f.callback_count > 1 && f.frequency != 0
            ? mul_div_u64(f.interval_total_ticks, 1000000, (f.callback_count - 1) * f.frequency)
            : 0;
    using ull = unsigned long long;
    // Each key=value line ends in CRLF, and the arguments follow the keys in order, so a new key
    // needs its argument at the same place. A null writer or track name prints as platform or
    // None.
    format_text(
        out, diag_text_capacity,
        L"config_capture_audio=%u\r\nconfig_capture_microphone=%u\r\nconfig_application_local_audio=%u\r\n"
        L"active_system_audio=%u\r\nactive_microphone=%u\r\nframe_callback_count=%llu\r\n"
        L"frame_callback_max_gap_ms=%llu\r\nframe_callback_work_avg_us=%llu\r\n"
        L"frame_callback_interval_avg_us=%llu\r\nvideo_duplicate_frames=%llu\r\n"
        L"video_stream_ticks=%llu\r\nvideo_sample_wait_failures=%llu\r\naudio_backpressure_events=%llu\r\n"
        L"mic_backpressure_events=%llu\r\nencoder_audio_dropped=%llu\r\nencoder_mic_dropped=%llu\r\n"
        L"audio_clock_jump_count=%llu\r\naudio_clock_jump_total_ms=%llu\r\naudio_overflow_count=%llu\r\n"
        L"audio_near_overflow_count=%llu\r\naudio_max_buffered_bytes=%u\r\nmic_overflow_count=%llu\r\n"
        L"mic_near_overflow_count=%llu\r\nmic_max_buffered_bytes=%u\r\naudio_device_lost_count=%llu\r\n"
        L"audio_device_gap_ms=%llu\r\nmic_device_lost_count=%llu\r\nmic_device_gap_ms=%llu\r\n"
        L"audio_stream_fault_count=%llu\r\ncontainer_writer=%ls\r\naudio_tracks=%ls\r\n",
        unsigned(f.config_capture_audio), unsigned(f.config_capture_microphone),
        unsigned(f.config_application_local_audio), unsigned(f.active_system_audio),
        unsigned(f.active_microphone), ull(f.callback_count), ull(max_gap_ms), ull(work_avg_us),
        ull(interval_avg_us), ull(f.video_duplicate_frames), ull(f.video_stream_ticks),
        ull(f.video_sample_wait_failures), ull(f.audio_backpressure_events), 0ull,
        ull(f.encoder_audio_dropped), 0ull, ull(f.audio_clock_jump_count), ull(f.audio_clock_jump_total_ms),
        ull(f.audio_overflow_count), ull(f.audio_near_overflow_count), unsigned(f.audio_max_buffered_bytes),
        ull(f.mic_overflow_count), ull(f.mic_near_overflow_count), unsigned(f.mic_max_buffered_bytes),
        ull(f.audio_device_lost_count), ull(f.audio_device_gap_ms), ull(f.mic_device_lost_count),
        ull(f.mic_device_gap_ms), ull(f.audio_stream_fault_count),
        f.container_writer ? f.container_writer : L"platform", f.audio_tracks ? f.audio_tracks : L"None");
}
