#pragma once
// The developer tool's readers of elementary streams: each turns a whole file into samples in
// decoding order with their presentation times, in the form the product's encoders hand to the
// writer (Annex B access units, AV1 temporal units, raw AAC frames, FLAC frames). A reader that
// cannot read its input returns false and names the fault.
#include <cstdint>
#include <string>
#include <vector>

#include "container/container_types.h"

struct MuxSample {
    Bytes data;
    int64_t time;     // presentation time, 100-ns units
    int64_t duration; // 100-ns units
};

struct MuxStream {
    ContainerCodec codec;
    std::vector<MuxSample> samples; // decoding order
    // Audio: what the track needs (video configuration comes from the samples).
    uint32_t sample_rate = 0, channels = 0, bits_per_sample = 0;
    Bytes config;
};

// Frame rate numerator / denominator of a stream without time stamps.
struct FrameRate {
    int64_t num = 30, den = 1;
};

// 100-ns time of `index` frame periods (rounded to the nearest unit).
int64_t frame_time(int64_t index, FrameRate rate);

// H.264 or H.265 Annex B: access units in decoding order, each presented at the frame period times its
// rank in picture order count (H.264 pic_order_cnt_type 0 and 2, H.265 with the count reset at IDR).
bool read_annexb_stream(ContainerCodec codec, const Bytes& file, FrameRate rate, MuxStream& stream,
                        std::string& fault);
// AV1 low-overhead OBUs (.obu): temporal units split at temporal delimiters, one per frame period.
bool read_obu_stream(const Bytes& file, FrameRate rate, MuxStream& stream, std::string& fault);
// AV1 in IVF: its frames with the file's own time stamps and time base.
bool read_ivf_stream(const Bytes& file, MuxStream& stream, std::string& fault);

// AAC in ADTS: raw frames of 1024 samples, the AudioSpecificConfig from the first header.
bool read_adts_stream(const Bytes& file, MuxStream& stream, std::string& fault);
// A FLAC file: STREAMINFO as the configuration, one sample per frame.
bool read_flac_stream(const Bytes& file, MuxStream& stream, std::string& fault);
