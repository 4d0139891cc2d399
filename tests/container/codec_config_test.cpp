// Codec data to MP4 form. The parameter sets and sequence headers are real encoder output (x264, x265
// and libaom at 160x96 or 160x90, made with ffmpeg); the expected records are written out by hand
// from the record layouts, with the fields read off the fixtures bit by bit (see the comments).
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "container/codec_config.h"
#include "container/nal_units.h"
#include "container/parameter_sets.h"
#include "container/test_bytes.h"

namespace {

Bytes start3(const Bytes& nal) {
    return cat({{0, 0, 1}, nal});
}
Bytes start4(const Bytes& nal) {
    return cat({{0, 0, 0, 1}, nal});
}
Bytes length_prefixed(const Bytes& nal) {
    const size_t n = nal.size();
    return cat({{uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)}, nal});
}
Bytes u16(size_t n) {
    return {uint8_t(n >> 8), uint8_t(n)};
}

// x264, Main, 160x96 (preset ultrafast, -bf 2).
const Bytes main_sps = {0x67, 0x4d, 0x40, 0x0b, 0xec, 0xa1, 0x46, 0xd8, 0x08, 0x80, 0x00,
                        0x00, 0x03, 0x00, 0x80, 0x00, 0x00, 0x1e, 0x07, 0x8a, 0x14, 0xcb};
const Bytes main_pps = {0x68, 0xce, 0x0f, 0xc8};
// x264, High, 160x96 (preset medium).
const Bytes high_sps = {0x67, 0x64, 0x00, 0x0b, 0xac, 0xd9, 0x42, 0x8d, 0xb0, 0x11, 0x00, 0x00,
                        0x03, 0x00, 0x01, 0x00, 0x00, 0x03, 0x00, 0x3c, 0x0f, 0x14, 0x29, 0x96};
const Bytes high_pps = {0x68, 0xeb, 0xe3, 0xcb, 0x22, 0xc0};
// x264, High, 160x90: frame_crop_bottom_offset 3 in 4:2:0 chroma rows.
const Bytes high_cropped_sps = {0x67, 0x64, 0x00, 0x0b, 0xac, 0xd9, 0x42, 0x8d, 0xf9, 0x30, 0x11, 0x00, 0x00,
                                0x03, 0x00, 0x01, 0x00, 0x00, 0x03, 0x00, 0x3c, 0x0f, 0x14, 0x29, 0x96};
// x264, High 4:2:2 (profile 122), 10-bit, 166x90.
const Bytes high422_sps = {0x67, 0x7a, 0x00, 0x0b, 0xb6, 0xcb, 0x41, 0x66, 0xf3, 0x4f, 0x80, 0x88, 0x00,
                           0x00, 0x03, 0x00, 0x08, 0x00, 0x00, 0x03, 0x01, 0xe0, 0x78, 0xa1, 0x55};
// x264, High 4:4:4 Predictive (profile 244), 160x90: cropping counts luma rows.
const Bytes high444_sps = {0x67, 0xf4, 0x00, 0x0b, 0x91, 0x96, 0x82, 0x8d, 0xf9, 0xf0, 0x11, 0x00, 0x00,
                           0x03, 0x00, 0x01, 0x00, 0x00, 0x03, 0x00, 0x3c, 0x0f, 0x14, 0x2a, 0xa0};
const Bytes high444_pps = {0x68, 0xce, 0x0f, 0x19, 0x20};
// Made by hand (no encoder here writes one): High, seq_scaling_matrix_present_flag 1 with list 0
// (deltas 1, 2, -11: the third makes the next scale 0, ending the list) and list 6 (64 deltas
// alternating +1/-1); 10x6 macroblocks, frame_crop_right_offset 2 and bottom 3: 156x90.
const Bytes scaling_list_sps = {0x67, 0x64, 0x00, 0x1e, 0xad, 0xa2, 0x05, 0xc1, 0x4d, 0x34, 0xd3, 0x4d, 0x34,
                                0xd3, 0x4d, 0x34, 0xd3, 0x4d, 0x34, 0xd3, 0x4d, 0x34, 0xd3, 0x4d, 0x34, 0xd3,
                                0x4d, 0x34, 0xd3, 0x4d, 0x34, 0xd3, 0x6d, 0x05, 0x1b, 0xdc, 0x88};
// Made by hand: High, frame_mbs_only_flag 0 (10x3 map units of field pairs: 160x96), crop left 1 and
// bottom 1: units of 2 columns and 4 rows, so 158x92.
const Bytes field_sps = {0x67, 0x64, 0x00, 0x1e, 0xac, 0xda, 0x0a, 0x66, 0xb4, 0x80};

// x265, Main 10, 160x96.
const Bytes main10_vps = {0x40, 0x01, 0x0c, 0x01, 0xff, 0xff, 0x02, 0x20, 0x00, 0x00, 0x03, 0x00,
                          0x90, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x1e, 0x95, 0x94, 0x09};
const Bytes main10_sps = {0x42, 0x01, 0x01, 0x02, 0x20, 0x00, 0x00, 0x03, 0x00, 0x90, 0x00, 0x00, 0x03, 0x00,
                          0x00, 0x03, 0x00, 0x1e, 0xa0, 0x14, 0x20, 0x61, 0x36, 0x59, 0x59, 0x52, 0x93, 0x0b,
                          0xc0, 0x5a, 0x02, 0x00, 0x00, 0x03, 0x00, 0x02, 0x00, 0x00, 0x03, 0x00, 0x3c, 0x10};
