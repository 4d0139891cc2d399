#include "encode/encoder.h"

// Audio thread (under audio_lock): advanced by the audio hand-over, read by encoder_submit_audio.
uint64_t audio_clock = 0;
