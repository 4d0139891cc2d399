#pragma once
// A capture ring over mirrored test memory, with helpers that play the capture thread's part.
#include "audio/audio_ring.h"
#include "audio/mirrored_memory.h"

#include <cstring>
#include <vector>

// 48 kHz stereo 32-bit float as the engine delivers it (WAVE_FORMAT_EXTENSIBLE, IEEE float sub-format).
inline SampleFormat float_stereo_48k() {
    SampleFormat f{0xFFFE, 2, 48000, 384000, 8, 32, 22, {}};
    const uint8_t ieee_float[16] = {0x03, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    memcpy(f.sub_format, ieee_float, 16);
    return f;
}

inline SampleFormat pcm16_stereo_48k() {
    return SampleFormat{1, 2, 48000, 192000, 4, 16, 0, {}};
}

class TestRing {
  public:
    // Performance-counter ticks per second used by every ring in the tests: 10 MHz, so a packet's
    // performance-counter position in 100 ns equals its time in ticks.
    static constexpr int64_t frequency = 10000000;

    explicit TestRing(const SampleFormat& format, uint32_t size = 0)
        : memory_(size ? size : ring_size_for(format.avg_bytes_per_sec)) {
        ring.ring = memory_.data();
        ring.ring_size = static_cast<uint32_t>(memory_.size());
        ring.sample_format = format;
        ring.counter_frequency = frequency;
        ring.use_qpc_time = true;
        ring.first_packet = true;
        ring_reset(ring);
    }

    // A packet of `frames` frames whose every sample is `value` (float formats) and whose performance-
    // counter position is `time` ticks.
    bool push_float(uint32_t frames, int64_t time, float value) {
        std::vector<float> samples(static_cast<size_t>(frames) * ring.sample_format.channels, value);
        return push_bytes(frames, time, reinterpret_cast<const uint8_t*>(samples.data()));
    }
    // A float packet whose left channel counts frames from `first_index` (right channel 0), so the
    // receiver can tell which frame a block starts with.
    bool push_counting(uint32_t frames, int64_t time, uint32_t first_index) {
        std::vector<float> samples(static_cast<size_t>(frames) * 2, 0.0f);
        for (uint32_t i = 0; i < frames; ++i)
            samples[2 * i] = static_cast<float>(first_index + i);
        return push_bytes(frames, time, reinterpret_cast<const uint8_t*>(samples.data()));
    }
    bool push_bytes(uint32_t frames, int64_t time, const uint8_t* samples) {
        const bool stored =
            ring_write_packet(ring, frames, next_device_position_, static_cast<uint64_t>(time), samples);
        next_device_position_ += frames;
        return stored;
    }
    uint32_t buffered() const { return ring.write_pos.load() - ring.read_pos.load(); }
    bool mapped() const { return memory_.data() != nullptr; }

    AudioRing ring{};

  private:
    MirroredMemory memory_;
    uint64_t next_device_position_ = 0;
};
