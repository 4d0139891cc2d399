#pragma once
// The loops behind mix_samples (mixer.h): one set for the SSE2 baseline every x64 processor has and one
// for AVX2, chosen once from the processor. Both give exactly the bits of the plain one-sample mix
// (NaN included). Portable: no Windows header. The sets are named here so that tests and benchmarks can
// run each of them; the product only calls mix_samples.
#include <cstddef>
#include <cstdint>

// One set: `count` samples of (mic × mic_gain + system) × master, clamped to full scale (16-bit: cut
// towards zero). Either input may be null; `out` overlaps neither.
struct MixLoops {
    const char* name; // "sse2" or "avx2"
    void (*mix_float)(float* out, const float* system, const float* mic, size_t count, float mic_gain,
                      float master);
    void (*mix_int16)(int16_t* out, const int16_t* system, const int16_t* mic, size_t count, float mic_gain,
                      float master);
};

extern const MixLoops sse2_mix_loops;
extern const MixLoops avx2_mix_loops; // only where avx2_usable(): the loops fault elsewhere

// The processor has AVX2 and the system saves the 256-bit registers across thread switches.
bool avx2_usable();

// The set mix_samples uses: AVX2 where usable, else SSE2; decided on the first call.
const MixLoops& chosen_mix_loops();
