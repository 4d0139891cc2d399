#pragma once
// How the media sink turns what an encoder hands it into what our MP4 writer stores: the codec
// configuration from the stream's media type (or from the first samples), and each sample in MP4 form.
// The stream sink reads the Media Foundation type into StreamTypeFacts and the sample into bytes; all
// the decisions are here. Encoders are outside code: nothing they give is trusted. Portable: includes
// no Windows header.
#include <cstddef>
#include <cstdint>

#include "container/codec_config.h"
#include "container/container_types.h"

// A stream's media type in plain values (0 or empty for what the type does not carry).
struct StreamTypeFacts {
    ContainerCodec codec;
    uint32_t width, height;                              // MF_MT_FRAME_SIZE
    uint32_t primaries, transfer, matrix, nominal_range; // Media Foundation's enum values
    uint32_t sample_rate, channels, bits_per_sample;     // audio
    uint32_t avg_bitrate;                                // bit/s (MF_MT_AVG_BITRATE, or bytes per second x 8)
    uint32_t aac_payload_type;                           // MF_MT_AAC_PAYLOAD_TYPE: 0 raw frames, 1 ADTS
    Bytes sequence_header;                               // MF_MT_MPEG_SEQUENCE_HEADER
    Bytes user_data;                                     // MF_MT_USER_DATA
    uint32_t frame_rate_num, frame_rate_den;             // MF_MT_FRAME_RATE (video; 0 when absent)
};

// Where a stream's configuration came from (traced once per stream, for the checks on Windows).
enum class ConfigSource : uint8_t {
    none,             // not known yet (video only)
    sequence_header,  // MF_MT_MPEG_SEQUENCE_HEADER: Annex B parameter sets, AV1 OBUs
    av1c_record,      // MF_MT_MPEG_SEQUENCE_HEADER holding an av1C record itself
    user_data,        // MF_MT_USER_DATA
    made_from_format, // AAC or FLAC: made from rate, channels and depth
    first_samples,    // parameter sets or a sequence header found in the samples
    header_sample,    // FLAC: a sample holding "fLaC" and the metadata blocks
};
const char* config_source_name(ConfigSource source);

// One stream's state. Owned by its stream sink, changed under the media sink's lock.
struct StreamPrep {
    StreamTypeFacts facts;
    ParameterSets sets;        // H.264 / H.265
    Bytes av1_sequence_header; // AV1: the sequence header OBU
    Bytes config;              // the configuration record; empty while unknown
    ConfigSource source;
    uint32_t width, height;   // from the configuration when it tells, else from the type
    uint32_t flac_block_size; // FLAC: block size of the first frame (0 before it)
};

// Takes a (new or completed) media type: its facts, and the configuration when the type carries one
// or, for audio, can make one. A configuration already in use (samples written) is kept.
// True when the configuration changed.
bool stream_prep_set_type(StreamPrep& prep, const StreamTypeFacts& facts, bool config_in_use);

// The track the writer is asked for (name: the handler name, a static string).
ContainerTrackInfo stream_prep_track_info(const StreamPrep& prep, const char* name);

enum class PrepResult : uint8_t {
    write,       // `out` holds the sample in MP4 form
    header_only, // the sample held configuration only (parameter sets, a FLAC header): nothing to write
    no_config,   // a video sample before the configuration is known: dropped
    malformed,   // not the codec's format: dropped
};

struct PreparedSample {
    Bytes bytes;
    bool sync;
    bool config_changed;  // the configuration became known or changed with this sample
    bool sync_disagrees;  // the bitstream and the encoder's clean-point flag differ
    bool length_prefixed; // H.264/H.265 given in MP4 form already (not Annex B), taken as it is
};

// One encoder output sample of `size` bytes; `clean_point` is MFSampleExtension_CleanPoint.
PrepResult stream_prep_sample(StreamPrep& prep, const uint8_t* data, size_t size, bool clean_point,
                              bool config_in_use, PreparedSample& out);

// The raw AAC frame inside an ADTS frame: after the header (7 bytes, 9 with a CRC), up to the frame
// length the header gives. False when `data` is no whole ADTS frame.
bool adts_payload(const uint8_t* data, size_t size, size_t& offset, size_t& length);

// The block size a FLAC frame header announces; 0 when `data` is no frame header.
uint32_t flac_frame_block_size(const uint8_t* data, size_t size);

// A 100-ns time as the writer takes it: never negative.
inline int64_t sample_time_or_zero(int64_t time) {
    return time < 0 ? 0 : time;
}