const Bytes hevc_pps = {0x44, 0x01, 0xc0, 0x73, 0xc1, 0x89};
// x265, Main 10, 160x90: conformance window bottom offset 3 chroma rows.
const Bytes main10_cropped_sps = {0x42, 0x01, 0x01, 0x02, 0x20, 0x00, 0x00, 0x03, 0x00, 0x90, 0x00,
                                  0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x1e, 0xa0, 0x14, 0x20, 0x61,
                                  0xf2, 0x36, 0x59, 0x59, 0x52, 0x93, 0x0b, 0xc0, 0x5a, 0x02, 0x00,
                                  0x00, 0x03, 0x00, 0x02, 0x00, 0x00, 0x03, 0x00, 0x3c, 0x10};
// x265, Main (8-bit), 160x96.
const Bytes main8_sps = {0x42, 0x01, 0x01, 0x01, 0x60, 0x00, 0x00, 0x03, 0x00, 0x90, 0x00, 0x00, 0x03, 0x00,
                         0x00, 0x03, 0x00, 0x1e, 0xa0, 0x14, 0x20, 0x61, 0x65, 0x95, 0x95, 0x29, 0x30, 0xbc,
                         0x05, 0xa0, 0x20, 0x00, 0x00, 0x03, 0x00, 0x20, 0x00, 0x00, 0x03, 0x03, 0xc1};

// libaom sequence header OBUs (type 1, has_size), 8-bit 160x96 and 10-bit 160x90. Payload bits of
// the first: seq_profile 0, no timing info, one operating point at seq_level_idx 0, frame_width_bits 8
// and height_bits 7, max_frame_width_minus_1 159, max_frame_height_minus_1 95, ..., high_bitdepth 0,
// mono_chrome 0, no colour description, color_range 0, chroma_sample_position 0 (4:2:0 for profile 0).
// The second differs in max_frame_height_minus_1 (89) and high_bitdepth (1).
const Bytes av1_sequence_8bit = {0x0a, 0x0a, 0x00, 0x00, 0x00, 0x03, 0xb4, 0xfd, 0xf3, 0x6b, 0xe4, 0x01};
const Bytes av1_sequence_10bit = {0x0a, 0x0a, 0x00, 0x00, 0x00, 0x03, 0xb4, 0xfd, 0x93, 0x6b, 0xe5, 0x01};

// Made-up slice data: the conversion never looks inside a slice.
const Bytes idr_slice = {0x65, 0x88, 0x84, 0x21, 0x7f};
const Bytes p_slice = {0x41, 0x9a, 0x21, 0x6c};
const Bytes aud = {0x09, 0x10};
const Bytes sei = {0x06, 0x05, 0x01, 0x42, 0x80};
const Bytes slice_with_emulation = {0x41, 0x9a, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x03, 0x00, 0x55};

