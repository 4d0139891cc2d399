/*
 * Plays nothing: starting reports on stderr and fails, stopping does nothing, and the offset is
 * zero.
 */
#include "replay/replay_audio_standin.h"

#include <cstdio>

bool replay_audio_start(const float*, size_t, uint32_t, uint32_t, int64_t) {
    fprintf(stderr, "replay_audio: no player in this build; the input's sound is not played\n");
    return false;
}

void replay_audio_stop() {}

double replay_audio_offset_ms() {
    return 0.0;
}
