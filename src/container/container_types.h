#pragma once
// The plain types our MP4 writer, its finishing step and start-up recovery share: what a track is,
// what a sample is, and the file they are written to. Portable: includes no Windows header.
#include <cstddef>
#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

enum class ContainerCodec : uint8_t { h264, hevc, av1, aac, flac };

inline bool container_codec_is_video(ContainerCodec codec) {
    return codec == ContainerCodec::h264 || codec == ContainerCodec::hevc || codec == ContainerCodec::av1;
}

// Colour information written as a "colr" box of type "nclx" (ITU-T H.273 code points, not Media
// Foundation's enum values: colour_from_media_foundation maps them).
struct ContainerColour {
    bool present;
    uint16_t primaries, transfer, matrix;
    bool full_range;
};

// One track as the file describes it.
struct ContainerTrackInfo {
    ContainerCodec codec;
    uint32_t width, height;   // video: the picture size (sample entry and track header)
    ContainerColour colour;   // video
    uint32_t sample_rate;     // audio: samples per second (also the track's timescale)
    uint32_t channels;        // audio
    uint32_t bits_per_sample; // audio: 16 for AAC; FLAC's own depth
    uint32_t avg_bitrate;     // bit/s, 0 when unknown
    // The codec configuration record's payload: the avcC, hvcC or av1C record; AAC's
    // AudioSpecificConfig; FLAC's metadata blocks (STREAMINFO first, the last one flagged). A video
    // track may leave it empty until its first sample shows the parameter sets.
    std::vector<uint8_t> config;
    // The handler name players and editors show ("Video", "Audio", "Mix", "Microphone"), UTF-8.
    const char* name;
    // Video: the nominal frame rate (0 when unknown). The track's clock is chosen so that one interval
    // of it is a whole number of ticks: a constant-rate recording keeps every frame's duration equal.
    uint32_t frame_rate_num, frame_rate_den;
};

// One sample in MP4 form: length-prefixed NAL units (H.264, H.265), OBUs without temporal
// delimiters (AV1), one raw AAC frame, one FLAC frame.
struct ContainerSample {
    const uint8_t* data;
    size_t size;
    int64_t time;     // presentation time, 100-ns units since the recording's start (negative: 0)
    int64_t duration; // 100-ns units; 0 when unknown (the next sample's time decides)
    bool sync;        // a random access point
};

// The file the writer and the finishing step act on. Every call is made under the caller's lock, by
// one thread at a time. The functions return false on any failure (a short write is a failure).
struct ContainerFile {
    void* context;
    bool (*write_at)(void* context, uint64_t offset, const uint8_t* data, size_t size);
    bool (*read_at)(void* context, uint64_t offset, uint8_t* out, size_t size);
    // Everything written so far is on the disk (FlushFileBuffers).
    bool (*flush)(void* context);
    // The file ends at `size` (bytes after it are dropped).
    bool (*truncate)(void* context, uint64_t size);
};
