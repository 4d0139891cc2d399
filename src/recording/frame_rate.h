#pragma once
// The recording's frame rate, chosen from the display's composition rate, and the adaptive
// governor's start values. Portable: includes no Windows header.
#include <cstddef>
#include <cstdint>

struct FrameRateChoice {
    uint32_t numerator;
    uint32_t denominator;
    uint32_t fps_cap;  // VideoMaxFramerate when it was chosen (below the compositor rate), else 0
    uint32_t full_fps; // ceil(numerator / denominator), at least 1
};

// `queried` is whether DwmGetCompositionTimingInfo succeeded; its rate is `compose_num`/`compose_den`.
// A failed query or a zero part gives 60/1. VideoMaxFramerate (`max_fps`, 0 = none) wins when
// den x max_fps < num in 32-bit unsigned arithmetic.
FrameRateChoice choose_frame_rate(bool queried, uint32_t compose_num, uint32_t compose_den, uint32_t max_fps);

// "capture.compositor N/D effective=n/d" with the rate exactly as returned (0/0 after a failed call).
void compositor_trace_text(bool queried, uint32_t compose_num, uint32_t compose_den,
                           const FrameRateChoice& choice, wchar_t* out, size_t capacity);

struct GovernorStart {
    uint32_t min_fps;
    uint32_t full_fps;
    uint32_t fps;
};

// With the governor on: floor = min(full, max(1, ceil(full x min_bitrate_kbps / bitrate), min_fps))
// (the bitrate term is 1 when `bitrate` is 0), full and current = `full_fps`. Off: all 0.
GovernorStart governor_start(bool enabled, uint32_t full_fps, uint32_t bitrate, uint32_t min_bitrate_kbps,
                             uint32_t min_fps);
