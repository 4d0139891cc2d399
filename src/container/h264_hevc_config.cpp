// Annex B samples and parameter sets of H.264 and H.265 in MP4 form, and their configuration records.
#include "container/codec_config.h"

#include "container/av1_obu.h"
#include "container/parameter_sets.h"

namespace {

// The configuration records store each parameter set behind a 16-bit length.
constexpr size_t largest_parameter_set = 0xFFFF;
// Caps how many sets of one kind are held and written. A new id beyond the 32nd is dropped, but a
// set whose id is already held still replaces it.
constexpr size_t most_parameter_sets = 32;

// Writes the low 16 bits big-endian. Callers pass parameter set sizes capped at 0xFFFF or counts
// capped at 32, so nothing is cut.
void put_u16(Bytes& out, size_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// Most significant byte first: 0x00000105 becomes 00 00 01 05. This is the 4-byte length prefix
// that lengthSizeMinusOne = 3 announces in both records.
void put_u32(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// Views a held parameter set as a NAL unit without copying it, so parameter_set_id and the SPS
// parsers read it like one just found in a sample.
NalUnit unit(const Bytes& bytes) {
    return {bytes.data(), bytes.size()};
}

// The list a parameter set NAL unit belongs in; null for any other NAL unit.
std::vector<Bytes>* parameter_set_list(ContainerCodec codec, uint8_t type, ParameterSets& sets) {
    // Any other codec gets null for every type, so AV1 and audio data never touch the parameter
    // set lists.
    if (codec == ContainerCodec::h264) {
        if (type == h264_nal_sps) return &sets.sps;
        if (type == h264_nal_pps) return &sets.pps;
    } else if (codec == ContainerCodec::hevc) {
        if (type == hevc_nal_vps) return &sets.vps;
        if (type == hevc_nal_sps) return &sets.sps;
        if (type == hevc_nal_pps) return &sets.pps;
    }
    return nullptr;
}

// Keeps a parameter set: it replaces a held one with the same id. One whose id cannot be read, or
// that is too long for a configuration record, is not kept.
void keep_parameter_set(ContainerCodec codec, const NalUnit& nal, std::vector<Bytes>& list) {
    uint32_t id = 0;
    // Checked before the id is read: a set over 65535 bytes could not be stored behind the
    // record's 16-bit length.
    if (nal.size > largest_parameter_set || !parameter_set_id(codec, nal, id)) return;
    // Searched by id, so a resent SPS with the same id overwrites the held one and the newest
    // version is what the record carries.
    for (Bytes& held : list) {
        uint32_t held_id = 0;
        if (parameter_set_id(codec, unit(held), held_id) && held_id == id) {
            held.assign(nal.data, nal.data + nal.size);
            return;
        }
    }
    // A new id is appended only while fewer than 32 are held; beyond that it is not kept.
    if (list.size() < most_parameter_sets) list.emplace_back(nal.data, nal.data + nal.size);
}

bool is_access_unit_delimiter(ContainerCodec codec, uint8_t type) {
    return codec == ContainerCodec::h264 ? type == h264_nal_aud : type == hevc_nal_aud;
}

bool is_picture(ContainerCodec codec, uint8_t type) {
    // H.264 slice types 1 to 5; for H.265 every type up to 31, the VCL range of its 6-bit type
    // field.
    return codec == ContainerCodec::h264 ? type >= 1 && type <= 5 : type <= 31;
}

bool is_random_access(ContainerCodec codec, uint8_t type) {
    // H.264 IDR only; for H.265 types 16 to 23, the IRAP range.
    return codec == ContainerCodec::h264 ? type == h264_nal_idr : type >= 16 && type <= 23;
}

// Each NAL unit of a list as u16 length + bytes; at most `most` of them.
void put_parameter_sets(Bytes& record, const std::vector<Bytes>& list, size_t most) {
    // Stops at `most`, so the count the caller wrote before the list matches the sets that follow.
    for (size_t i = 0; i < list.size() && i < most; ++i) {
        put_u16(record, list[i].size());
        record.insert(record.end(), list[i].begin(), list[i].end());
    }
}

} // namespace

bool parameter_sets_from_annexb(ContainerCodec codec, const uint8_t* data, size_t size, ParameterSets& sets) {
    // True once any parameter set NAL unit is seen, even if keep_parameter_set rejected it.
    bool found = false;
    size_t offset = 0;
    NalUnit nal;
    while (annexb_next_nal(data, size, offset, nal)) {
        std::vector<Bytes>* list = parameter_set_list(codec, nal_unit_type(codec, nal), sets);
        if (!list) continue;
        keep_parameter_set(codec, nal, *list);
        found = true;
    }
    return found;
}

bool annexb_to_mp4_sample(ContainerCodec codec, const uint8_t* data, size_t size, ParameterSets& sets,
                          ConvertedSample& out) {
    // Outputs are reset first, so a false return leaves an empty, non-sync sample instead of the
    // previous one's data.
    out.bytes.clear();
    out.sync = false;
    out.has_picture = false;
    if (codec != ContainerCodec::h264 && codec != ContainerCodec::hevc) return false;
    // Each 3-byte start code becomes a 4-byte prefix, so the output can grow by one byte per unit;
    // 16 spare bytes absorb that for up to 16 such units without reallocating.
    out.bytes.reserve(size + 16);
    bool any = false;
    size_t offset = 0;
    NalUnit nal;
    while (annexb_next_nal(data, size, offset, nal)) {
        any = true;
        const uint8_t type = nal_unit_type(codec, nal);
        if (is_access_unit_delimiter(codec, type)) continue;
        // Parameter sets go into `sets` rather than the sample, so they reach the file through the
        // configuration record built from them.
        if (std::vector<Bytes>* list = parameter_set_list(codec, type, sets)) {
            keep_parameter_set(codec, nal, *list);
            continue;
        }
        if (nal.size > UINT32_MAX) return false;
        put_u32(out.bytes, static_cast<uint32_t>(nal.size));
        out.bytes.insert(out.bytes.end(), nal.data, nal.data + nal.size);
        // Both flags are ORed over the units: one IDR slice among several NAL units makes the
        // whole access unit a sync sample.
        out.has_picture = out.has_picture || is_picture(codec, type);
        out.sync = out.sync || is_random_access(codec, type);
    }
    // True when any NAL unit was found, even if all were delimiters or parameter sets; has_picture
    // tells the caller whether a picture is present.
    return any;
}

bool avc_configuration(const ParameterSets& sets, Bytes& record) {
    record.clear();
    H264Sps sps;
    // Only the first SPS supplies profile, constraint flags, level and bit depths; any others are
    // copied unparsed.
    if (sets.sps.empty() || sets.pps.empty() || !h264_parse_sps(unit(sets.sps[0]), sps)) return false;
    // The SPS count takes 5 bits under the reserved 0xE0 bits, so at most 31 of up to 32 held sets
    // are written; the PPS count is a full byte.
    const size_t sps_count = sets.sps.size() < 31 ? sets.sps.size() : 31; // a 5-bit count
    const size_t pps_count = sets.pps.size() < 255 ? sets.pps.size() : 255;
    record = {1,
              sps.profile_idc,
              sps.constraint_flags,
              sps.level_idc,
              0xFF, // lengthSizeMinusOne = 3
              static_cast<uint8_t>(0xE0 | sps_count)};
    put_parameter_sets(record, sets.sps, sps_count);
    record.push_back(static_cast<uint8_t>(pps_count));
    put_parameter_sets(record, sets.pps, pps_count);
    if (sps.profile_idc == 100 || sps.profile_idc == 110 || sps.profile_idc == 122 ||
        sps.profile_idc == 144) {
        // The High profiles carry chroma format and bit depths, each minus 8 in 3 bits: a 10-bit
        // stream writes 0xF8 | 2 = 0xFA.
        record.push_back(static_cast<uint8_t>(0xFC | sps.chroma_format_idc));
        record.push_back(static_cast<uint8_t>(0xF8 | (sps.bit_depth_luma - 8)));
        record.push_back(static_cast<uint8_t>(0xF8 | (sps.bit_depth_chroma - 8)));
        record.push_back(0); // numOfSequenceParameterSetExt
    }
    return true;
}

bool hevc_configuration(const ParameterSets& sets, Bytes& record) {
    record.clear();
    HevcSps sps;
    if (sets.vps.empty() || sets.sps.empty() || sets.pps.empty() || !hevc_parse_sps(unit(sets.sps[0]), sps))
        return false;
    record.push_back(1);
    // The 12 bytes of general profile, tier and level are copied from the SPS unchanged.
    record.insert(record.end(), sps.profile_tier_level, sps.profile_tier_level + 12);
    record.push_back(0xF0); // min_spatial_segmentation_idc = 0
    record.push_back(0x00);
    record.push_back(0xFC); // parallelismType = 0 (unknown)
    record.push_back(static_cast<uint8_t>(0xFC | sps.chroma_format_idc));
    record.push_back(static_cast<uint8_t>(0xF8 | (sps.bit_depth_luma - 8)));
    record.push_back(static_cast<uint8_t>(0xF8 | (sps.bit_depth_chroma - 8)));
    put_u16(record, 0); // avgFrameRate unknown
    // constantFrameRate 0, numTemporalLayers, temporalIdNested, lengthSizeMinusOne 3.
    record.push_back(static_cast<uint8_t>(sps.max_sub_layers << 3 | (sps.temporal_id_nesting ? 4 : 0) | 3));
    // numOfArrays: one array each for VPS, SPS and PPS, all three known to be non-empty from the
    // check above.
    record.push_back(3);
    const std::vector<Bytes>* lists[] = {&sets.vps, &sets.sps, &sets.pps};
    const uint8_t types[] = {hevc_nal_vps, hevc_nal_sps, hevc_nal_pps};
    for (int i = 0; i < 3; ++i) {
        record.push_back(static_cast<uint8_t>(0x80 | types[i])); // array_completeness = 1
        const size_t count = lists[i]->size() < most_parameter_sets ? lists[i]->size() : most_parameter_sets;
        put_u16(record, count);
        put_parameter_sets(record, *lists[i], count);
    }
    return true;
}

bool video_dimensions(ContainerCodec codec, const ParameterSets& sets, const Bytes& av1_sequence_header,
                      uint32_t& width, uint32_t& height) {
    if (codec == ContainerCodec::av1) {
        uint32_t w = 0, h = 0;
        // Sizes above 65535 are refused, since the track header's 16.16 width and height keep only
        // 16 integer bits.
        if (!av1_sequence_dimensions(av1_sequence_header, w, h) || w > 0xFFFF || h > 0xFFFF) return false;
        width = w;
        height = h;
        return true;
    }
    // For H.264 and H.265 the first held SPS decides the size; false until one has been kept.
    if (sets.sps.empty()) return false;
    if (codec == ContainerCodec::h264) {
        H264Sps sps;
        if (!h264_parse_sps(unit(sets.sps[0]), sps)) return false;
        width = sps.width;
        height = sps.height;
        return true;
    }
    HevcSps sps;
    // A codec that is none of the three video codecs also ends here with false.
    if (codec != ContainerCodec::hevc || !hevc_parse_sps(unit(sets.sps[0]), sps)) return false;
    width = sps.width;
    height = sps.height;
    return true;
}
