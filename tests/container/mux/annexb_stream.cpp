// H.264 and H.265 Annex B files: access units and their presentation order from picture order counts.
#include <algorithm>
#include <map>

#include "container/bit_reader.h"
#include "container/parameter_sets.h"
#include "mux/mux_inputs.h"

namespace {

// One coded picture (an access unit) as found in the file.
struct Picture {
    Bytes data;        // Annex B, 4-byte start codes
    int64_t group;     // pictures of one group are ordered by `order` (a new group at each IDR)
    int64_t order = 0; // picture order count
};

struct H264State {
    std::map<uint32_t, H264Sps> sps;
    std::map<uint32_t, H264Pps> pps;
    int64_t prev_msb = 0, prev_lsb = 0;                    // pic_order_cnt_type 0
    int64_t prev_frame_num = 0, prev_frame_num_offset = 0; // pic_order_cnt_type 2
    int64_t group = -1;
};

struct HevcState {
    std::map<uint32_t, HevcSps> sps;
    std::map<uint32_t, HevcPps> pps;
    int64_t prev_tid0_order = 0;
    bool first_picture = true, after_end_of_sequence = false;
    int64_t group = -1;
};

void append_nal(Bytes& out, const NalUnit& nal) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), nal.data, nal.data + nal.size);
}

// The picture order count's most significant part (H.264 8.2.1.1, H.265 8.3.1 alike).
int64_t order_msb(int64_t lsb, int64_t prev_lsb, int64_t prev_msb, int64_t max_lsb) {
    if (lsb < prev_lsb && prev_lsb - lsb >= max_lsb / 2) return prev_msb + max_lsb;
    if (lsb > prev_lsb && lsb - prev_lsb > max_lsb / 2) return prev_msb - max_lsb;
    return prev_msb;
}

// The first slice of an H.264 picture: its order count. Memory management operation 5 (which also
// resets the count) is not looked for: the encoders this tool is fed do not use it.
bool h264_picture_order(const NalUnit& nal, H264State& s, Picture& picture, std::string& fault) {
    const Bytes rbsp = nal_rbsp(ContainerCodec::h264, nal, 64);
    BitReader bits(rbsp.data(), rbsp.size());
    bits.ue(); // first_mb_in_slice
    bits.ue(); // slice_type
    const auto pps = s.pps.find(bits.ue());
    if (pps == s.pps.end() || !s.sps.count(pps->second.sps_id)) {
        fault = "a slice refers to a parameter set not seen before it";
        return false;
    }
    const H264Sps& sps = s.sps[pps->second.sps_id];
    if (sps.separate_colour_plane) bits.skip(2);
    const int64_t frame_num = static_cast<int64_t>(bits.bits(sps.log2_max_frame_num));
    if (!sps.frame_mbs_only && bits.flag()) {
        fault = "field pictures are not supported";
        return false;
    }
    const bool idr = nal_unit_type(ContainerCodec::h264, nal) == h264_nal_idr;
    const bool reference = (nal.data[0] >> 5) != 0; // nal_ref_idc
    if (idr) bits.ue();                             // idr_pic_id
    if (idr) ++s.group;
    picture.group = s.group;
    if (sps.pic_order_cnt_type == 0) {
        const int64_t lsb = static_cast<int64_t>(bits.bits(sps.log2_max_pic_order_cnt_lsb));
        int64_t delta_bottom = 0;
        if (pps->second.bottom_field_pic_order_in_frame_present) delta_bottom = bits.se();
        if (idr) s.prev_msb = s.prev_lsb = 0;
        const int64_t msb =
            order_msb(lsb, s.prev_lsb, s.prev_msb, int64_t{1} << sps.log2_max_pic_order_cnt_lsb);
        picture.order = std::min(msb + lsb, msb + lsb + delta_bottom);
        if (reference) {
            s.prev_msb = msb;
            s.prev_lsb = lsb;
        }
    } else if (sps.pic_order_cnt_type == 2) {
        // Output order is decoding order; the count only rises.
        const int64_t max_frame_num = int64_t{1} << sps.log2_max_frame_num;
        const int64_t offset = idr                            ? 0
                               : s.prev_frame_num > frame_num ? s.prev_frame_num_offset + max_frame_num
                                                              : s.prev_frame_num_offset;
        picture.order = idr ? 0 : 2 * (offset + frame_num) - (reference ? 0 : 1);
        s.prev_frame_num = frame_num;
        s.prev_frame_num_offset = offset;
    } else {
        fault = "pic_order_cnt_type 1 is not supported";
        return false;
    }
    if (bits.failed || s.group < 0) {
        fault = bits.failed ? "a slice header ends early" : "the stream does not start with an IDR picture";
        return false;
    }
    return true;
}

