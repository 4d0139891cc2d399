#pragma once
// AV1 open bitstream units (low-overhead format) and the sequence header fields an MP4 file needs.
// Nothing in the input is trusted. Portable: no Windows header.
#include <cstddef>
#include <cstdint>

#include "container/container_types.h"

inline constexpr uint8_t av1_obu_sequence_header = 1, av1_obu_temporal_delimiter = 2,
                         av1_obu_frame_header = 3, av1_obu_tile_group = 4, av1_obu_metadata = 5,
                         av1_obu_frame = 6, av1_obu_redundant_frame_header = 7, av1_obu_tile_list = 8,
                         av1_obu_padding = 15;

struct Av1Obu {
    uint8_t type;
    bool has_extension;
    uint8_t extension; // temporal_id(3) spatial_id(2) reserved(3), when present
    uint8_t header;    // the first byte as found
    const uint8_t* payload;
    size_t payload_size;
    size_t end; // offset just past the OBU
};

// The OBU at `offset` of a buffer of `size` bytes. An OBU without a size field runs to the end of the
// buffer. False when it is malformed: the forbidden bit set, a size field longer than 8 bytes or
// reaching beyond the buffer.
bool av1_read_obu(const uint8_t* data, size_t size, size_t offset, Av1Obu& obu);

// The OBU as an MP4 sample holds it: header (and extension) with obu_has_size_field = 1, LEB128 size,
// payload. Appended to `out`.
void av1_put_obu(const Av1Obu& obu, Bytes& out);

struct Av1SequenceHeader {
    uint8_t seq_profile;
    bool still_picture, reduced_still_picture_header;
    uint8_t seq_level_idx_0, seq_tier_0;
    bool high_bitdepth, twelve_bit, mono_chrome;
    bool subsampling_x, subsampling_y;
    uint8_t chroma_sample_position;
    uint32_t max_frame_width, max_frame_height; // max_frame_*_minus_1 + 1
    bool color_description_present;
    uint8_t color_primaries, transfer_characteristics, matrix_coefficients; // H.273 code points
    bool color_range;
};
// Parses a sequence header OBU's payload; false when it ends early or holds a reserved value.
bool av1_parse_sequence_header(const uint8_t* payload, size_t size, Av1SequenceHeader& header);

// max_frame_width/height_minus_1 + 1 of a sequence header OBU (as av1_to_mp4_sample copies it).
bool av1_sequence_dimensions(const Bytes& sequence_header_obu, uint32_t& width, uint32_t& height);
