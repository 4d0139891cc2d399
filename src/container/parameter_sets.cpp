/*
 * Reads the fields the writer needs from H.264 and H.265 parameter sets. Each parser clears its
 * output, strips the emulation prevention bytes from at most a fixed number of payload bytes, and
 * walks the syntax in bitstream order with a BitReader. It keeps some fields and reads past the
 * rest only to stay in step. Values are range-checked along the way, and the picture size comes
 * last through cropped_size. parameter_set_id picks a parser by NAL unit type to get just the id.
 */
#include "container/parameter_sets.h"

#include <cstring>

#include "container/bit_reader.h"

namespace {

// Parameter sets are small; a longer one is read only this far.
constexpr size_t parameter_set_read_limit = 4096;
// The sample entry holds the picture size in 16 bits.
constexpr uint64_t largest_dimension = 65535;

// The picture size after cropping `left + right` and `top + bottom` units; false when nothing is left
// or it does not fit.
bool cropped_size(uint64_t full_width, uint64_t full_height, uint64_t crop_x, uint64_t crop_y,
                  uint32_t& width, uint32_t& height) {
    // Both crops are already in luma samples; a crop equal to or larger than the coded size leaves
    // no picture. Example: 1920 by 1088 with crop_y 8 gives 1920 by 1080.
    if (crop_x >= full_width || crop_y >= full_height) return false;
    const uint64_t w = full_width - crop_x, h = full_height - crop_y;
    if (w > largest_dimension || h > largest_dimension) return false;
    width = static_cast<uint32_t>(w);
    height = static_cast<uint32_t>(h);
    return true;
}

// scaling_list(): only skipped, but its length depends on the values read.
void skip_scaling_list(BitReader& bits, int size) {
    // Entries are delta-coded from the previous one modulo 256. Once next_scale reaches 0, the
    // rest of the list repeats last_scale and reads no bits, so the skip's length is known only
    // while reading. Example: last 8 and delta -8 give next 0, and the remaining entries cost
    // nothing.
    int last_scale = 8, next_scale = 8;
    for (int j = 0; j < size && !bits.failed; ++j) {
        if (next_scale != 0) {
            const int32_t delta = bits.se();
            // A delta outside -128..127 is out of range; marking the reader failed makes
            // h264_parse_sps reject the unit at its failure check.
            if (delta < -128 || delta > 127) {
                bits.failed = true;
                return;
            }
            next_scale = (last_scale + delta + 256) % 256;
        }
        last_scale = next_scale == 0 ? last_scale : next_scale;
    }
}

// profile_idc values whose SPS codes chroma_format_idc, the bit depths and the scaling matrix. For
// any other value those fields are absent and the defaults set in h264_parse_sps stand.
bool h264_has_chroma_info(uint8_t profile_idc) {
    switch (profile_idc) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135: return true;
    default: return false;
    }
}

// profile_tier_level(1, max_sub_layers_minus1): the general part is kept, the sub-layer parts skipped.
void read_profile_tier_level(BitReader& bits, uint32_t max_sub_layers_minus1, uint8_t general[12]) {
    // The general part is 12 whole bytes (96 bits), kept byte for byte.
    for (int i = 0; i < 12; ++i)
        general[i] = static_cast<uint8_t>(bits.bits(8));
    // At most 7 entries are used, because hevc_parse_sps rejects max_sub_layers_minus1 above 6
    // before calling.
    bool profile_present[8] = {}, level_present[8] = {};
    for (uint32_t i = 0; i < max_sub_layers_minus1; ++i) {
        profile_present[i] = bits.flag();
        level_present[i] = bits.flag();
    }
    // The flag pairs are padded to eight sub-layers at 2 bits each. Example: max_sub_layers_minus1
    // 2 reads 4 flag bits and skips 12, 16 in all; with 0 there are neither flags nor padding.
    if (max_sub_layers_minus1 > 0) bits.skip(2 * (8 - max_sub_layers_minus1));
    for (uint32_t i = 0; i < max_sub_layers_minus1; ++i) {
        // A sub-layer profile takes 88 bits and a level 8, each present only where flagged.
        if (profile_present[i]) bits.skip(88);
        if (level_present[i]) bits.skip(8);
    }
}

} // namespace

