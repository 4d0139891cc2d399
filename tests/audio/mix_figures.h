#pragma once
// mix_samples against memcpy of the same bytes in the same run, for the native and the Wine benchmark.
// Prints "<name> <MB/s> MB/s ratio_to_memcpy <ratio>".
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

// 100 ms of stereo at 48 kHz, system and microphone both present, master gain 0.5 (the mixed case).
inline void mix_figure(const char* name, uint32_t bits) {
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
            mix_samples(out.data(), system.data(), mic.data(), frames, channels, bits, 1.0f, 0.5f);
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
    std::printf("%s %.1f MB/s ratio_to_memcpy %.2f\n", name, bytes / mix / 1e6, copy / mix);
}

} // namespace mix_figures