TEST(AnnexBToMp4, H264AccessUnits) {
    struct Case {
        const char* what;
        Bytes input;
        Bytes want_sample;
        bool want_sync, want_picture;
        size_t want_sps, want_pps;
    };
    const Case cases[] = {
        {"4-byte start codes, AUD and parameter sets removed",
         cat({start4(aud), start4(main_sps), start4(main_pps), start4(sei), start4(idr_slice)}),
         cat({length_prefixed(sei), length_prefixed(idr_slice)}), true, true, 1, 1},
        {"3-byte start codes", cat({start3(aud), start3(main_sps), start3(main_pps), start3(idr_slice)}),
         length_prefixed(idr_slice), true, true, 1, 1},
        {"mixed start codes, a non-IDR slice is no sync sample", cat({start3(aud), start4(p_slice)}),
         length_prefixed(p_slice), false, true, 0, 0},
        {"emulation prevention bytes are kept", cat({start4(slice_with_emulation)}),
         length_prefixed(slice_with_emulation), false, true, 0, 0},
        {"leading zeros and trailing_zero_8bits are no part of a NAL unit",
         cat({{0, 0, 0}, start4(idr_slice), {0, 0, 0, 0}, start3(p_slice), {0, 0}}),
         cat({length_prefixed(idr_slice), length_prefixed(p_slice)}), true, true, 0, 0},
        {"parameter sets only", cat({start4(high_sps), start4(high_pps)}), {}, false, false, 1, 1},
        {"empty NAL units are skipped", cat({{0, 0, 1, 0, 0, 1}, start3(p_slice)}), length_prefixed(p_slice),
         false, true, 0, 0},
        {"a start code in the last three bytes ends the unit before it", cat({start3(p_slice), {0, 0, 1}}),
         length_prefixed(p_slice), false, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParameterSets sets;
        ConvertedSample out;
        ASSERT_TRUE(annexb_to_mp4_sample(ContainerCodec::h264, c.input.data(), c.input.size(), sets, out));
        EXPECT_EQ(out.bytes, c.want_sample);
        EXPECT_EQ(out.sync, c.want_sync);
        EXPECT_EQ(out.has_picture, c.want_picture);
        EXPECT_EQ(sets.sps.size(), c.want_sps);
        EXPECT_EQ(sets.pps.size(), c.want_pps);
    }
}

// Emulation prevention: 03 after two zero bytes is dropped, nowhere else.
TEST(AnnexBToMp4, PayloadDropsOnlyTheEmulationPreventionByte) {
    const struct {
        Bytes nal, want;
    } cases[] = {
        {{0x67, 0x00, 0x00, 0x03, 0x01}, {0x00, 0x00, 0x01}},
        {{0x67, 0x00, 0x03, 0x03, 0x01}, {0x00, 0x03, 0x03, 0x01}}, // one zero: both 03 are data
        {{0x67, 0x00, 0x00, 0x03, 0x03}, {0x00, 0x00, 0x03}},       // the second 03 follows no zeros
    };
    for (const auto& c : cases)
        EXPECT_EQ(nal_rbsp(ContainerCodec::h264, {c.nal.data(), c.nal.size()}), c.want) << c.nal.size();
}

TEST(AnnexBToMp4, InputWithoutNalUnitsIsRefused) {
    const Bytes inputs[] = {{}, {0, 0, 0}, {0x65, 0x88, 0x84}, {0, 0, 1}, {0, 0, 0, 1, 0, 0}};
    for (const Bytes& input : inputs) {
        ParameterSets sets;
        ConvertedSample out;
        EXPECT_FALSE(annexb_to_mp4_sample(ContainerCodec::h264, input.data(), input.size(), sets, out))
            << input.size() << " bytes";
        EXPECT_TRUE(out.bytes.empty());
    }
}

TEST(AnnexBToMp4, HevcAccessUnits) {
    const Bytes hevc_aud = {0x46, 0x01, 0x50};
    const Bytes idr = {0x26, 0x01, 0xaf, 0x1d, 0x80};  // IDR_W_RADL (19)
    const Bytes cra = {0x2a, 0x01, 0xaf, 0x09};        // CRA (21)
    const Bytes trail = {0x02, 0x01, 0xd0, 0x09};      // TRAIL_R (1)
    const Bytes suffix_sei = {0x50, 0x01, 0x84, 0x01}; // suffix SEI (40)
    const Bytes bla = {0x20, 0x01, 0xaf, 0x09};        // BLA_W_LP (16)
    struct Case {
        const char* what;
        Bytes input, want_sample;
        bool want_sync;
    };
    const Case cases[] = {
        {"IDR with parameter sets",
         cat({start4(hevc_aud), start4(main10_vps), start4(main10_sps), start4(hevc_pps), start3(idr)}),
         length_prefixed(idr), true},
        {"CRA is a random access point", cat({start4(cra), start3(suffix_sei)}),
         cat({length_prefixed(cra), length_prefixed(suffix_sei)}), true},
        {"trailing picture", cat({start4(hevc_aud), start4(trail)}), length_prefixed(trail), false},
        {"BLA is a random access point", start4(bla), length_prefixed(bla), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParameterSets sets;
        ConvertedSample out;
        ASSERT_TRUE(annexb_to_mp4_sample(ContainerCodec::hevc, c.input.data(), c.input.size(), sets, out));
        EXPECT_EQ(out.bytes, c.want_sample);
        EXPECT_EQ(out.sync, c.want_sync);
        EXPECT_TRUE(out.has_picture);
    }
    ParameterSets sets;
    ConvertedSample out;
    const Bytes with_sets = cases[0].input;
    ASSERT_TRUE(annexb_to_mp4_sample(ContainerCodec::hevc, with_sets.data(), with_sets.size(), sets, out));
    EXPECT_EQ(sets.vps, std::vector<Bytes>{main10_vps});
    EXPECT_EQ(sets.sps, std::vector<Bytes>{main10_sps});
    EXPECT_EQ(sets.pps, std::vector<Bytes>{hevc_pps});
}

TEST(ParameterSets, SameIdReplacesAnotherIdIsAdded) {
    // PPS ue(v) fields: 68 ce.. is pps 0 / sps 0; 68 ee.. also pps 0 (entropy_coding_mode 1);
    // 68 53.. is pps 1 (bits 010).
    const Bytes pps0_first = {0x68, 0xce, 0x0f, 0xc8}, pps0_second = {0x68, 0xee, 0x3c, 0x80};
    const Bytes pps1 = {0x68, 0x53, 0xe0};
    ParameterSets sets;
    const Bytes header = cat({start4(main_sps), start4(pps0_first), start4(pps1)});
    ASSERT_TRUE(parameter_sets_from_annexb(ContainerCodec::h264, header.data(), header.size(), sets));
    const Bytes later = cat({start4(main_sps), start4(pps0_second)});
    ASSERT_TRUE(parameter_sets_from_annexb(ContainerCodec::h264, later.data(), later.size(), sets));
    EXPECT_EQ(sets.sps, std::vector<Bytes>{main_sps});
    EXPECT_EQ(sets.pps, (std::vector<Bytes>{pps0_second, pps1}));

    const Bytes no_sets = start4(idr_slice);
    EXPECT_FALSE(parameter_sets_from_annexb(ContainerCodec::h264, no_sets.data(), no_sets.size(), sets));
    EXPECT_FALSE(parameter_sets_from_annexb(ContainerCodec::av1, header.data(), header.size(), sets));
}

// A NAL unit written field by field: fixed-width fields, ue(v), then the stop bit, with emulation
// prevention bytes where the payload holds 00 00 0x.
struct NalWriter {
    std::vector<int> bits;
    void put(uint64_t value, int width) {
        for (int i = width - 1; i >= 0; --i)
            bits.push_back(static_cast<int>((value >> i) & 1));
    }
    void ue(uint32_t value) {
        const uint64_t code = uint64_t{value} + 1;
        int length = 0;
        while ((code >> length) > 1)
            ++length;
        put(0, length);
        put(code, length + 1);
    }
    Bytes nal(const Bytes& header) {
        bits.push_back(1);
        while (bits.size() % 8)
            bits.push_back(0);
        Bytes out = header;
        int zeros = 0;
        for (size_t i = 0; i < bits.size(); i += 8) {
            uint8_t byte = 0;
            for (size_t j = 0; j < 8; ++j)
                byte = static_cast<uint8_t>(byte << 1 | bits[i + j]);
            if (zeros >= 2 && byte <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            zeros = byte == 0 ? zeros + 1 : 0;
            out.push_back(byte);
        }
        return out;
    }
};

// An H.264 PPS: pic_parameter_set_id, seq_parameter_set_id, entropy_coding_mode_flag and
// bottom_field_pic_order_in_frame_present_flag 0.
Bytes pps_with_id(uint32_t id, uint32_t sps_id = 0) {
    NalWriter w;
    w.ue(id);
    w.ue(sps_id);
    w.put(0, 2);
    return w.nal({0x68});
}

// A Baseline SPS: frame_num 4 bits, pic_order_cnt_type 2, one reference, frames only.
Bytes h264_sps(uint32_t id, uint32_t width_mbs, uint32_t height_mbs, uint32_t crop_right,
               uint32_t crop_bottom) {
    NalWriter w;
    w.put(66, 8);
    w.put(0, 8);
    w.put(30, 8);
    w.ue(id);
    w.ue(0);
    w.ue(2);
    w.ue(1);
    w.put(0, 1);
    w.ue(width_mbs - 1);
    w.ue(height_mbs - 1);
    w.put(3, 2); // frame_mbs_only_flag, direct_8x8_inference_flag
    w.put(1, 1); // frame_cropping_flag: left, right, top, bottom
    for (const uint32_t offset : {0u, crop_right, 0u, crop_bottom})
        w.ue(offset);
    w.put(0, 1); // no VUI
    return w.nal({0x67});
}

// An H.265 SPS of one sub-layer (Main, level 3.1) with a conformance window.
Bytes hevc_sps(uint32_t id, uint32_t chroma_format_idc, uint32_t width, uint32_t height, uint32_t crop_right,
               uint32_t crop_bottom) {
    NalWriter w;
    w.put(0, 4);
    w.put(0, 3);
    w.put(1, 1);
    w.put(0x01, 8); // profile_tier_level: general_profile_idc 1
    w.put(0x60000000, 32);
    w.put(0, 48);
    w.put(93, 8);
    w.ue(id);
    w.ue(chroma_format_idc);
    if (chroma_format_idc == 3) w.put(0, 1);
    w.ue(width);
    w.ue(height);
    w.put(1, 1);
    for (const uint32_t offset : {0u, crop_right, 0u, crop_bottom})
        w.ue(offset);
    w.ue(0); // bit depths 8
    w.ue(0);
    w.ue(4); // log2_max_pic_order_cnt_lsb_minus4
    return w.nal({0x42, 0x01});
}

Bytes hevc_pps_with_ids(uint32_t id, uint32_t sps_id) {
    NalWriter w;
    w.ue(id);
    w.ue(sps_id);
    w.put(0, 5);
    return w.nal({0x44, 0x01});
}

TEST(ParameterSets, IdsAndPictureSizesAtTheirLimits) {
    struct Case {
        const char* what;
        ContainerCodec codec;
        Bytes sps;
        bool ok;
        uint32_t width, height;
    };
    const Case cases[] = {
        {"H.264 id 31", ContainerCodec::h264, h264_sps(31, 20, 12, 0, 0), true, 320, 192},
        {"H.264 id 32", ContainerCodec::h264, h264_sps(32, 20, 12, 0, 0), false, 0, 0},
        {"H.264 65534 wide", ContainerCodec::h264, h264_sps(0, 4096, 1, 1, 0), true, 65534, 16},
        {"H.264 65536 wide", ContainerCodec::h264, h264_sps(0, 4096, 1, 0, 0), false, 0, 0},
        {"H.264 every column cropped", ContainerCodec::h264, h264_sps(0, 1, 1, 8, 0), false, 0, 0},
        {"H.264 every row cropped", ContainerCodec::h264, h264_sps(0, 1, 1, 0, 8), false, 0, 0},
        {"H.265 id 15", ContainerCodec::hevc, hevc_sps(15, 1, 64, 64, 0, 0), true, 64, 64},
        {"H.265 id 16", ContainerCodec::hevc, hevc_sps(16, 1, 64, 64, 0, 0), false, 0, 0},
        {"H.265 4:4:4, 65535 wide", ContainerCodec::hevc, hevc_sps(0, 3, 65536, 8, 1, 0), true, 65535, 8},
        {"H.265 65536 wide", ContainerCodec::hevc, hevc_sps(0, 3, 65536, 8, 0, 0), false, 0, 0},
        {"H.265 every row cropped", ContainerCodec::hevc, hevc_sps(0, 1, 64, 16, 0, 8), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const NalUnit nal{c.sps.data(), c.sps.size()};
        uint32_t width = 0, height = 0;
        if (c.codec == ContainerCodec::h264) {
            H264Sps sps;
            ASSERT_EQ(h264_parse_sps(nal, sps), c.ok);
            width = sps.width;
            height = sps.height;
        } else {
            HevcSps sps;
            ASSERT_EQ(hevc_parse_sps(nal, sps), c.ok);
            width = sps.width;
            height = sps.height;
        }
        if (c.ok) {
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(height, c.height);
        }
    }

    const auto h264_pps_ok = [](const Bytes& b) {
        H264Pps pps;
        return h264_parse_pps({b.data(), b.size()}, pps);
    };
    EXPECT_TRUE(h264_pps_ok(pps_with_id(255, 31)));
    EXPECT_FALSE(h264_pps_ok(pps_with_id(256, 0)));
    EXPECT_FALSE(h264_pps_ok(pps_with_id(0, 32)));
    const auto hevc_pps_ok = [](const Bytes& b) {
        HevcPps pps;
        return hevc_parse_pps({b.data(), b.size()}, pps);
    };
    EXPECT_TRUE(hevc_pps_ok(hevc_pps_with_ids(63, 15)));
    EXPECT_FALSE(hevc_pps_ok(hevc_pps_with_ids(64, 0)));
    EXPECT_FALSE(hevc_pps_ok(hevc_pps_with_ids(0, 16)));
    const Bytes vps_header_only = {0x40, 0x01};
    uint32_t id = 0;
    EXPECT_FALSE(
        parameter_set_id(ContainerCodec::hevc, {vps_header_only.data(), vps_header_only.size()}, id));
}

// The records hold a parameter set behind a 16-bit length, and avcC counts sequence parameter sets in
// 5 bits.
TEST(ParameterSets, WhatTheRecordsCanHold) {
    for (const size_t size : {size_t{65535}, size_t{65536}}) {
        Bytes sps = h264_sps(0, 20, 12, 0, 0);
        sps.resize(size, 0xff); // trailing data after the fields read
        const Bytes input = start4(sps);
        ParameterSets sets;
        parameter_sets_from_annexb(ContainerCodec::h264, input.data(), input.size(), sets);
        EXPECT_EQ(sets.sps.size(), size == 65535 ? 1u : 0u) << size;
    }

    ParameterSets many;
    for (uint32_t id = 0; id < 32; ++id)
        many.sps.push_back(h264_sps(id, 20, 12, 0, 0));
    many.pps = {pps_with_id(0)};
    Bytes record;
    ASSERT_TRUE(avc_configuration(many, record));
    EXPECT_EQ(record[5], 0xE0 | 31);
    size_t at = 6;
    for (int i = 0; i < 31; ++i)
        at += 2 + (size_t{record[at]} << 8 | record[at + 1]);
    EXPECT_EQ(record[at], 1) << "the picture parameter sets follow the first 31";
}

TEST(ParameterSets, AtMost32OfAKindAreKept) {
    ASSERT_EQ(pps_with_id(1), (Bytes{0x68, 0x52})) << "bits 010 1 0 0 1 and a zero";
    Bytes stream;
    for (uint32_t id = 0; id < 40; ++id)
        stream = cat({stream, start4(pps_with_id(id))});
    ParameterSets sets;
    ASSERT_TRUE(parameter_sets_from_annexb(ContainerCodec::h264, stream.data(), stream.size(), sets));
    ASSERT_EQ(sets.pps.size(), 32u);
    for (uint32_t id = 0; id < 32; ++id)
        EXPECT_EQ(sets.pps[id], pps_with_id(id)) << id;
}

TEST(AvcConfiguration, RecordsFromEncoderParameterSets) {
    struct Case {
        const char* what;
        Bytes sps, pps, want;
    };
    const Case cases[] = {
        // Main (77): no chroma/bit-depth tail.
        {"Main", main_sps, main_pps,
         cat({{0x01, 0x4d, 0x40, 0x0b, 0xff, 0xe1}, u16(22), main_sps, {0x01}, u16(4), main_pps})},
        // High (100): chroma_format 1 (fd), 8-bit luma and chroma (f8 f8), no SPS extensions.
        {"High", high_sps, high_pps,
         cat({{0x01, 0x64, 0x00, 0x0b, 0xff, 0xe1},
              u16(24),
              high_sps,
              {0x01},
              u16(6),
              high_pps,
              {0xfd, 0xf8, 0xf8, 0x00}})},
        // High 4:2:2 (122), 10-bit: chroma_format 2 (fe), bit depths minus 8 = 2 (fa fa).
        {"High 4:2:2 10-bit", high422_sps, main_pps,
         cat({{0x01, 0x7a, 0x00, 0x0b, 0xff, 0xe1},
              u16(25),
              high422_sps,
              {0x01},
              u16(4),
              main_pps,
              {0xfe, 0xfa, 0xfa, 0x00}})},
        // High 4:4:4 Predictive (244) is not among the profiles with the tail.
        {"High 4:4:4", high444_sps, high444_pps,
         cat({{0x01, 0xf4, 0x00, 0x0b, 0xff, 0xe1}, u16(25), high444_sps, {0x01}, u16(5), high444_pps})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParameterSets sets;
        sets.sps = {c.sps};
        sets.pps = {c.pps};
        Bytes record;
        ASSERT_TRUE(avc_configuration(sets, record));
        EXPECT_EQ(record, c.want);
    }
    ParameterSets no_pps;
    no_pps.sps = {main_sps};
    Bytes record = {1, 2, 3};
    EXPECT_FALSE(avc_configuration(no_pps, record));
    EXPECT_TRUE(record.empty());
}

TEST(HevcConfiguration, Main10RecordFromEncoderParameterSets) {
    ParameterSets sets;
    sets.vps = {main10_vps};
    sets.sps = {main10_sps};
    sets.pps = {hevc_pps};
    // The SPS RBSP after its header, with the 00 00 03 emulation bytes removed: 01 (vps 0, one
    // sub-layer, temporal_id_nesting 1), then the general profile_tier_level: 02 (space 0, tier 0,
    // profile 2 = Main 10), compatibility 20 00 00 00, constraints 90 00 00 00 00 00, level 1e (3.0).
    // chroma_format_idc 1, bit_depth_luma/chroma_minus8 2.
    const Bytes want = cat({{0x01, 0x02, 0x20, 0x00, 0x00, 0x00, 0x90, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0x1e, 0xf0, 0x00, // min_spatial_segmentation_idc 0
                             0xfc,                                     // parallelismType 0
                             0xfd,                                     // chroma_format_idc 1
                             0xfa, 0xfa,                               // bit depths 10
                             0x00, 0x00,                               // avgFrameRate unknown
                             0x0f,  // constantFrameRate 0, one temporal layer, nested, 4-byte lengths
                             0x03}, // arrays
                            {0xa0},
                            u16(1),
                            u16(24),
                            main10_vps, // array_completeness 1, VPS (32)
                            {0xa1},
                            u16(1),
                            u16(42),
                            main10_sps, // SPS (33)
                            {0xa2},
                            u16(1),
                            u16(6),
                            hevc_pps}); // PPS (34)
    Bytes record;
    ASSERT_TRUE(hevc_configuration(sets, record));
    EXPECT_EQ(record, want);

    // Main (8-bit): profile 1 with compatibility 60 00 00 00, depths f8 f8.
    sets.sps = {main8_sps};
    ASSERT_TRUE(hevc_configuration(sets, record));
    ASSERT_GE(record.size(), 23u);
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 23),
              (Bytes{0x01, 0x01, 0x60, 0x00, 0x00, 0x00, 0x90, 0x00, 0x00, 0x00, 0x00, 0x00,
                     0x1e, 0xf0, 0x00, 0xfc, 0xfd, 0xf8, 0xf8, 0x00, 0x00, 0x0f, 0x03}));

    sets.vps.clear();
    EXPECT_FALSE(hevc_configuration(sets, record));
}

TEST(VideoDimensions, PictureSizeAfterCropping) {
    struct Case {
        const char* what;
        ContainerCodec codec;
        Bytes sps_or_sequence;
        uint32_t want_width, want_height;
    };
    const Case cases[] = {
        {"H.264 Main, no cropping", ContainerCodec::h264, main_sps, 160, 96},
        {"H.264 4:2:0 crop in chroma rows", ContainerCodec::h264, high_cropped_sps, 160, 90},
        {"H.264 4:2:2 crop: 2 columns, 1 row a unit", ContainerCodec::h264, high422_sps, 166, 90},
        {"H.264 4:4:4 crop in luma rows", ContainerCodec::h264, high444_sps, 160, 90},
        {"H.264 after scaling lists", ContainerCodec::h264, scaling_list_sps, 156, 90},
        {"H.264 field pairs", ContainerCodec::h264, field_sps, 158, 92},
        {"H.265 no window", ContainerCodec::hevc, main10_sps, 160, 96},
        {"H.265 conformance window", ContainerCodec::hevc, main10_cropped_sps, 160, 90},
        {"AV1 8-bit", ContainerCodec::av1, av1_sequence_8bit, 160, 96},
        {"AV1 10-bit", ContainerCodec::av1, av1_sequence_10bit, 160, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParameterSets sets;
        Bytes sequence;
        if (c.codec == ContainerCodec::av1)
            sequence = c.sps_or_sequence;
        else
            sets.sps = {c.sps_or_sequence};
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(video_dimensions(c.codec, sets, sequence, width, height));
        EXPECT_EQ(width, c.want_width);
        EXPECT_EQ(height, c.want_height);
    }
    uint32_t width = 0, height = 0;
    EXPECT_FALSE(video_dimensions(ContainerCodec::h264, ParameterSets{}, {}, width, height));
    EXPECT_FALSE(video_dimensions(ContainerCodec::av1, ParameterSets{}, {}, width, height));
}

// A frame OBU whose uncompressed header starts show_existing_frame 0, frame_type, show_frame 1.
Bytes frame_obu(uint8_t frame_type, Bytes tail = {0xab, 0xcd}) {
    Bytes payload = cat({{uint8_t(frame_type << 5 | 0x10)}, tail});
    return cat({{0x32, uint8_t(payload.size())}, payload});
}

TEST(Av1ToMp4, TemporalUnits) {
    const Bytes delimiter = {0x12, 0x00};
    const Bytes padding = {0x7a, 0x02, 0x00, 0x00};
    const Bytes metadata = {0x2a, 0x01, 0x04};
    // A frame OBU without a size field (the last OBU of a unit may omit it): it gains one.
    const Bytes sizeless_frame = {0x30, 0x30, 0xaa};
    const Bytes hidden_key = {0x32, 0x03, 0x00, 0xab, 0xcd}; // frame_type 0 (key), show_frame 0
    struct Case {
        const char* what;
        Bytes input, want_sample;
        bool want_sync, want_picture, want_sequence;
    };
    const Case cases[] = {
        {"key frame after a sequence header", cat({delimiter, av1_sequence_8bit, frame_obu(0)}),
         cat({av1_sequence_8bit, frame_obu(0)}), true, true, true},
        {"padding and delimiter dropped, metadata kept", cat({delimiter, metadata, frame_obu(1), padding}),
         cat({metadata, frame_obu(1)}), false, true, false},
        {"key frame without a sequence header", cat({delimiter, frame_obu(0)}), frame_obu(0), false, true,
         false},
        {"size field added", cat({delimiter, sizeless_frame}), {0x32, 0x02, 0x30, 0xaa}, false, true, false},
        {"delimiter only", delimiter, {}, false, false, false},
        {"a key frame that is not shown is no sync sample", cat({av1_sequence_8bit, hidden_key}),
         cat({av1_sequence_8bit, hidden_key}), false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes sequence;
        ConvertedSample out;
        ASSERT_TRUE(av1_to_mp4_sample(c.input.data(), c.input.size(), sequence, out));
        EXPECT_EQ(out.bytes, c.want_sample);
        EXPECT_EQ(out.sync, c.want_sync);
        EXPECT_EQ(out.has_picture, c.want_picture);
        EXPECT_EQ(sequence, c.want_sequence ? av1_sequence_8bit : Bytes{});
    }
}

TEST(Av1ToMp4, MalformedUnitsAreRefused) {
    const Bytes inputs[] = {
        {0x92, 0x00},                                                       // forbidden bit
        {0x32, 0x05, 0x10, 0x00},                                           // size beyond the end
        {0x32, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01},       // a 9-byte size field
        {0x32, 0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0xab}, // 9 bytes that say 1
        {0x36},                                                             // extension byte missing
        {0x12, 0x00, 0x32, 0x81},                                           // size field cut
    };
    for (const Bytes& input : inputs) {
        Bytes sequence;
        ConvertedSample out;
        EXPECT_FALSE(av1_to_mp4_sample(input.data(), input.size(), sequence, out))
            << input.size() << " bytes";
    }
}

TEST(Av1Configuration, RecordFromSequenceHeader) {
    // 81 (marker, version 1); seq_profile 0 + seq_level_idx_0 0; tier 0, high_bitdepth, twelve_bit 0,
    // monochrome 0, subsampling_x 1, subsampling_y 1, chroma_sample_position 0; no presentation delay;
    // then the sequence header OBU itself.
    Bytes record;
    ASSERT_TRUE(av1_configuration(av1_sequence_8bit, record));
    EXPECT_EQ(record, cat({{0x81, 0x00, 0x0c, 0x00}, av1_sequence_8bit}));
    ASSERT_TRUE(av1_configuration(av1_sequence_10bit, record));
    EXPECT_EQ(record, cat({{0x81, 0x00, 0x4c, 0x00}, av1_sequence_10bit}));

    // The same header stored without its size field gets one in the record.
    const Bytes sizeless = cat({{0x08}, Bytes(av1_sequence_8bit.begin() + 2, av1_sequence_8bit.end())});
    ASSERT_TRUE(av1_configuration(sizeless, record));
    EXPECT_EQ(record, cat({{0x81, 0x00, 0x0c, 0x00}, av1_sequence_8bit}));

    EXPECT_FALSE(av1_configuration(frame_obu(0), record)) << "not a sequence header";
    Bytes profile3 = av1_sequence_8bit;
    profile3[2] = 0x60; // seq_profile 3 is reserved
    EXPECT_FALSE(av1_configuration(profile3, record));
    EXPECT_FALSE(av1_configuration(Bytes(av1_sequence_8bit.begin(), av1_sequence_8bit.end() - 4), record));
}

TEST(AacConfig, AudioSpecificConfigForRateAndChannels) {
    struct Case {
        uint32_t rate, channels;
        Bytes want;
    };
    // audioObjectType 2 (5 bits), frequency index (4), channel configuration (4), three zero bits.
    const Case cases[] = {
        {48000, 2, {0x11, 0x90}}, {44100, 2, {0x12, 0x10}}, {44100, 1, {0x12, 0x08}},
        {48000, 6, {0x11, 0xb0}}, {22050, 8, {0x13, 0xb8}}, // 8 channels: configuration 7
        {12345, 2, {}},           {48000, 7, {}},           {48000, 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(aac_audio_specific_config(c.rate, c.channels), c.want) << c.rate << " Hz, " << c.channels;
}

TEST(AacConfig, FromMediaFoundationUserData) {
    const Bytes user_data = {0x00, 0x00, 0x29, 0x00, 0x00, 0x00, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x10};
    Bytes config;
    ASSERT_TRUE(aac_config_from_user_data(user_data.data(), user_data.size(), config));
    EXPECT_EQ(config, (Bytes{0x12, 0x10}));
    EXPECT_FALSE(aac_config_from_user_data(user_data.data(), 12, config)) << "the wave info alone";
    EXPECT_FALSE(aac_config_from_user_data(user_data.data(), 13, config)) << "one byte of config";
    Bytes no_object = user_data;
    no_object[12] = 0x00; // audioObjectType 0: no object
    EXPECT_FALSE(aac_config_from_user_data(no_object.data(), no_object.size(), config));
}

// ffmpeg's FLAC encoder, 48 kHz stereo 16-bit: block size 4608, frame sizes 651-1375, 48000 samples.
const Bytes streaminfo_body = {0x12, 0x00, 0x12, 0x00, 0x00, 0x02, 0x8b, 0x00, 0x05, 0x5f, 0x0b, 0xb8,
                               0x02, 0xf0, 0x00, 0x00, 0xbb, 0x80, 0xce, 0x65, 0x1f, 0x35, 0x58, 0xb2,
                               0x64, 0x0d, 0x4c, 0x96, 0x4c, 0x1a, 0xd0, 0x9a, 0x98, 0x01};

TEST(FlacConfig, EveryFormGivesStreaminfoAsTheLastBlock) {
    const Bytes want = cat({{0x80, 0x00, 0x00, 0x22}, streaminfo_body});
    const Bytes vorbis_comment = {0x04, 0x00, 0x00, 0x04, 'a', 'b', 'c', 'd'};
    const Bytes padding = {0x81, 0x00, 0x00, 0x02, 0x00, 0x00};
    struct Case {
        const char* what;
        Bytes input;
    };
    const Case cases[] = {
        {"a FLAC file's header",
         cat({{'f', 'L', 'a', 'C', 0x00, 0x00, 0x00, 0x22}, streaminfo_body, vorbis_comment, padding})},
        {"metadata blocks", cat({{0x80, 0x00, 0x00, 0x22}, streaminfo_body})},
        {"a bare STREAMINFO", streaminfo_body},
    };
    for (const Case& c : cases) {
        Bytes blocks;
        ASSERT_TRUE(flac_config_from_user_data(c.input.data(), c.input.size(), blocks)) << c.what;
        EXPECT_EQ(blocks, want) << c.what;
    }
    const Bytes refused[] = {
        cat({{'f', 'L', 'a', 'C'}, vorbis_comment, {0x80, 0x00, 0x00, 0x22}, streaminfo_body}),
        cat({{0x80, 0x00, 0x00, 0x21}, Bytes(streaminfo_body.begin(), streaminfo_body.end() - 1)}),
        cat({{'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 0x22},
             Bytes(streaminfo_body.begin(), streaminfo_body.end() - 1)}),
        Bytes(34, 0), // no sample rate, no block size
        cat({{0x12, 0x00, 0x00, 0x0f}, Bytes(streaminfo_body.begin() + 4, streaminfo_body.end())}), // 15
        {},
    };
    for (const Bytes& input : refused) {
        Bytes blocks;
        EXPECT_FALSE(flac_config_from_user_data(input.data(), input.size(), blocks))
            << input.size() << " bytes";
    }
    const Bytes least =
        cat({{0x00, 0x10, 0x00, 0x10}, Bytes(streaminfo_body.begin() + 4, streaminfo_body.end())});
    Bytes blocks;
    EXPECT_TRUE(flac_config_from_user_data(least.data(), least.size(), blocks)) << "blocks of 16 samples";
}

TEST(FlacConfig, StreaminfoFromTheFormat) {
    // The encoder's STREAMINFO with frame sizes, total samples and MD5 as "unknown" (zero).
    const Bytes want = {0x80, 0x00, 0x00, 0x22, 0x12, 0x00, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                        0x00, 0x0b, 0xb8, 0x02, 0xf0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(flac_streaminfo_block(48000, 2, 16, 4608), want);
    // 96 kHz, 6 channels, 24-bit, 4096: rate 0x17700 -> 17 70 0, channels-1 5, depth-1 23.
    const Bytes hi = flac_streaminfo_block(96000, 6, 24, 4096);
    ASSERT_EQ(hi.size(), 38u);
    EXPECT_EQ(Bytes(hi.begin() + 4, hi.begin() + 18),
              (Bytes{0x10, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0, 0x17, 0x70, 0x0b, 0x70}));
}

TEST(ColourMapping, MediaFoundationValuesToH273) {
    struct Case {
        uint32_t primaries, transfer, matrix, range;
        ContainerColour want;
    };
    const Case cases[] = {
        {2, 5, 1, 2, {true, 1, 1, 1, false}},     // BT.709, limited range
        {5, 5, 2, 2, {true, 6, 1, 6, false}},     // SMPTE 170M primaries, BT.601 matrix
        {4, 5, 2, 1, {true, 5, 1, 6, true}},      // BT.470 System B/G, full range
        {9, 15, 4, 2, {true, 9, 16, 9, false}},   // BT.2020 with PQ
        {2, 7, 1, 1, {true, 1, 13, 1, true}},     // sRGB transfer
        {0, 0, 0, 0, {false, 2, 2, 2, false}},    // all unknown
        {1, 18, 6, 3, {false, 2, 2, 2, false}},   // reserved and out-of-range values
        {0, 7, 0, 0, {true, 2, 13, 2, false}},    // one known value is enough
        {3, 4, 3, 2, {true, 4, 4, 7, false}},     // BT.470 System M, gamma 2.2, SMPTE 240M matrix
        {6, 6, 5, 2, {true, 7, 7, 9, false}},     // SMPTE 240M, BT.2020 12-bit matrix
        {7, 8, 0, 2, {true, 22, 5, 2, false}},    // EBU Tech 3213, gamma 2.8
        {8, 13, 0, 2, {true, 6, 14, 2, false}},   // SMPTE C (the 170M primaries), BT.2020 transfer
        {10, 1, 0, 2, {true, 10, 8, 2, false}},   // XYZ (SMPTE ST 428), linear
        {11, 16, 0, 2, {true, 11, 18, 2, false}}, // DCI-P3 (SMPTE RP 431), HLG
        {0, 9, 0, 2, {true, 2, 9, 2, false}},     // logarithmic 100:1
        {0, 10, 0, 2, {true, 2, 10, 2, false}},   // logarithmic 316:1
    };
    for (const Case& c : cases) {
        const ContainerColour got = colour_from_media_foundation(c.primaries, c.transfer, c.matrix, c.range);
        SCOPED_TRACE(testing::Message()
                     << c.primaries << "/" << c.transfer << "/" << c.matrix << "/" << c.range);
        EXPECT_EQ(got.present, c.want.present);
        EXPECT_EQ(got.primaries, c.want.primaries);
        EXPECT_EQ(got.transfer, c.want.transfer);
        EXPECT_EQ(got.matrix, c.want.matrix);
        EXPECT_EQ(got.full_range, c.want.full_range);
    }
}

// Every cut of a parameter set or sequence header: reading never goes past the end (the copy has
// exactly the cut's size, for the address sanitizer), and a cut that still reads gives the size of
// the whole one (the fields needed lie before the cut).
TEST(CodecConfigMalformed, CutParameterSetsReadNoFurtherThanTheirEnd) {
    struct Case {
        ContainerCodec codec;
        Bytes whole;
    };
    const Case cases[] = {{ContainerCodec::h264, high422_sps},
                          {ContainerCodec::h264, scaling_list_sps},
                          {ContainerCodec::h264, field_sps},
                          {ContainerCodec::hevc, main10_cropped_sps},
                          {ContainerCodec::av1, av1_sequence_10bit}};
    for (const Case& c : cases) {
        ParameterSets whole_sets;
        whole_sets.sps = {c.whole};
        uint32_t want_width = 0, want_height = 0;
        ASSERT_TRUE(video_dimensions(c.codec, whole_sets, c.whole, want_width, want_height));
        for (size_t cut = 0; cut < c.whole.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << int(c.codec) << " cut at " << cut);
            const Bytes part(c.whole.begin(), c.whole.begin() + cut);
            ParameterSets sets;
            sets.sps = {part};
            uint32_t width = 0, height = 0;
            if (video_dimensions(c.codec, sets, part, width, height)) {
                EXPECT_EQ(width, want_width);
                EXPECT_EQ(height, want_height);
            }
            Bytes record;
            if (c.codec == ContainerCodec::av1) {
                EXPECT_FALSE(av1_configuration(part, record)) << "the OBU's size field promises more";
            }
        }
    }
}

} // namespace
