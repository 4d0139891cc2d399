#include "encode/audio_handover.h"

#include "encode/encoder.h"

// The encoder stamps each block with audio_clock, which this hand-over sets first (under audio_lock).
bool encoder_audio_submit(const void* data, uint32_t frames, int64_t ticks_per_second, uint64_t clock) {
    audio_clock = clock;
    return encoder_submit_audio(data, frames, ticks_per_second);
}

int64_t encoder_audio_origin() {
    return encoder.time_base.load();
}
