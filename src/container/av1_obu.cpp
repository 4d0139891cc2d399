// AV1 temporal units to MP4 samples, and the av1C record from the sequence header.
#include "container/av1_obu.h"

#include "container/bit_reader.h"
#include "container/codec_config.h"

namespace {

// uvlc(): a count of leading zeros, then that many bits.
uint32_t read_uvlc(BitReader& bits) {
    // Counts leading zero bits, then reads that many bits. A 32nd zero gives UINT32_MAX, and a
    // read past the end ends the loop with failed set. With two zeros and then bits 10, the result
    // is 3 + 2 = 5.
    unsigned zeros = 0;
    while (!bits.failed && !bits.flag())
        if (++zeros == 32) return UINT32_MAX;
    return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + bits.bits(zeros));
}

// The caller zeroed h, so anything not read here stays false or 0. In profile 1 both subsampling
// flags stay false (4:4:4). In profile 2 below twelve bits only x is set (4:2:2).
void read_color_config(BitReader& bits, Av1SequenceHeader& h) {
    h.high_bitdepth = bits.flag();
    // twelve_bit has a bit of its own only in profile 2 with high_bitdepth.
    if (h.seq_profile == 2 && h.high_bitdepth) h.twelve_bit = bits.flag();
    // Profile 1 carries no mono_chrome bit, because it cannot be monochrome.
    h.mono_chrome = h.seq_profile == 1 ? false : bits.flag();
    h.color_description_present = bits.flag();
    h.color_primaries = 2; // unspecified
    h.transfer_characteristics = 2;
    h.matrix_coefficients = 2;
    if (h.color_description_present) {
        h.color_primaries = static_cast<uint8_t>(bits.bits(8));
        h.transfer_characteristics = static_cast<uint8_t>(bits.bits(8));
        h.matrix_coefficients = static_cast<uint8_t>(bits.bits(8));
    }
    if (h.mono_chrome) {
        h.color_range = bits.flag();
        h.subsampling_x = h.subsampling_y = true;
        return;
    }
    // This returns before reading color_range or any subsampling bits, so both subsampling flags
    // stay false.
    if (h.color_primaries == 1 && h.transfer_characteristics == 13 && h.matrix_coefficients == 0) {
        h.color_range = true; // sRGB: 4:4:4, full range
        return;
    }
    h.color_range = bits.flag();
    if (h.seq_profile == 0) {
        h.subsampling_x = h.subsampling_y = true;
    } else if (h.seq_profile == 2) {
        // At twelve bits, profile 2 codes subsampling_y only when subsampling_x is set.
        if (h.twelve_bit) {
            h.subsampling_x = bits.flag();
            if (h.subsampling_x) h.subsampling_y = bits.flag();
        } else {
            h.subsampling_x = true;
        }
    }
    // chroma_sample_position is present only for 4:2:0; otherwise it stays 0.
    if (h.subsampling_x && h.subsampling_y) h.chroma_sample_position = static_cast<uint8_t>(bits.bits(2));
}

// Writes seven bits per byte, lowest group first, with the high bit set on every byte but the
// last. For example, 300 gives AC 02, and 0 still writes one 00 byte.
void put_leb128(Bytes& out, uint64_t value) {
    do {
        const uint8_t low = value & 0x7F;
        value >>= 7;
        out.push_back(value ? low | 0x80 : low);
    } while (value);
}

// The first frame header of a temporal unit shows a key frame (read after its sequence header).
bool shows_key_frame(const Av1Obu& obu, const Av1SequenceHeader& sequence) {
    if (sequence.reduced_still_picture_header) return true; // always a shown key frame
    // Without a reduced header, the frame header begins with show_existing_frame, frame_type (0 is
    // a key frame) and show_frame.
    BitReader bits(obu.payload, obu.payload_size);
    if (bits.flag()) return false; // show_existing_frame
    const uint64_t frame_type = bits.bits(2);
    const bool show_frame = bits.flag();
    // A payload too short for these bits sets failed, so the answer is false.
    return !bits.failed && frame_type == 0 && show_frame;
}

// The sequence header OBU in the form the sample and the record hold it.
bool read_sequence_header_obu(const Bytes& obu_bytes, Av1Obu& obu, Av1SequenceHeader& header) {
    // Only the first OBU in the buffer is read; any bytes after it are ignored.
    return av1_read_obu(obu_bytes.data(), obu_bytes.size(), 0, obu) && obu.type == av1_obu_sequence_header &&
           av1_parse_sequence_header(obu.payload, obu.payload_size, header);
}

} // namespace