// The first slice segment of an H.265 picture: its order count.
bool hevc_picture_order(const NalUnit& nal, HevcState& s, Picture& picture, std::string& fault) {
    const uint8_t type = nal_unit_type(ContainerCodec::hevc, nal);
    const int temporal_id = (nal.data[1] & 7) - 1;
    const Bytes rbsp = nal_rbsp(ContainerCodec::hevc, nal, 64);
    BitReader bits(rbsp.data(), rbsp.size());
    bits.skip(1); // first_slice_segment_in_pic_flag (set)
    const bool irap = type >= 16 && type <= 23;
    if (irap) bits.skip(1); // no_output_of_prior_pics_flag
    const auto pps = s.pps.find(bits.ue());
    if (pps == s.pps.end() || !s.sps.count(pps->second.sps_id)) {
        fault = "a slice refers to a parameter set not seen before it";
        return false;
    }
    const HevcSps& sps = s.sps[pps->second.sps_id];
    bits.skip(pps->second.num_extra_slice_header_bits);
    bits.ue(); // slice_type
    if (pps->second.output_flag_present) bits.skip(1);
    if (sps.separate_colour_plane) bits.skip(2);
    const bool idr = type == hevc_nal_idr_w_radl || type == hevc_nal_idr_n_lp;
    const int64_t lsb = idr ? 0 : static_cast<int64_t>(bits.bits(sps.log2_max_pic_order_cnt_lsb));
    if (bits.failed) {
        fault = "a slice header ends early";
        return false;
    }
    // IDR, BLA, and a CRA that starts the stream (or follows an end of sequence) restart the count.
    const bool restart = irap && (type <= hevc_nal_idr_n_lp || s.first_picture || s.after_end_of_sequence);
    if (!irap && s.first_picture) {
        fault = "the stream does not start with a random access picture";
        return false;
    }
    if (restart) ++s.group;
    picture.group = s.group;
    const int64_t max_lsb = int64_t{1} << sps.log2_max_pic_order_cnt_lsb;
    const int64_t prev_lsb = s.prev_tid0_order & (max_lsb - 1);
    const int64_t msb = restart ? 0 : order_msb(lsb, prev_lsb, s.prev_tid0_order - prev_lsb, max_lsb);
    picture.order = msb + lsb;
    // RADL, RASL and sub-layer non-reference pictures do not anchor the next count.
    const bool sub_layer_non_reference = type <= 14 && type % 2 == 0;
    if (temporal_id == 0 && !(type >= 6 && type <= 9) && !sub_layer_non_reference)
        s.prev_tid0_order = picture.order;
    s.first_picture = false;
    s.after_end_of_sequence = false;
    return true;
}

// NAL unit types that begin a new access unit when they follow a picture.
bool starts_access_unit(ContainerCodec codec, uint8_t type) {
    if (codec == ContainerCodec::h264)
        return type == 6 || type == 7 || type == 8 || type == 9 || (type >= 14 && type <= 18);
    return (type >= 32 && type <= 35) || type == 39 || (type >= 41 && type <= 44) ||
           (type >= 48 && type <= 55);
}

bool is_slice(ContainerCodec codec, uint8_t type) {
    return codec == ContainerCodec::h264 ? type >= 1 && type <= 5 : type <= 31;
}

