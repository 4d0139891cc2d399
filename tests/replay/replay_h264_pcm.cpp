#include "replay/replay_h264_pcm.h"

#include <algorithm>

#include "replay/replay_bit_writer.h"

namespace {

constexpr uint8_t nal_sps = 0x67;      // nal_ref_idc 3, nal_unit_type 7
constexpr uint8_t nal_pps = 0x68;      // nal_ref_idc 3, nal_unit_type 8
constexpr uint8_t nal_idr = 0x65;      // nal_ref_idc 3, nal_unit_type 5
constexpr uint32_t mb_type_i_pcm = 25; // in an I slice
constexpr uint32_t log2_max_frame_num = 4;

uint32_t mbs_wide(const H264PcmFormat& f) {
    return (f.width + 15) / 16;
}
uint32_t mbs_high(const H264PcmFormat& f) {
    return (f.height + 15) / 16;
}

// The smallest level whose frame size limit (MaxFS, and the square-root rule on each side) holds
// the picture.
uint8_t level_for(const H264PcmFormat& f) {
    struct Level {
        uint8_t idc;
        uint32_t max_fs;
    };
    static constexpr Level levels[] = {{10, 99},    {11, 396},   {21, 792},   {22, 1620},
                                       {31, 3600},  {32, 5120},  {40, 8192},  {42, 8704},
                                       {50, 22080}, {51, 36864}, {60, 139264}};
    const uint64_t w = mbs_wide(f), h = mbs_high(f);
    for (const Level& level : levels)
        if (w * h <= level.max_fs && w * w <= 8ull * level.max_fs && h * h <= 8ull * level.max_fs)
            return level.idc;
    return 62;
}

// Appends a NAL unit with a 4-byte start code, inserting emulation prevention bytes: no two zero
// bytes inside it are followed by a byte of 3 or less.
void append_nal(uint8_t header, const std::vector<uint8_t>& rbsp, std::vector<uint8_t>& out) {
    out.reserve(out.size() + rbsp.size() + rbsp.size() / 64 + 8);
    out.insert(out.end(), {0, 0, 0, 1, header});
    int zeros = 0;
    for (const uint8_t byte : rbsp) {
        if (zeros >= 2 && byte <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
}

void write_vui(const H264PcmFormat& f, BitWriter& w) {
    w.flag(false);            // aspect_ratio_info_present_flag
    w.flag(false);            // overscan_info_present_flag
    w.flag(f.colour_present); // video_signal_type_present_flag
    if (f.colour_present) {
        w.bits(3, 5);  // video_format: unspecified
        w.flag(false); // video_full_range_flag
        w.flag(true);  // colour_description_present_flag
        w.bits(8, f.primaries);
        w.bits(8, f.transfer);
        w.bits(8, f.matrix);
    }
    w.flag(false); // chroma_loc_info_present_flag
    w.flag(false); // timing_info_present_flag
    w.flag(false); // nal_hrd_parameters_present_flag
    w.flag(false); // vcl_hrd_parameters_present_flag
    w.flag(false); // pic_struct_present_flag
    w.flag(true);  // bitstream_restriction_flag: pictures leave the decoder as they come
    w.flag(true);  // motion_vectors_over_pic_boundaries_flag
    w.ue(0);       // max_bytes_per_pic_denom
    w.ue(0);       // max_bits_per_mb_denom
    w.ue(15);      // log2_max_mv_length_horizontal
    w.ue(15);      // log2_max_mv_length_vertical
    w.ue(0);       // max_num_reorder_frames
    w.ue(1);       // max_dec_frame_buffering
}

std::vector<uint8_t> sps_rbsp(const H264PcmFormat& f) {
    std::vector<uint8_t> rbsp;
    BitWriter w(rbsp);
    const bool high10 = f.bit_depth == 10;
    w.bits(8, high10 ? 110 : 66); // profile_idc: High 10, or Baseline...
    w.bits(8, high10 ? 0 : 0xC0); // ...with constraint_set0 and set1: Constrained Baseline
    w.bits(8, level_for(f));
    w.ue(0); // seq_parameter_set_id
    if (high10) {
        w.ue(1);       // chroma_format_idc: 4:2:0
        w.ue(2);       // bit_depth_luma_minus8
        w.ue(2);       // bit_depth_chroma_minus8
        w.flag(false); // qpprime_y_zero_transform_bypass_flag
        w.flag(false); // seq_scaling_matrix_present_flag
    }
    w.ue(log2_max_frame_num - 4);
    w.ue(2);       // pic_order_cnt_type 2: output order is decoding order
    w.ue(1);       // max_num_ref_frames
    w.flag(false); // gaps_in_frame_num_value_allowed_flag
    w.ue(mbs_wide(f) - 1);
    w.ue(mbs_high(f) - 1);
    w.flag(true); // frame_mbs_only_flag
    w.flag(true); // direct_8x8_inference_flag
    const uint32_t crop_right = mbs_wide(f) * 16 - f.width, crop_bottom = mbs_high(f) * 16 - f.height;
    w.flag(crop_right != 0 || crop_bottom != 0); // frame_cropping_flag
    if (crop_right != 0 || crop_bottom != 0) {
        // In 4:2:0 frames the offsets count pairs of luma samples.
        w.ue(0);
        w.ue(crop_right / 2);
        w.ue(0);
        w.ue(crop_bottom / 2);
    }
    w.flag(true); // vui_parameters_present_flag
    write_vui(f, w);
    w.trailing_bits();
    return rbsp;
}

std::vector<uint8_t> pps_rbsp() {
    std::vector<uint8_t> rbsp;
    BitWriter w(rbsp);
    w.ue(0);       // pic_parameter_set_id
    w.ue(0);       // seq_parameter_set_id
    w.flag(false); // entropy_coding_mode_flag: CAVLC
    w.flag(false); // bottom_field_pic_order_in_frame_present_flag
    w.ue(0);       // num_slice_groups_minus1
    w.ue(0);       // num_ref_idx_l0_default_active_minus1
    w.ue(0);       // num_ref_idx_l1_default_active_minus1
    w.flag(false); // weighted_pred_flag
    w.bits(2, 0);  // weighted_bipred_idc
    w.se(0);       // pic_init_qp_minus26
    w.se(0);       // pic_init_qs_minus26
    w.se(0);       // chroma_qp_index_offset
    w.flag(true);  // deblocking_filter_control_present_flag
    w.flag(false); // constrained_intra_pred_flag
    w.flag(false); // redundant_pic_cnt_present_flag
    w.trailing_bits();
    return rbsp;
}

// The value at (x, y) of a plane, the last column and row repeated beyond the picture.
struct PlaneReader {
    const uint8_t* data;
    size_t pitch;
    uint32_t width, height; // in values
    uint32_t step;          // values between two of this plane's (2: one of Cb,Cr pairs)
    uint32_t offset;        // 0, or 1 for Cr
    bool ten_bit;

    uint32_t at(uint32_t x, uint32_t y) const {
        const uint8_t* row = data + std::min(y, height - 1) * pitch;
        const size_t i = size_t{std::min(x, width - 1)} * step + offset;
        if (!ten_bit) return row[i];
        return static_cast<uint32_t>(row[2 * i] | row[2 * i + 1] << 8) >> 6;
    }
};

// One 16x16 luma or 8x8 chroma block of pcm samples, in raster order, appended byte-aligned.
void append_block(const PlaneReader& plane, uint32_t x0, uint32_t y0, uint32_t size,
                  std::vector<uint8_t>& out) {
    if (!plane.ten_bit) {
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x)
                out.push_back(static_cast<uint8_t>(plane.at(x0 + x, y0 + y)));
        return;
    }
    // 10 bits a sample: four samples make five bytes, and a block holds a multiple of four.
    uint64_t group = 0;
    int count = 0;
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            group = group << 10 | plane.at(x0 + x, y0 + y);
            if (++count == 4) {
                for (int shift = 32; shift >= 0; shift -= 8)
                    out.push_back(static_cast<uint8_t>(group >> shift));
                group = 0;
                count = 0;
            }
        }
}

std::vector<uint8_t> slice_rbsp(const H264PcmFormat& f, const H264PcmPicture& p, uint32_t picture_index) {
    const uint32_t bytes_per_mb = 384 * f.bit_depth / 8;
    std::vector<uint8_t> rbsp;
    rbsp.reserve(size_t{mbs_wide(f)} * mbs_high(f) * (bytes_per_mb + 2) + 16);
    BitWriter w(rbsp);
    w.ue(0);                       // first_mb_in_slice
    w.ue(7);                       // slice_type: I, as every slice of the picture
    w.ue(0);                       // pic_parameter_set_id
    w.bits(log2_max_frame_num, 0); // frame_num: 0 in an IDR picture
    w.ue(picture_index & 0xFFFF);  // idr_pic_id
    // dec_ref_pic_marking() of an IDR picture
    w.flag(false); // no_output_of_prior_pics_flag
    w.flag(false); // long_term_reference_flag
    w.se(0);       // slice_qp_delta
    w.ue(1);       // disable_deblocking_filter_idc: off (it would change nothing next to I_PCM anyway)

    const bool ten = f.bit_depth == 10;
    const PlaneReader luma{p.luma, p.luma_pitch, f.width, f.height, 1, 0, ten};
    const PlaneReader cb{p.chroma, p.chroma_pitch, f.width / 2, f.height / 2, 2, 0, ten};
    const PlaneReader cr{p.chroma, p.chroma_pitch, f.width / 2, f.height / 2, 2, 1, ten};
    for (uint32_t my = 0; my < mbs_high(f); ++my)
        for (uint32_t mx = 0; mx < mbs_wide(f); ++mx) {
            w.ue(mb_type_i_pcm);
            w.align_zero(); // pcm_alignment_zero_bit
            append_block(luma, mx * 16, my * 16, 16, rbsp);
            append_block(cb, mx * 8, my * 8, 8, rbsp);
            append_block(cr, mx * 8, my * 8, 8, rbsp);
        }
    w.trailing_bits(); // rbsp_slice_trailing_bits
    return rbsp;
}

} // namespace

bool h264_pcm_format_valid(const H264PcmFormat& f) {
    return f.width >= 2 && f.height >= 2 && f.width % 2 == 0 && f.height % 2 == 0 && f.width <= 16384 &&
           f.height <= 16384 && (f.bit_depth == 8 || f.bit_depth == 10);
}

std::vector<uint8_t> h264_pcm_parameter_sets(const H264PcmFormat& f) {
    std::vector<uint8_t> out;
    append_nal(nal_sps, sps_rbsp(f), out);
    append_nal(nal_pps, pps_rbsp(), out);
    return out;
}

void h264_pcm_access_unit(const H264PcmFormat& f, const H264PcmPicture& p, uint32_t picture_index,
                          bool with_parameter_sets, std::vector<uint8_t>& out) {
    if (with_parameter_sets) {
        const std::vector<uint8_t> sets = h264_pcm_parameter_sets(f);
        out.insert(out.end(), sets.begin(), sets.end());
    }
    append_nal(nal_idr, slice_rbsp(f, p, picture_index), out);
}
