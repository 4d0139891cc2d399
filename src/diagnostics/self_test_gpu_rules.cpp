/*
 * Builds the built-in BGRA test picture, measures how far a GPU-converted NV12 or P010 picture
 * lies from the CPU reference, and turns that measurement into a pass or fail verdict.
 * compare_converted walks both buffers sample by sample and records the largest difference with
 * its plane and position, and how many samples are off by more than one 8-bit step.
 * gpu_comparison_verdict then checks those two figures against gpu_worst_steps and
 * gpu_beyond_one_step_percent and writes the detail text.
 */
#include "diagnostics/self_test_gpu_rules.h"

#include <cstdio>

std::vector<uint8_t> self_test_picture(uint32_t width, uint32_t height, uint32_t frame) {
    std::vector<uint8_t> bgra;
    bgra.reserve(static_cast<size_t>(width) * height * 4);
    // The square's side is a quarter of the height, but at least 1. Its left edge wraps within
    // width - side. For 64x32 at frame 5: side 8, left 10 % 56 = 10, top 12.
    const uint32_t side = height / 4 > 0 ? height / 4 : 1;
    const uint32_t left = width > side ? (frame * 2) % (width - side) : 0;
    const uint32_t top = (height - side) / 2;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const bool square = x >= left && x < left + side && y >= top && y < top + side;
            // The red ramp runs from 0 in column 0 to 255 in the last column. A one-pixel-wide
            // picture gets no ramp, which also keeps the division away from zero.
            const auto r = static_cast<uint8_t>(width > 1 ? (x * 255) / (width - 1) : 0);
            const auto g = static_cast<uint8_t>(((x / 4 + y / 4) % 2) ? 230 : 20);
            const auto b = static_cast<uint8_t>((y * 97 + x * 31) % 256);
            if (square)
                bgra.insert(bgra.end(), {255, 255, 255, 255});
            else
                bgra.insert(bgra.end(), {b, g, r, 255});
        }
    return bgra;
}

ConvertComparison compare_converted(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                                    uint32_t width, uint32_t height, bool p010) {
    ConvertComparison c{};
    c.plane = L"Y";
    const size_t bytes = p010 ? 2 : 1;
    // In 4:2:0 the chroma plane has (width/2)*(height/2) pairs, which is luma/2 values. A 64x64
    // picture has 4096 + 2048 = 6144 samples: 6144 bytes, or 12288 with p010.
    const size_t luma = static_cast<size_t>(width) * height, chroma = luma / 2; // Cb and Cr together
    c.same_size = got.size() == want.size() && got.size() == (luma + chroma) * bytes;
    if (!c.same_size) return c;
    // One 8-bit step in 16-bit codes is 65535 / 255 = 257.
    const uint32_t step = p010 ? 257 : 1;
    for (size_t i = 0; i < luma + chroma; ++i) {
        const uint32_t a = p010 ? got[2 * i] | (got[2 * i + 1] << 8) : got[i];
        const uint32_t b = p010 ? want[2 * i] | (want[2 * i + 1] << 8) : want[i];
        const uint32_t difference = a > b ? a - b : b - a;
        ++c.samples;
        if (difference > step) ++c.beyond_one_step;
        // The comparison is strict, so the first sample with the largest difference keeps the
        // reported position. If both pictures are equal, worst stays 0 and the place stays Y (0,
        // 0).
        if (difference <= c.worst) continue;
        c.worst = difference;
        if (i < luma) {
            c.plane = L"Y";
            c.x = static_cast<uint32_t>(i % width);
            c.y = static_cast<uint32_t>(i / width);
        } else {
            // Each chroma row holds width/2 pairs. For width 8, k = 13 is pair 6, an odd index and
            // so Cr, at x = 6 % 4 = 2, y = 6 / 4 = 1.
            const size_t k = i - luma; // Cb,Cr pairs of width / 2 per row
            c.plane = k % 2 ? L"Cr" : L"Cb";
            c.x = static_cast<uint32_t>((k / 2) % (width / 2));
            c.y = static_cast<uint32_t>((k / 2) / (width / 2));
        }
    }
    return c;
}

GpuVerdict gpu_comparison_verdict(const ConvertComparison& c, bool p010) {
    wchar_t text[256];
    if (!c.same_size) {
        swprintf(text, 256, L"the read-back picture has the wrong size");
        return {false, text};
    }
    // The bound is 8 codes for 8-bit output and 8 * 257 = 2056 for p010.
    const uint32_t bound = gpu_worst_steps * (p010 ? 257 : 1);
    // The share is checked in integers. With 6144 samples and 1 %, 61 samples beyond one step pass
    // (6100 <= 6144) and 62 fail.
    const bool ok = c.worst <= bound && c.beyond_one_step * 100 <= c.samples * gpu_beyond_one_step_percent;
    swprintf(text, 256,
             L"worst error %u at %ls (%u, %u) (bound %u), %zu of %zu samples off by more than one step "
             L"(bound %u%%)",
             c.worst, c.plane, c.x, c.y, bound, static_cast<unsigned long long>(c.beyond_one_step),
             static_cast<unsigned long long>(c.samples), gpu_beyond_one_step_percent);
    return {ok, text};
}
