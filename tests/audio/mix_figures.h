#pragma once
// mix_samples against memcpy of the same bytes in the same run, for the native and the Wine benchmark.
// Prints "<name> <MB/s> MB/s ratio_to_memcpy <ratio> path <sse2|avx2>".
#include "audio/mix_loops.h"
#include "audio/mixer.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace mix_figures {

inline volatile uint8_t sink;

// Best of `runs` runs of `rounds` calls of `work`, in seconds per call. Many short runs, so that on a
// busy machine some run is not interrupted.
template <class Work>
double best_time(int rounds, Work work, int runs = 5) {
    double best = 1e9;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i)
            work(i);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count() / rounds);
    }
    return best;
}

// 100 ms of stereo at 48 kHz, system and microphone both present, master gain 0.5 (the mixed case):
// mix_samples with the loops it chose, or the loops of `forced` called directly.
inline void mix_figure(const char* name, uint32_t bits, const MixLoops* forced = nullptr) {
    const uint32_t frames = 4800, channels = 2;
    const size_t bytes = static_cast<size_t>(frames) * channels * bits / 8;
    std::vector<uint8_t> system(bytes), mic(bytes), out(bytes);
    for (size_t i = 0; i < bytes; ++i)
        system[i] = mic[i] = static_cast<uint8_t>(i * 7);
    if (bits == 32) {
        for (size_t i = 0; i < bytes / 4; ++i) {
            const float v = static_cast<float>(i % 200) / 250.0f - 0.4f;
            std::memcpy(&system[i * 4], &v, 4);
            std::memcpy(&mic[i * 4], &v, 4);
        }
    }
    const double mix = best_time(
        200,
        [&](int) {
            if (!forced)
                mix_samples(out.data(), system.data(), mic.data(), frames, channels, bits, 1.0f, 0.5f);
            else if (bits == 32)
                forced->mix_float(reinterpret_cast<float*>(out.data()),
                                  reinterpret_cast<const float*>(system.data()),
                                  reinterpret_cast<const float*>(mic.data()), frames * channels, 1.0f, 0.5f);
            else
                forced->mix_int16(
                    reinterpret_cast<int16_t*>(out.data()), reinterpret_cast<const int16_t*>(system.data()),
                    reinterpret_cast<const int16_t*>(mic.data()), frames * channels, 1.0f, 0.5f);
            sink = out[bytes / 2];
        },
        50);
    const double copy = best_time(
        200,
        [&](int i) {
            system[0] = static_cast<uint8_t>(i);
            std::memcpy(out.data(), system.data(), bytes);
            sink = out[bytes / 2];
        },
        50);
    std::printf("%s %.1f MB/s ratio_to_memcpy %.2f path %s\n", name, bytes / mix / 1e6, copy / mix,
                (forced ? *forced : chosen_mix_loops()).name);
}

// The figures of mix_samples, and where it chose AVX2, those of the SSE2 loops for comparison.
inline void mix_figures() {
    mix_figure("mix_samples_float_stereo", 32);
    mix_figure("mix_samples_int16_stereo", 16);
    if (&chosen_mix_loops() == &sse2_mix_loops) return;
    mix_figure("mix_samples_float_stereo_sse2", 32, &sse2_mix_loops);
    mix_figure("mix_samples_int16_stereo_sse2", 16, &sse2_mix_loops);
}

} // namespace mix_figures