bool h264_parse_sps(const NalUnit& nal, H264Sps& sps) {
    // Cleared first, so fields a failing parse never reached read as zero.
    sps = {};
    // Only the first parameter_set_read_limit payload bytes are unescaped; an SPS whose needed
    // fields lie beyond them fails.
    const Bytes rbsp = nal_rbsp(ContainerCodec::h264, nal, parameter_set_read_limit);
    BitReader bits(rbsp.data(), rbsp.size());
    sps.profile_idc = static_cast<uint8_t>(bits.bits(8));
    sps.constraint_flags = static_cast<uint8_t>(bits.bits(8));
    sps.level_idc = static_cast<uint8_t>(bits.bits(8));
    sps.id = bits.ue();
    // Defaults for profiles that do not code these fields: chroma_format_idc 1 and 8-bit samples.
    sps.chroma_format_idc = 1;
    sps.bit_depth_luma = sps.bit_depth_chroma = 8;
    if (h264_has_chroma_info(sps.profile_idc)) {
        sps.chroma_format_idc = bits.ue();
        if (sps.chroma_format_idc > 3) return false;
        if (sps.chroma_format_idc == 3) sps.separate_colour_plane = bits.flag();
        const uint32_t luma = bits.ue(), chroma = bits.ue();
        if (luma > 6 || chroma > 6) return false;
        sps.bit_depth_luma = 8 + luma;
        sps.bit_depth_chroma = 8 + chroma;
        bits.skip(1);      // qpprime_y_zero_transform_bypass_flag
        if (bits.flag()) { // seq_scaling_matrix_present_flag
            // Eight lists, or twelve when chroma_format_idc is 3. The first six are 4x4 (16
            // entries) and the rest are 8x8 (64).
            const int lists = sps.chroma_format_idc != 3 ? 8 : 12;
            for (int i = 0; i < lists; ++i)
                if (bits.flag()) skip_scaling_list(bits, i < 6 ? 16 : 64);
        }
    }
    const uint32_t log2_max_frame_num_minus4 = bits.ue();
    // The id is checked here, well after it was read; the parse still fails before anything uses
    // it.
    if (sps.id > 31 || log2_max_frame_num_minus4 > 12) return false;
    sps.log2_max_frame_num = log2_max_frame_num_minus4 + 4;
    sps.pic_order_cnt_type = bits.ue();
    if (sps.pic_order_cnt_type == 0) {
        const uint32_t log2_lsb_minus4 = bits.ue();
        if (log2_lsb_minus4 > 12) return false;
        sps.log2_max_pic_order_cnt_lsb = log2_lsb_minus4 + 4;
    } else if (sps.pic_order_cnt_type == 1) {
        sps.delta_pic_order_always_zero = bits.flag();
        bits.se(); // offset_for_non_ref_pic
        bits.se(); // offset_for_top_to_bottom_field
        const uint32_t cycle = bits.ue();
        if (cycle > 255) return false;
        // Stops at a read past the end, and cycle is at most 255, so garbage cannot drive a long
        // loop.
        for (uint32_t i = 0; i < cycle && !bits.failed; ++i)
            bits.se(); // offset_for_ref_frame
    } else if (sps.pic_order_cnt_type != 2) {
        return false;
    }
    bits.ue();    // max_num_ref_frames
    bits.skip(1); // gaps_in_frame_num_value_allowed_flag
    // Widened to 64 bits before adding 1, so the largest ue value cannot wrap.
    const uint64_t width_mbs = uint64_t{bits.ue()} + 1, height_map_units = uint64_t{bits.ue()} + 1;
    sps.frame_mbs_only = bits.flag();
    if (!sps.frame_mbs_only) bits.skip(1); // mb_adaptive_frame_field_flag
    bits.skip(1);                          // direct_8x8_inference_flag
    uint64_t crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 0;
    if (bits.flag()) {
        crop_left = bits.ue();
        crop_right = bits.ue();
        crop_top = bits.ue();
        crop_bottom = bits.ue();
    }
    // A read past the end anywhere above is caught here through the reader's failed flag, before
    // the values become a size.
    if (bits.failed) return false;
    // Crop units: 1 luma sample without chroma arrays, else the chroma subsampling; rows count twice
    // when a frame may be two fields.
    const uint64_t field_factor = sps.frame_mbs_only ? 1 : 2;
    const uint32_t chroma_array_type = sps.separate_colour_plane ? 0 : sps.chroma_format_idc;
    const uint64_t unit_x = chroma_array_type == 1 || chroma_array_type == 2 ? 2 : 1;
    // Example: 4:2:0 progressive 1080p codes 120 by 68 macroblocks (1920 by 1088) with crop_bottom
    // 4. unit_y 2 makes that 8 rows, giving 1920 by 1080. Without frame_mbs_only, both the height
    // and unit_y double.
    const uint64_t unit_y = (chroma_array_type == 1 ? 2 : 1) * field_factor;
    return cropped_size(width_mbs * 16, height_map_units * 16 * field_factor,
                        unit_x * (crop_left + crop_right), unit_y * (crop_top + crop_bottom), sps.width,
                        sps.height);
}

bool h264_parse_pps(const NalUnit& nal, H264Pps& pps) {
    pps = {};
    // Only 64 payload bytes are unescaped, because the four fields read here lie at the start.
    const Bytes rbsp = nal_rbsp(ContainerCodec::h264, nal, 64);
    BitReader bits(rbsp.data(), rbsp.size());
    pps.id = bits.ue();
    pps.sps_id = bits.ue();
    bits.skip(1); // entropy_coding_mode_flag
    pps.bottom_field_pic_order_in_frame_present = bits.flag();
    return !bits.failed && pps.id <= 255 && pps.sps_id <= 31;
}

