// mix_samples natively, built with release flags (scripts/bench.sh), never by ctest.
#include "audio/mix_figures.h"

int main() {
    mix_figures::mix_figure("mix_samples_float_stereo", 32);
    mix_figures::mix_figure("mix_samples_int16_stereo", 16);
    return 0;
}