// Only the first slice (segment) of a picture begins it.
bool first_slice_of_picture(ContainerCodec codec, const NalUnit& nal) {
    const size_t header = nal_header_size(codec);
    if (nal.size <= header) return false;
    if (codec == ContainerCodec::hevc) return nal.data[2] & 0x80;
    const Bytes rbsp = nal_rbsp(codec, nal, 8);
    BitReader bits(rbsp.data(), rbsp.size());
    return bits.ue() == 0 && !bits.failed; // first_mb_in_slice
}

// Keeps a parameter set where the slices of later pictures find it.
void note_parameter_set(ContainerCodec codec, const NalUnit& nal, H264State& h264, HevcState& hevc) {
    const uint8_t type = nal_unit_type(codec, nal);
    if (codec == ContainerCodec::h264) {
        H264Sps sps;
        H264Pps pps;
        if (type == h264_nal_sps && h264_parse_sps(nal, sps)) h264.sps[sps.id] = sps;
        if (type == h264_nal_pps && h264_parse_pps(nal, pps)) h264.pps[pps.id] = pps;
        return;
    }
    HevcSps sps;
    HevcPps pps;
    if (type == hevc_nal_sps && hevc_parse_sps(nal, sps)) hevc.sps[sps.id] = sps;
    if (type == hevc_nal_pps && hevc_parse_pps(nal, pps)) hevc.pps[pps.id] = pps;
    if (type == 36 || type == 37) hevc.after_end_of_sequence = true; // end of sequence / bitstream
}

} // namespace

int64_t frame_time(int64_t index, FrameRate rate) {
    return (index * rate.den * 10000000 + rate.num / 2) / rate.num;
}

bool read_annexb_stream(ContainerCodec codec, const Bytes& file, FrameRate rate, MuxStream& stream,
                        std::string& fault) {
    stream.codec = codec;
    H264State h264;
    HevcState hevc;
    std::vector<Picture> pictures;
    Picture current;
    bool current_has_slice = false;
    size_t offset = 0;
    NalUnit nal;
    while (annexb_next_nal(file.data(), file.size(), offset, nal)) {
        const uint8_t type = nal_unit_type(codec, nal);
        const bool slice = is_slice(codec, type);
        const bool first_slice = slice && first_slice_of_picture(codec, nal);
        if (current_has_slice && (first_slice || starts_access_unit(codec, type))) {
            pictures.push_back(std::move(current));
            current = Picture{};
            current_has_slice = false;
        }
        note_parameter_set(codec, nal, h264, hevc);
        if (first_slice) {
            const bool ok = codec == ContainerCodec::h264 ? h264_picture_order(nal, h264, current, fault)
                                                          : hevc_picture_order(nal, hevc, current, fault);
            if (!ok) {
                fault = "picture " + std::to_string(pictures.size()) + ": " + fault;
                return false;
            }
        }
        if (slice && !first_slice && !current_has_slice) {
            fault = "picture " + std::to_string(pictures.size()) + " does not begin with its first slice";
            return false;
        }
        current_has_slice = current_has_slice || slice;
        append_nal(current.data, nal);
    }
    if (current_has_slice) pictures.push_back(std::move(current));
    if (pictures.empty()) {
        fault = "no picture found";
        return false;
    }
    // Presentation rank: groups in order, by order count inside each.
    std::vector<size_t> by_presentation(pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i)
        by_presentation[i] = i;
    std::stable_sort(by_presentation.begin(), by_presentation.end(), [&](size_t a, size_t b) {
        if (pictures[a].group != pictures[b].group) return pictures[a].group < pictures[b].group;
        return pictures[a].order < pictures[b].order;
    });
    std::vector<int64_t> rank(pictures.size());
    for (size_t i = 0; i < by_presentation.size(); ++i)
        rank[by_presentation[i]] = static_cast<int64_t>(i);
    for (size_t i = 0; i < pictures.size(); ++i) {
        const int64_t time = frame_time(rank[i], rate);
        stream.samples.push_back({std::move(pictures[i].data), time, frame_time(rank[i] + 1, rate) - time});
    }
    return true;
}
