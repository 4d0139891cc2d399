// Audio speed, measured by hand (scripts/bench.sh), never by ctest: mix_samples against memcpy of the
// same bytes, and one ring write plus read of a 10 ms packet. One line per figure.
#include "audio/audio_ring.h"
#include "audio/mixer.h"
#include "audio/ring_mapping.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

double seconds_since(const LARGE_INTEGER& start) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Best of five runs of `rounds` calls of `work`, in seconds per call.
template <class Work>
double best_time(int rounds, Work work) {
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        LARGE_INTEGER start;
        QueryPerformanceCounter(&start);
        for (int i = 0; i < rounds; ++i)
            work(i);
        best = std::min(best, seconds_since(start) / rounds);
    }
    return best;
}

volatile uint8_t sink;

void mix_figure(const char* name, uint32_t bits) {
    const uint32_t frames = 4800, channels = 2; // 100 ms stereo
    const size_t bytes = static_cast<size_t>(frames) * channels * bits / 8;
    std::vector<uint8_t> system(bytes), mic(bytes), out(bytes);
    for (size_t i = 0; i < bytes; ++i)
        system[i] = mic[i] = static_cast<uint8_t>(i * 7);
    if (bits == 32) {
        auto* s = reinterpret_cast<float*>(system.data());
        auto* m = reinterpret_cast<float*>(mic.data());
        for (size_t i = 0; i < bytes / 4; ++i)
            s[i] = m[i] = static_cast<float>(i % 200) / 250.0f - 0.4f;
    }
    const double mix = best_time(2000, [&](int) {
        mix_samples(out.data(), system.data(), mic.data(), frames, channels, bits, 1.0f, 0.5f);
        sink = out[bytes / 2];
    });
    const double copy = best_time(2000, [&](int i) {
        system[0] = static_cast<uint8_t>(i);
        memcpy(out.data(), system.data(), bytes);
        sink = out[bytes / 2];
    });
    printf("%s %.1f MB/s ratio_to_memcpy %.2f\n", name, bytes / mix / 1e6, copy / mix);
}

} // namespace

int wmain() {
    mix_figure("mix_samples_float_stereo", 32);
    mix_figure("mix_samples_int16_stereo", 16);

    AudioRing ring{};
    ring.ring_size = 1048576;
    ring.ring = map_mirrored_ring(ring.ring_size, true, nullptr);
    if (!ring.ring) return 1;
    ring.sample_format = SampleFormat{3, 2, 48000, 384000, 8, 32, 0, {}};
    ring.counter_frequency = 10000000;
    ring.use_qpc_time = true;
    ring.first_packet = true;
    ring_reset(ring);
    std::vector<float> packet(480 * 2, 0.25f);
    const double cycle = best_time(200000, [&](int i) {
        ring_write_packet(ring, 480, static_cast<uint64_t>(i) * 480, static_cast<uint64_t>(i) * 100000,
                          reinterpret_cast<const uint8_t*>(packet.data()));
        AudioPacketView view{};
        if (read_packet(ring, view, 0)) {
            sink = view.data[8];
            ring_consume(ring, view.frames);
        }
    });
    printf("ring_write_read_10ms_packet %.3f us\n", cycle * 1e6);
    unmap_mirrored_ring(ring.ring, ring.ring_size);
    return 0;
}
