#pragma once
// Stand-in for the replay's audio player (replay_audio.h) while it is not in this tree: the same
// functions, playing nothing. The replay then records the silence of the null sink's monitor.
#include <cstddef>
#include <cstdint>

bool replay_audio_start(const float* pcm, size_t frames, uint32_t rate, uint32_t channels, int64_t start_qpc);
void replay_audio_stop();
double replay_audio_offset_ms();