// Header byte layout: forbidden bit, four type bits, extension flag, has_size flag. When the
// result is false, obu may already hold some of the fields.
bool av1_read_obu(const uint8_t* data, size_t size, size_t offset, Av1Obu& obu) {
    if (offset >= size) return false;
    size_t at = offset;
    obu.header = data[at++];
    if (obu.header & 0x80) return false; // obu_forbidden_bit
    obu.type = (obu.header >> 3) & 0x0F;
    obu.has_extension = obu.header & 0x04;
    const bool has_size = obu.header & 0x02;
    obu.extension = 0;
    if (obu.has_extension) {
        if (at >= size) return false;
        obu.extension = data[at++];
    }
    // With no size field, the payload is every byte left after the header bytes.
    uint64_t payload_size = size - at;
    if (has_size) {
        payload_size = 0;
        // Reads LEB128 with at most eight bytes. If an eighth byte still has its high bit set, or
        // the data runs out, the OBU is malformed. For example, 80 01 gives 128.
        for (int i = 0;; ++i) {
            if (i == 8 || at >= size) return false;
            const uint8_t byte = data[at++];
            payload_size |= uint64_t{byte & 0x7Fu} << (7 * i);
            if (!(byte & 0x80)) break;
        }
        // Here at is at most size, so size - at cannot wrap.
        if (payload_size > size - at) return false;
    }
    obu.payload = data + at;
    obu.payload_size = static_cast<size_t>(payload_size);
    // end is an offset into the same buffer, so callers step with offset = obu.end.
    obu.end = at + obu.payload_size;
    return true;
}

// Always writes a size field, even when the input OBU had none. The size is re-encoded rather than
// copied, so its byte length can differ from the input's.
void av1_put_obu(const Av1Obu& obu, Bytes& out) {
    out.push_back(obu.header | 0x02); // obu_has_size_field
    if (obu.has_extension) out.push_back(obu.extension);
    put_leb128(out, obu.payload_size);
    out.insert(out.end(), obu.payload, obu.payload + obu.payload_size);
}

// Of the operating points, only number 0's level and tier are kept; the rest are skipped. After a
// failed read, BitReader gives zeros, so the parse runs on and failed is checked only at the end.
bool av1_parse_sequence_header(const uint8_t* payload, size_t size, Av1SequenceHeader& h) {
    h = {};
    BitReader bits(payload, size);
    h.seq_profile = static_cast<uint8_t>(bits.bits(3));
    // Profiles 3 to 7 are reserved.
    if (h.seq_profile > 2) return false;
    h.still_picture = bits.flag();
    h.reduced_still_picture_header = bits.flag();
    bool decoder_model_info_present = false;
    uint64_t buffer_delay_length = 0;
    if (h.reduced_still_picture_header) {
        // A reduced header codes a single level, and its tier stays 0.
        h.seq_level_idx_0 = static_cast<uint8_t>(bits.bits(5));
    } else {
        if (bits.flag()) {                    // timing_info_present_flag
            bits.skip(64);                    // num_units_in_display_tick, time_scale
            if (bits.flag()) read_uvlc(bits); // equal_picture_interval: num_ticks_per_picture_minus_1
            decoder_model_info_present = bits.flag();
            if (decoder_model_info_present) {
                buffer_delay_length = bits.bits(5) + 1;
                bits.skip(32 + 5 + 5); // num_units_in_decoding_tick, two length fields
            }
        }
        const bool initial_display_delay_present = bits.flag();
        const uint64_t operating_points = bits.bits(5) + 1;
        // The loop stops early once the reader fails, so a corrupt count of 32 points cannot spin
        // on zeros.
        for (uint64_t i = 0; i < operating_points && !bits.failed; ++i) {
            bits.skip(12); // operating_point_idc
            const uint8_t level = static_cast<uint8_t>(bits.bits(5));
            // seq_tier is coded only for level indexes above 7.
            const uint8_t tier = level > 7 ? static_cast<uint8_t>(bits.bits(1)) : 0;
            if (i == 0) {
                h.seq_level_idx_0 = level;
                h.seq_tier_0 = tier;
            }
            // Skips decoder_buffer_delay and encoder_buffer_delay (buffer_delay_length bits each)
            // and low_delay_mode_flag. With a length of 10, that is 21 bits.
            if (decoder_model_info_present && bits.flag()) bits.skip(2 * buffer_delay_length + 1);
            // initial_display_delay_minus_1 is four bits.
            if (initial_display_delay_present && bits.flag()) bits.skip(4);
        }
    }
    // Each dimension field is 1 to 16 bits wide as coded, so sizes reach 65536.
    const unsigned width_bits = static_cast<unsigned>(bits.bits(4)) + 1;
    const unsigned height_bits = static_cast<unsigned>(bits.bits(4)) + 1;
    h.max_frame_width = static_cast<uint32_t>(bits.bits(width_bits)) + 1;
    h.max_frame_height = static_cast<uint32_t>(bits.bits(height_bits)) + 1;
    // The frame id lengths are delta_frame_id_length_minus_2 and
    // additional_frame_id_length_minus_1.
    if (!h.reduced_still_picture_header && bits.flag()) bits.skip(4 + 3); // frame id lengths
    bits.skip(3); // use_128x128_superblock, enable_filter_intra, enable_intra_edge_filter
    if (!h.reduced_still_picture_header) {
        bits.skip(4); // interintra, masked compound, warped motion, dual filter
        const bool enable_order_hint = bits.flag();
        if (enable_order_hint) bits.skip(2);     // jnt_comp, ref_frame_mvs
        // If seq_choose_screen_content_tools is set, the value stays 2 (select); otherwise one
        // more bit gives 0 or 1.
        uint64_t force_screen_content_tools = 2; // SELECT_SCREEN_CONTENT_TOOLS
        if (!bits.flag()) force_screen_content_tools = bits.bits(1);
        // seq_force_integer_mv is present only when screen content tools may be on and
        // seq_choose_integer_mv is 0.
        if (force_screen_content_tools > 0 && !bits.flag()) bits.skip(1); // seq_force_integer_mv
        if (enable_order_hint) bits.skip(3);                              // order_hint_bits_minus_1
    }
    bits.skip(3); // enable_superres, enable_cdef, enable_restoration
    read_color_config(bits, h);
    // Bits left over after color_config do not cause a failure.
    return !bits.failed;
}

