// The replay's CPU conversion of one 640x360 picture against the shaders' reference doing the same
// (run under Wine, where the replay runs). Prints "replay.convert_640x360 <median ms> ms" and
// "replay.reference_convert_640x360 <median ms> ms".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "gpu/gpu_reference.h"
#include "replay/replay_convert.h"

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
    size_t sum = 0;
    const double fast = median_ms(31, [&] {
        replay_convert_plain(bgra.data(), width, height, false, false, planes);
        sum += planes[planes.size() / 2];
    });
    const double reference = median_ms(11, [&] {
        sum += reference_convert(bgra, width, height, {width, height, false, false, false, false}).back();
    });
    std::printf("replay.convert_640x360 %.2f ms\nreplay.reference_convert_640x360 %.2f ms\n(checksum %zu)\n",
                fast, reference, sum);
}
