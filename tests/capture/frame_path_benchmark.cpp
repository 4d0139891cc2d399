// The frame path's own bookkeeping per frame (everything but the submission): gap statistics, the
// gate, the audio pressure, the governor window and the limits, for 60 Hz callbacks at a 30 fps cap.
// Prints "frame_path.bookkeeping <median ns> ns".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "capture/frame_rules.h"

int main() {
    constexpr int64_t tps = 10000000;
    constexpr int frames_per_batch = 10000;
    std::vector<double> batches;
    uint32_t applied = 0, passed = 0;
    uint64_t due = 0;
    GovernorWindow window{};
    int64_t previous = 0, max_gap = 0;
    const AudioRingLevel levels[] = {{1200, 96000}, {800, 96000}};
    int64_t t = tps;
    for (int batch = 0; batch < 101; ++batch) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames_per_batch; ++i, t += tps / 60) {
            if (previous != 0 && t - previous > max_gap) max_gap = t - previous;
            previous = t;
            const uint32_t pressure = audio_pressure_percent(levels, 2);
            const uint32_t rate = audio_clamp_rate(30, 10, 60, pressure);
            const GateResult gate = frame_gate(applied, due, rate, t, tps);
            const bool submit = gate.pass && pressure < 75;
            const GovernorDecision d =
                governor_count_and_decide(window, t, tps, submit, !gate.pass, false, rate, 10, 60, false);
            if (d.action != GovernorAction::none) window = {};
            passed += submit && !length_limit_hit(t, tps, tps, 3600, tps) && !size_limit_hit(1000, 100);
        }
        const auto ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        batches.push_back(ns / frames_per_batch);
    }
    std::nth_element(batches.begin(), batches.begin() + 50, batches.end());
    std::printf("frame_path.bookkeeping %.1f ns (passed %u)\n", batches[50], passed);
    return 0;
}
