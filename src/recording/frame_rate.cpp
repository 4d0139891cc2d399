/*
 * Picks the recording's frame rate from the compositor's rate and an optional cap, and derives the
 * adaptive governor's start values from it, all as pure arithmetic on the arguments.
 */
#include "recording/frame_rate.h"

#include <algorithm>

#include "core/text_format.h"

// Example: 60000/1001 with max_fps 30 gives 1001 x 30 = 30030 < 60000, so the result is 30/1 with
// cap 30. Without a cap, full_fps is ceil(60000/1001) = 60.
FrameRateChoice choose_frame_rate(bool queried, uint32_t compose_num, uint32_t compose_den,
                                  uint32_t max_fps) {
    uint32_t num = compose_num;
    uint32_t den = compose_den;
    if (!queried || num == 0 || den == 0) {
        num = 60;
        den = 1;
    }
    FrameRateChoice choice{num, den, 0, 0};
    if (max_fps != 0 && den * max_fps < num) { // 32-bit unsigned, as the rule says
        choice = {max_fps, 1, max_fps, 0};
    }
    const uint64_t full =
        (static_cast<uint64_t>(choice.numerator) + choice.denominator - 1) / choice.denominator;
    choice.full_fps = static_cast<uint32_t>(std::max<uint64_t>(full, 1));
    return choice;
}

void compositor_trace_text(bool queried, uint32_t compose_num, uint32_t compose_den,
                           const FrameRateChoice& choice, wchar_t* out, size_t capacity) {
    format_text(out, capacity, L"capture.compositor %u/%u effective=%u/%u", queried ? compose_num : 0u,
                queried ? compose_den : 0u, choice.numerator, choice.denominator);
}

GovernorStart governor_start(bool enabled, uint32_t full_fps, uint32_t bitrate, uint32_t min_bitrate_kbps,
                             uint32_t min_fps) {
    if (!enabled) return {0, 0, 0};
    uint64_t bitrate_floor = 1;
    if (bitrate != 0) {
        const uint64_t product = static_cast<uint64_t>(full_fps) * min_bitrate_kbps;
        // Example: full 60, min_bitrate_kbps 1000 and bitrate 4000 give ceil(60000/4000) = 15.
        // With min_fps 10 the floor stays 15, and it never exceeds full.
        bitrate_floor = std::max<uint64_t>(1, (product + bitrate - 1) / bitrate);
    }
    const uint64_t floor = std::min<uint64_t>(full_fps, std::max<uint64_t>({1, bitrate_floor, min_fps}));
    return {static_cast<uint32_t>(floor), full_fps, full_fps};
}
