#include "core/recording.h"

#include <new>

Recording recording;

void reset_recording() {
    // The record holds atomics, so it cannot be assigned as a whole; build a zeroed one in place.
    recording.~Recording();
    new (&recording) Recording{};
}
