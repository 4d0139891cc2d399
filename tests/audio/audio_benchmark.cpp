// Audio speed, measured by hand (scripts/bench.sh), never by ctest: mix_samples against memcpy of the
// same bytes, and one ring write plus read of a 10 ms packet. One line per figure.
#include "audio/audio_ring.h"
#include "audio/mix_figures.h"
#include "audio/ring_mapping.h"

#include <windows.h>

#include <cstdio>
#include <vector>

int wmain() {
    mix_figures::mix_figures();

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
    const double cycle = mix_figures::best_time(
        4000,
        [&](int i) {
            ring_write_packet(ring, 480, static_cast<uint64_t>(i) * 480, static_cast<uint64_t>(i) * 100000,
                              reinterpret_cast<const uint8_t*>(packet.data()));
            AudioPacketView view{};
            if (read_packet(ring, view, 0)) {
                mix_figures::sink = view.data[8];
                ring_consume(ring, view.frames);
            }
        },
        50);
    printf("ring_write_read_10ms_packet %.3f us\n", cycle * 1e6);
    unmap_mirrored_ring(ring.ring, ring.ring_size);
    return 0;
}
