// mix_samples natively, built with release flags (scripts/bench.sh), never by ctest.
#include "audio/mix_figures.h"

int main() {
    mix_figures::mix_figures();
    return 0;
}