bool hevc_parse_sps(const NalUnit& nal, HevcSps& sps) {
    sps = {};
    const Bytes rbsp = nal_rbsp(ContainerCodec::hevc, nal, parameter_set_read_limit);
    BitReader bits(rbsp.data(), rbsp.size());
    sps.vps_id = static_cast<uint32_t>(bits.bits(4));
    const uint32_t max_sub_layers_minus1 = static_cast<uint32_t>(bits.bits(3));
    // More than 7 sub-layers is out of range; this check also keeps read_profile_tier_level's
    // eight-entry arrays in bounds.
    if (max_sub_layers_minus1 > 6) return false;
    sps.max_sub_layers = max_sub_layers_minus1 + 1;
    sps.temporal_id_nesting = bits.flag();
    read_profile_tier_level(bits, max_sub_layers_minus1, sps.profile_tier_level);
    sps.id = bits.ue();
    sps.chroma_format_idc = bits.ue();
    if (sps.id > 15 || sps.chroma_format_idc > 3) return false;
    if (sps.chroma_format_idc == 3) sps.separate_colour_plane = bits.flag();
    // H.265 codes the size directly in luma samples, not in macroblocks as H.264 does.
    const uint64_t full_width = bits.ue(), full_height = bits.ue();
    uint64_t crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 0;
    if (bits.flag()) { // conformance_window_flag
        crop_left = bits.ue();
        crop_right = bits.ue();
        crop_top = bits.ue();
        crop_bottom = bits.ue();
    }
    const uint32_t luma = bits.ue(), chroma = bits.ue();
    const uint32_t log2_lsb_minus4 = bits.ue();
    // One failure check after the last read covers the window and bit-depth fields; bit depths up
    // to 16 are accepted.
    if (bits.failed || luma > 8 || chroma > 8 || log2_lsb_minus4 > 12) return false;
    sps.bit_depth_luma = 8 + luma;
    sps.bit_depth_chroma = 8 + chroma;
    sps.log2_max_pic_order_cnt_lsb = log2_lsb_minus4 + 4;
    const uint32_t chroma_array_type = sps.separate_colour_plane ? 0 : sps.chroma_format_idc;
    const uint64_t unit_x = chroma_array_type == 1 || chroma_array_type == 2 ? 2 : 1;
    // No field doubling here, unlike H.264: only the chroma subsampling scales the window.
    const uint64_t unit_y = chroma_array_type == 1 ? 2 : 1;
    return cropped_size(full_width, full_height, unit_x * (crop_left + crop_right),
                        unit_y * (crop_top + crop_bottom), sps.width, sps.height);
}

bool hevc_parse_pps(const NalUnit& nal, HevcPps& pps) {
    pps = {};
    const Bytes rbsp = nal_rbsp(ContainerCodec::hevc, nal, 64);
    BitReader bits(rbsp.data(), rbsp.size());
    pps.id = bits.ue();
    pps.sps_id = bits.ue();
    pps.dependent_slice_segments_enabled = bits.flag();
    pps.output_flag_present = bits.flag();
    pps.num_extra_slice_header_bits = static_cast<uint32_t>(bits.bits(3));
    // Accepted id ranges are PPS up to 63 and SPS up to 15.
    return !bits.failed && pps.id <= 63 && pps.sps_id <= 15;
}

bool parameter_set_id(ContainerCodec codec, const NalUnit& nal, uint32_t& id) {
    // Any type other than the codec's parameter sets returns false. So does a set that fails its
    // full parse, even when its id was readable.
    const uint8_t type = nal_unit_type(codec, nal);
    if (codec == ContainerCodec::h264) {
        if (type == h264_nal_sps) {
            H264Sps sps;
            if (!h264_parse_sps(nal, sps)) return false;
            id = sps.id;
            return true;
        }
        H264Pps pps;
        if (type != h264_nal_pps || !h264_parse_pps(nal, pps)) return false;
        id = pps.id;
        return true;
    }
    // Codecs other than H.264 and H.265 have no parameter sets here.
    if (codec != ContainerCodec::hevc) return false;
    if (type == hevc_nal_vps) {
        if (nal.size < 3) return false;
        // The VPS id is the high 4 bits of the first byte after the 2-byte header, read without
        // unescaping; a unit under 3 bytes has no such byte.
        id = nal.data[2] >> 4;
        return true;
    }
    if (type == hevc_nal_sps) {
        HevcSps sps;
        if (!hevc_parse_sps(nal, sps)) return false;
        id = sps.id;
        return true;
    }
    HevcPps pps;
    if (type != hevc_nal_pps || !hevc_parse_pps(nal, pps)) return false;
    id = pps.id;
    return true;
}
