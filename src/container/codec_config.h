#pragma once
// Codec data in the forms Media Foundation (and raw elementary streams) deliver, made into what an MP4
// file holds: Annex B to length-prefixed NAL units, AV1 OBUs without temporal delimiters, and the
// configuration records (avcC, hvcC, av1C, AudioSpecificConfig, FLAC metadata blocks). The input comes
// from encoders and, in the developer tool, from files: nothing in it is trusted. Portable: includes
// no Windows header.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "container/container_types.h"

// The parameter sets of an H.264 or H.265 stream, NAL units without start codes (header included).
// A set with the id of one already held replaces it; at most 32 of each kind are kept.
struct ParameterSets {
    std::vector<Bytes> vps, sps, pps;
};

// Adds the parameter sets found in an Annex B buffer (for example MF_MT_MPEG_SEQUENCE_HEADER) to
// `sets`; true when at least one was found.
bool parameter_sets_from_annexb(ContainerCodec codec, const uint8_t* data, size_t size, ParameterSets& sets);

struct ConvertedSample {
    Bytes bytes;      // the sample in MP4 form
    bool sync;        // H.264: an IDR slice; H.265: an IRAP picture (types 16-23); AV1: a key frame
                      // shown in this temporal unit with a sequence header before it
    bool has_picture; // at least one slice / frame; false for a buffer of parameter sets only
};

// H.264 or H.265 Annex B access unit (3- or 4-byte start codes) to 4-byte length-prefixed NAL units.
// Access unit delimiters are dropped; parameter sets are moved into `sets` (and left out of the
// sample); every other NAL unit is kept byte for byte (emulation prevention bytes included).
// False for input that holds no NAL unit.
bool annexb_to_mp4_sample(ContainerCodec codec, const uint8_t* data, size_t size, ParameterSets& sets,
                          ConvertedSample& out);

// AV1 low-overhead OBUs (one temporal unit) to an MP4 sample: temporal delimiters, padding and tile
// lists are dropped, every OBU keeps or gains its size field. A sequence header OBU is copied into
// `sequence_header` (it stays in the sample too). False for malformed OBUs.
bool av1_to_mp4_sample(const uint8_t* data, size_t size, Bytes& sequence_header, ConvertedSample& out);

// The configuration records (the payload of "avcC", "hvcC", "av1C"). False when a needed parameter
// set is missing or cannot be read.
bool avc_configuration(const ParameterSets& sets, Bytes& record);
bool hevc_configuration(const ParameterSets& sets, Bytes& record);
bool av1_configuration(const Bytes& sequence_header_obu, Bytes& record);

// The picture size a configuration describes (H.264/H.265 from the SPS with its cropping, AV1 from
// max_frame_width/height); false when it cannot be read.
bool video_dimensions(ContainerCodec codec, const ParameterSets& sets, const Bytes& av1_sequence_header,
                      uint32_t& width, uint32_t& height);

// AAC-LC AudioSpecificConfig for a sample rate and channel count (48 kHz stereo: 11 90); empty for a
// rate without a frequency index.
Bytes aac_audio_specific_config(uint32_t sample_rate, uint32_t channels);
// From MF_MT_USER_DATA: the 12 bytes of HEAACWAVEINFO after WAVEFORMATEX, then the AudioSpecificConfig.
// False when it holds no AudioSpecificConfig.
bool aac_config_from_user_data(const uint8_t* data, size_t size, Bytes& audio_specific_config);

// FLAC metadata blocks for "dfLa" (STREAMINFO first, the last block flagged) from any of the forms an
// encoder may give: "fLaC" + blocks, blocks, or a bare 34-byte STREAMINFO. False otherwise.
bool flac_config_from_user_data(const uint8_t* data, size_t size, Bytes& blocks);
// A STREAMINFO block (flagged last) made from the format alone: unknown frame sizes, total and MD5.
Bytes flac_streaminfo_block(uint32_t sample_rate, uint32_t channels, uint32_t bits_per_sample,
                            uint32_t block_size);

// Media Foundation's MF_MT_VIDEO_PRIMARIES, MF_MT_TRANSFER_FUNCTION, MF_MT_YUV_MATRIX and
// MF_MT_VIDEO_NOMINAL_RANGE values as H.273 code points; a value without a code gives 2 (unspecified),
// and `present` is false when all three are unspecified.
ContainerColour colour_from_media_foundation(uint32_t primaries, uint32_t transfer, uint32_t matrix,
                                             uint32_t nominal_range);
