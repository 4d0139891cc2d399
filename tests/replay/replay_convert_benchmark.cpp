// The replay's CPU conversion of one 640x360 picture against the shaders' reference doing the same
// (run under Wine, where the replay runs). Prints "replay.convert_640x360 <median ms> ms" and
// "replay.reference_convert_640x360 <median ms> ms", the improved conversion
// ("replay.improved_convert_640x360"); then the same for a 1280x720 picture scaled to
// 640x360 and converted ("replay.scale_convert_1280x720_to_640x360", "replay.reference_scale_convert_
// 1280x720_to_640x360").
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "encode/convert_reference.h"
#include "replay/replay_convert.h"
#include "replay/replay_resize.h"

namespace {

template <class Work>
double median_ms(int runs, Work work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
    return times[runs / 2];
}

} // namespace

int main() {
    constexpr uint32_t width = 640, height = 360;
    std::vector<uint8_t> bgra(size_t{width} * height * 4);
    for (size_t i = 0; i < bgra.size(); ++i)
        bgra[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    std::vector<uint8_t> planes;
    // Each run adds one byte of its output to `sum`, which is printed at the end, so every result
    // is read.
    size_t sum = 0;
    const double fast = median_ms(31, [&] {
        replay_convert_plain(bgra.data(), width, height, false, false, planes);
        sum += planes[planes.size() / 2];
    });
    const double reference = median_ms(11, [&] {
        // The reference is given the same output size and all options off, matching the plain NV12
        // BT.709 call above, and it returns a new vector on each run.
        sum += reference_convert(bgra, width, height, {width, height, false, false, false, false}).back();
    });
    const double improved = median_ms(31, [&] {
        replay_convert_improved(bgra.data(), width, height, false, false, planes);
        sum += planes[planes.size() / 2];
    });
    std::printf("replay.convert_640x360 %.2f ms\nreplay.reference_convert_640x360 %.2f ms\n"
                "replay.improved_convert_640x360 %.2f ms\n",
                fast, reference, improved);

    constexpr uint32_t big_width = 1280, big_height = 720;
    std::vector<uint8_t> big(size_t{big_width} * big_height * 4);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    ReplayResizer resizer;
    std::vector<uint8_t> scaled;
    const double scale_fast = median_ms(31, [&] {
        // The resizer scales without linear light (false), and its output feeds the plain
        // conversion at 640x360. The same `planes` and `scaled` vectors are reused across runs.
        resizer.run(big.data(), big_width, big_height, width, height, false, scaled);
        replay_convert_plain(scaled.data(), width, height, false, false, planes);
        sum += planes[planes.size() / 2];
    });
    // The reference does the scaling and the conversion in one call, given the 1280x720 input and
    // a 640x360 output size. Only three runs are made, so its median is the middle of three times.
    const double scale_reference = median_ms(3, [&] {
        sum +=
            reference_convert(big, big_width, big_height, {width, height, false, false, false, false}).back();
    });
    std::printf("replay.scale_convert_1280x720_to_640x360 %.2f ms\n"
                "replay.reference_scale_convert_1280x720_to_640x360 %.2f ms\n(checksum %zu)\n",
                scale_fast, scale_reference, sum);
}