// Only a sequence header that parses replaces sequence_header. out.sync is set from the first
// frame or frame header alone, using a sequence header seen earlier in this same buffer; one from
// a previous call does not count.
bool av1_to_mp4_sample(const uint8_t* data, size_t size, Bytes& sequence_header, ConvertedSample& out) {
    out.bytes.clear();
    out.sync = false;
    out.has_picture = false;
    // Leaves room for OBUs that gain a size field.
    out.bytes.reserve(size + 8);
    bool have_sequence = false, first_frame = true;
    Av1SequenceHeader sequence{};
    for (size_t offset = 0; offset < size;) {
        Av1Obu obu;
        // One malformed OBU fails the whole sample, and out.bytes keeps what was already copied.
        if (!av1_read_obu(data, size, offset, obu)) return false;
        offset = obu.end;
        if (obu.type == av1_obu_temporal_delimiter || obu.type == av1_obu_padding ||
            obu.type == av1_obu_tile_list)
            continue;
        // A sequence header that does not parse is still copied into the sample, but it neither
        // replaces sequence_header nor allows sync.
        if (obu.type == av1_obu_sequence_header &&
            av1_parse_sequence_header(obu.payload, obu.payload_size, sequence)) {
            have_sequence = true;
            sequence_header.clear();
            av1_put_obu(obu, sequence_header);
        }
        // Tile groups and metadata pass through without affecting sync or has_picture.
        if (obu.type == av1_obu_frame_header || obu.type == av1_obu_frame) {
            if (first_frame) out.sync = have_sequence && shows_key_frame(obu, sequence);
            first_frame = false;
            out.has_picture = true;
        }
        av1_put_obu(obu, out.bytes);
    }
    return true;
}

// For example, profile 0 level 8, tier 0, 8-bit 4:2:0 with position 0 gives the bytes 81 08 0C 00,
// followed by the sequence header OBU as configOBUs.
bool av1_configuration(const Bytes& sequence_header_obu, Bytes& record) {
    record.clear();
    Av1Obu obu;
    Av1SequenceHeader h;
    if (!read_sequence_header_obu(sequence_header_obu, obu, h)) return false;
    record.push_back(0x81); // marker, version 1
    record.push_back(static_cast<uint8_t>(h.seq_profile << 5 | h.seq_level_idx_0));
    record.push_back(static_cast<uint8_t>(h.seq_tier_0 << 7 | h.high_bitdepth << 6 | h.twelve_bit << 5 |
                                          h.mono_chrome << 4 | h.subsampling_x << 3 | h.subsampling_y << 2 |
                                          h.chroma_sample_position));
    record.push_back(0); // no initial_presentation_delay
    av1_put_obu(obu, record);
    return true;
}

// Gives the largest frame size the sequence allows, which a given frame may be smaller than.
bool av1_sequence_dimensions(const Bytes& sequence_header_obu, uint32_t& width, uint32_t& height) {
    Av1Obu obu;
    Av1SequenceHeader h;
    if (!read_sequence_header_obu(sequence_header_obu, obu, h)) return false;
    width = h.max_frame_width;
    height = h.max_frame_height;
    return true;
}
