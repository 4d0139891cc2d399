#pragma once
// The encoder's side of the audio hand-over, for the audio thread. A header without Windows headers:
// the audio side's headers and the encoder's media headers cannot meet in one file.
#include <cstdint>

// Sets audio_clock to `clock` and queues `frames` interleaved frames (encoder_submit_audio). Audio
// thread, under audio_lock.
bool encoder_audio_submit(const void* data, uint32_t frames, int64_t ticks_per_second, uint64_t clock);
// The encoder's time_base: 0 until the first video sample was written.
int64_t encoder_audio_origin();
