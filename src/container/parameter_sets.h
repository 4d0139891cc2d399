#pragma once
// What the writer and the developer tool read from H.264 and H.265 parameter sets: the fields the
// configuration records, the picture size and picture order counts need. Every parser takes a whole
// NAL unit (header included), trusts nothing in it, and returns false when a field it needs lies
// beyond the end or is out of the standard's range. Portable: no Windows header.
#include <cstddef>
#include <cstdint>

#include "container/nal_units.h"

struct H264Sps {
    uint8_t profile_idc, constraint_flags, level_idc;
    uint32_t id;
    uint32_t chroma_format_idc; // 1 when the profile does not code it
    bool separate_colour_plane;
    uint32_t bit_depth_luma, bit_depth_chroma;
    uint32_t log2_max_frame_num;
    uint32_t pic_order_cnt_type;
    uint32_t log2_max_pic_order_cnt_lsb; // pic_order_cnt_type 0
    bool delta_pic_order_always_zero;    // pic_order_cnt_type 1
    bool frame_mbs_only;
    uint32_t width, height; // after frame cropping
};
bool h264_parse_sps(const NalUnit& nal, H264Sps& sps);

struct H264Pps {
    uint32_t id, sps_id;
    bool bottom_field_pic_order_in_frame_present;
};
bool h264_parse_pps(const NalUnit& nal, H264Pps& pps);

struct HevcSps {
    uint32_t vps_id, id;
    uint32_t max_sub_layers; // sps_max_sub_layers_minus1 + 1
    bool temporal_id_nesting;
    uint8_t profile_tier_level[12]; // general profile, compatibility, constraint flags and level
    uint32_t chroma_format_idc;
    bool separate_colour_plane;
    uint32_t bit_depth_luma, bit_depth_chroma;
    uint32_t log2_max_pic_order_cnt_lsb;
    uint32_t width, height; // inside the conformance window
};
bool hevc_parse_sps(const NalUnit& nal, HevcSps& sps);

struct HevcPps {
    uint32_t id, sps_id;
    bool dependent_slice_segments_enabled, output_flag_present;
    uint32_t num_extra_slice_header_bits;
};
bool hevc_parse_pps(const NalUnit& nal, HevcPps& pps);

// The id of a parameter set NAL unit (H.264 SPS/PPS, H.265 VPS/SPS/PPS); false when unreadable.
bool parameter_set_id(ContainerCodec codec, const NalUnit& nal, uint32_t& id);
