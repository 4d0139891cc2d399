#pragma once
// A recording left fragmented as after a crash, written by our own writer, and a big-endian patch for
// damaging it: the fixture of the recovery tests. Portable.
#include <cstdint>

#include <gtest/gtest.h>

#include "container/mp4_writer.h"

namespace recovery_fixture {

constexpr uint32_t no_frame = UINT32_MAX;

// Three seconds of 30 fps video (track 1) with a key frame each second and, with `audio`, 48 kHz AAC
// blocks (track 2); left fragmented as after a crash. Video alone makes three fragments of 30 frames;
// with audio, whose second comes first, the fragments hold frames 0-21, 22-51, 52-81 and 82-89. The
// frame `empty` has no bytes.
inline Bytes fragmented_recording(bool audio, uint32_t empty = no_frame) {
    MemoryContainerFile m;
    auto w = mp4_writer_create(m.file());
    ContainerTrackInfo v{};
    v.codec = ContainerCodec::h264;
    v.width = 320;
    v.height = 180;
    v.config = {1, 0x42, 0xC0, 0x1E, 0xFF, 0xE0, 0x00};
    v.name = "Video";
    const int video = mp4_writer_add_track(*w, v);
    ContainerTrackInfo a{};
    a.codec = ContainerCodec::aac;
    a.sample_rate = 48000;
    a.channels = 2;
    a.bits_per_sample = 16;
    a.config = {0x11, 0x90};
    a.name = "Audio";
    const int sound = audio ? mp4_writer_add_track(*w, a) : -1;
    int64_t block = 0;
    for (uint32_t f = 0; f < 90; ++f) {
        const int64_t t = f * 333333ll;
        for (; sound >= 0 && block * 1024 * 10000000 / 48000 <= t; ++block) {
            const Bytes b(30, 0xA1);
            EXPECT_TRUE(mp4_writer_write_sample(
                *w, sound, {b.data(), b.size(), block * 1024 * 10000000 / 48000, 213333, true}));
        }
        const Bytes b(f == empty ? 0 : 40, static_cast<uint8_t>(f));
        EXPECT_TRUE(mp4_writer_write_sample(*w, video, {b.data(), b.size(), t, 333333, f % 30 == 0}));
    }
    EXPECT_TRUE(mp4_writer_close_fragmented(*w));
    return m.bytes;
}

inline void put_be32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

} // namespace recovery_fixture
