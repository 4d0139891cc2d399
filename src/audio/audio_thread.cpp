#include "audio/audio_thread.h"

// The encoder's header first: MinGW's strmif.h (through mfidl.h) must come before ksmedia.h (through
// audioclient.h), which defines the same structures unguarded.
#include "encode/encoder.h"

#include "audio/audio.h"

#include "core/app.h"
#include "core/settings.h"
#include "core/trace.h"
#include "core/recording.h"

namespace {

// The encoder stamps each block with audio_clock, which this hand-over sets first (under audio_lock).
bool submit_to_encoder(const void* data, uint32_t frames, int64_t ticks_per_second, uint64_t clock) {
    recording.audio_clock = clock;
    return encoder_submit_audio(data, frames, ticks_per_second);
}
int64_t encoder_origin() {
    return encoder.time_base.load();
}

bool recording_is_active() {
    return recording.active;
}
uint32_t tick_count() {
    return GetTickCount();
}

void trace_clock(ClockEvent event, uint64_t gap_ms, uint64_t total_ms) {
    if (event == ClockEvent::jump)
        trace_eventf(L"audio.clock_jump gap_ms=%llu total_ms=%llu", gap_ms, total_ms);
    else
        trace_eventf(L"audio.clock_correction overlap_ms=%llu total_ms=%llu", gap_ms, total_ms);
}

void sleep_ms(uint32_t ms) {
    Sleep(ms);
}

AudioRing* if_running(AudioCapture& capture) {
    return capture.open.load() ? &capture : nullptr;
}

MixEnvironment process_environment() {
    return MixEnvironment{if_running(system_capture),
                          if_running(mic_capture),
                          if_running(fallback_capture),
                          audio_delivery.origin(),
                          recording.paused_ticks,
                          qpc_frequency,
                          settings.MicrophoneVolume,
                          &recording_is_active,
                          &tick_count,
                          &performance_counter,
                          audio_delivery.submit,
                          &trace_clock,
                          &sleep_ms,
                          &encoder.audio_tracks};
}

} // namespace

AudioDelivery audio_delivery{&submit_to_encoder, &encoder_origin};

void mix_audio(bool final, int64_t deadline) {
    // The clock and its jump counts live in Recording (the start resets them, the stop's sidecar reads
    // them); a run works on them in the mixer and puts them back, all under audio_lock.
    mixer.audio_clock = recording.audio_clock;
    mixer.audio_clock_remainder = recording.audio_clock_remainder;
    mixer.clock_jump_count = recording.clock_jump_count;
    mixer.clock_jump_total_ms = recording.clock_jump_total_ms;
    mix_audio(mixer, process_environment(), final, deadline);
    recording.audio_clock = mixer.audio_clock;
    recording.audio_clock_remainder = mixer.audio_clock_remainder;
    recording.clock_jump_count = mixer.clock_jump_count;
    recording.clock_jump_total_ms = mixer.clock_jump_total_ms;
}

void discard_captured_audio() {
    discard_captured_audio(mixer, process_environment());
}

void audio_thread_loop() {
    for (;;) {
        // Unbounded: the shutdown sets audio_thread_quit and then signals the event, so this always wakes.
        if (WaitForSingleObject(audio_wake_event.get(), INFINITE) != WAIT_OBJECT_0) break;
        if (audio_thread_quit.load()) break;
        if (audio_tick_pending.exchange(0) == 0) continue; // woken without a tick: back to waiting
        EnterCriticalSection(&audio_lock);
        if (recording.active) {
            if (recording.paused)
                discard_captured_audio();
            else
                mix_audio(false, 0);
        }
        LeaveCriticalSection(&audio_lock);
    }
}

DWORD WINAPI audio_thread_main(void*) noexcept {
    audio_thread_loop();
    return 0;
}
