/*
 * Turns encoder output into the bytes the MP4 writer stores, and keeps each stream's codec
 * configuration. stream_prep_set_type takes a media type's facts and installs a configuration from
 * the sequence header or user data, or makes one from the audio format. stream_prep_sample
 * dispatches by codec, converts the sample, and may install a configuration found in the samples,
 * but only while none is in use or none is known. install is the single place the configuration
 * changes, and for video it refreshes the dimensions from the bitstream. adts_payload and
 * flac_frame_block_size read raw frame headers.
 */
#include "encode/mp4_sample_prep.h"

#include <algorithm>
#include <cstring>

namespace {

// The FLAC encoder's usual block size, until the first frame tells.
constexpr uint32_t flac_default_block_size = 4096;

// The H.264 / H.265 record from the parameter sets; false when a needed set is missing.
bool nal_configuration(ContainerCodec codec, const ParameterSets& sets, Bytes& record) {
    // Callers pass only h264 or hevc, so anything that is not H.264 is built as an H.265 record.
    return codec == ContainerCodec::h264 ? avc_configuration(sets, record) : hevc_configuration(sets, record);
}

// Keeps the type's frame size unless the configuration yields both a non-zero width and a non-zero
// height.
void take_dimensions(StreamPrep& prep) {
    uint32_t width = 0, height = 0;
    if (video_dimensions(prep.facts.codec, prep.sets, prep.av1_sequence_header, width, height) && width &&
        height) {
        prep.width = width;
        prep.height = height;
    }
}

// Installs `record` as the configuration; true when it differs from the one held.
bool install(StreamPrep& prep, Bytes record, ConfigSource source) {
    // A repeated record, such as the same SPS resent before every keyframe, returns false, so
    // callers do not report a change that did not happen.
    if (record.empty() || record == prep.config) return false;
    prep.config = std::move(record);
    prep.source = source;
    // Dimensions taken from the bitstream replace those from MF_MT_FRAME_SIZE.
    if (container_codec_is_video(prep.facts.codec)) take_dimensions(prep);
    return true;
}

// AV1's MF_MT_MPEG_SEQUENCE_HEADER: either an av1C record (marker and version byte 0x81) whose
// configOBUs may hold the sequence header, or the OBUs themselves.
bool av1_from_type(StreamPrep& prep, const Bytes& header) {
    // Four bytes of record header come first, so any configOBUs start at offset 4.
    if (header.size() >= 4 && header[0] == 0x81) {
        ConvertedSample obus;
        Bytes sequence;
        // When the configOBUs carry a sequence header, a record is rebuilt from it; a failed parse
        // or build drops through to installing the blob unchanged.
        if (header.size() > 4 && av1_to_mp4_sample(header.data() + 4, header.size() - 4, sequence, obus) &&
            !sequence.empty()) {
            prep.av1_sequence_header = sequence;
            Bytes record;
            if (av1_configuration(sequence, record))
                return install(prep, std::move(record), ConfigSource::av1c_record);
        }
        // A record without configOBUs is complete as it is (the sample entry's "colr" describes colour).
        return install(prep, header, ConfigSource::av1c_record);
    }
    ConvertedSample obus;
    Bytes sequence;
    // A blob with no sequence header leaves the configuration unknown, and prepare_av1 looks for
    // one in the samples.
    if (!av1_to_mp4_sample(header.data(), header.size(), sequence, obus) || sequence.empty()) return false;
    prep.av1_sequence_header = sequence;
    Bytes record;
    return av1_configuration(sequence, record) &&
           install(prep, std::move(record), ConfigSource::sequence_header);
}

bool audio_from_type(StreamPrep& prep) {
    const StreamTypeFacts& f = prep.facts;
    Bytes config;
    if (f.codec == ContainerCodec::aac) {
        // AAC user data takes precedence; without it, an AudioSpecificConfig is made from the rate
        // and channels.
        if (!f.user_data.empty() && aac_config_from_user_data(f.user_data.data(), f.user_data.size(), config))
            return install(prep, std::move(config), ConfigSource::user_data);
        return install(prep, aac_audio_specific_config(f.sample_rate, f.channels),
                       ConfigSource::made_from_format);
    }
    // Any codec reaching this point other than AAC is handled as FLAC. User data is checked before
    // the header-sample guard, so a type's user data still replaces a header sample's blocks.
    if (!f.user_data.empty() && flac_config_from_user_data(f.user_data.data(), f.user_data.size(), config))
        return install(prep, std::move(config), ConfigSource::user_data);
    if (prep.source == ConfigSource::header_sample) return false; // the stream's own header wins
    // Uses the first frame's block size when one has been seen, otherwise 4096; a missing bit
    // depth becomes 16.
    const uint32_t block = prep.flac_block_size ? prep.flac_block_size : flac_default_block_size;
    return install(
        prep,
        flac_streaminfo_block(f.sample_rate, f.channels, f.bits_per_sample ? f.bits_per_sample : 16, block),
        ConfigSource::made_from_format);
}

// A converted video sample: a buffer of parameter sets only writes nothing, a picture before the
// configuration is known cannot be described yet, anything else is written.
PrepResult take_picture(const StreamPrep& prep, ConvertedSample& converted, bool clean_point,
                        PreparedSample& out) {
    // A buffer of parameter sets alone yields header_only, even when its sets have just installed
    // a configuration.
    if (!converted.has_picture) return PrepResult::header_only;
    if (prep.config.empty()) return PrepResult::no_config;
    out.bytes = std::move(converted.bytes);
    out.sync = converted.sync;
    // The bitstream's sync flag is the one written; a disagreement with the encoder's clean point
    // is only reported.
    out.sync_disagrees = converted.sync != clean_point;
    return PrepResult::write;
}

PrepResult prepare_nal(StreamPrep& prep, const uint8_t* data, size_t size, bool clean_point, bool in_use,
                       PreparedSample& out) {
    // A copy taken so the sets can be compared once the conversion has updated them.
    const ParameterSets before = prep.sets;
    ConvertedSample converted;
    if (!annexb_to_mp4_sample(prep.facts.codec, data, size, prep.sets, converted))
        return PrepResult::malformed;
    const bool sets_changed =
        prep.sets.vps != before.vps || prep.sets.sps != before.sps || prep.sets.pps != before.pps;
    // After samples are written, new parameter sets do not replace the record: later samples still
    // go out under the old configuration unless none was ever known.
    if (sets_changed && (!in_use || prep.config.empty())) {
        Bytes record;
        if (nal_configuration(prep.facts.codec, prep.sets, record))
            out.config_changed = install(prep, std::move(record), ConfigSource::first_samples);
    }
    return take_picture(prep, converted, clean_point, out);
}

PrepResult prepare_av1(StreamPrep& prep, const uint8_t* data, size_t size, bool clean_point, bool in_use,
                       PreparedSample& out) {
    // The same rule as prepare_nal, applied to the sequence header OBU.
    const Bytes before = prep.av1_sequence_header;
    ConvertedSample converted;
    if (!av1_to_mp4_sample(data, size, prep.av1_sequence_header, converted)) return PrepResult::malformed;
    if (prep.av1_sequence_header != before && (!in_use || prep.config.empty())) {
        Bytes record;
        if (av1_configuration(prep.av1_sequence_header, record))
            out.config_changed = install(prep, std::move(record), ConfigSource::first_samples);
    }
    return take_picture(prep, converted, clean_point, out);
}

PrepResult prepare_aac(StreamPrep& prep, const uint8_t* data, size_t size, PreparedSample& out) {
    size_t offset = 0, length = size;
    // Payload type 1 is ADTS and has its header removed; raw frames are taken whole.
    if (prep.facts.aac_payload_type == 1 && !adts_payload(data, size, offset, length))
        return PrepResult::malformed;
    // An ADTS frame whose length covers only its header is treated as malformed.
    if (length == 0) return PrepResult::malformed;
    // AAC normally has a configuration from its type already; it is empty only if none could be
    // installed.
    if (prep.config.empty()) return PrepResult::no_config;
    out.bytes.assign(data + offset, data + offset + length);
    out.sync = true;
    return PrepResult::write;
}

PrepResult prepare_flac(StreamPrep& prep, const uint8_t* data, size_t size, bool in_use,
                        PreparedSample& out) {
    // A "fLaC" header sample carries metadata blocks and is never written; its blocks are adopted
    // only before any sample is in the file.
    if (size >= 4 && std::memcmp(data, "fLaC", 4) == 0) {
        Bytes blocks;
        if (!flac_config_from_user_data(data, size, blocks)) return PrepResult::malformed;
        if (!in_use) out.config_changed = install(prep, std::move(blocks), ConfigSource::header_sample);
        return PrepResult::header_only;
    }
    const uint32_t block = flac_frame_block_size(data, size);
    if (block == 0) return PrepResult::malformed;
    // Only the first frame's block size is kept; later frames of other sizes do not change it.
    if (prep.flac_block_size == 0) {
        prep.flac_block_size = block;
        // A STREAMINFO made before any frame guessed the block size: the first frame tells it.
        if (!in_use && prep.source == ConfigSource::made_from_format)
            out.config_changed = audio_from_type(prep);
    }
    if (prep.config.empty()) return PrepResult::no_config;
    out.bytes.assign(data, data + size);
    out.sync = true;
    return PrepResult::write;
}

} // namespace

// Values not named in the switch, including none, map to "none".
const char* config_source_name(ConfigSource source) {
    switch (source) {
    case ConfigSource::sequence_header: return "sequence_header";
    case ConfigSource::av1c_record: return "av1c_record";
    case ConfigSource::user_data: return "user_data";
    case ConfigSource::made_from_format: return "made_from_format";
    case ConfigSource::first_samples: return "first_samples";
    case ConfigSource::header_sample: return "header_sample";
    default: return "none";
    }
}

bool stream_prep_set_type(StreamPrep& prep, const StreamTypeFacts& facts, bool config_in_use) {
    prep.facts = facts;
    // The type's frame size is used only while no configuration has set the dimensions.
    if (container_codec_is_video(facts.codec) && facts.width && facts.height &&
        prep.source == ConfigSource::none) {
        prep.width = facts.width;
        prep.height = facts.height;
    }
    // The facts are still refreshed, but a configuration already written stays unchanged, and
    // false is returned.
    if (config_in_use && !prep.config.empty()) return false;
    switch (facts.codec) {
    case ContainerCodec::h264:
    case ContainerCodec::hevc: {
        // Without a sequence header the configuration waits for parameter sets in the samples.
        if (facts.sequence_header.empty()) return false;
        if (!parameter_sets_from_annexb(facts.codec, facts.sequence_header.data(),
                                        facts.sequence_header.size(), prep.sets))
            return false;
        Bytes record;
        return nal_configuration(facts.codec, prep.sets, record) &&
               install(prep, std::move(record), ConfigSource::sequence_header);
    }
    case ContainerCodec::av1:
        return !facts.sequence_header.empty() && av1_from_type(prep, facts.sequence_header);
    // AAC and FLAC arrive here.
    default: return audio_from_type(prep);
    }
}

ContainerTrackInfo stream_prep_track_info(const StreamPrep& prep, const char* name) {
    const StreamTypeFacts& f = prep.facts;
    ContainerTrackInfo info{};
    info.codec = f.codec;
    info.name = name;
    info.avg_bitrate = f.avg_bitrate;
    // May be empty when no configuration is known yet.
    info.config = prep.config;
    if (container_codec_is_video(f.codec)) {
        info.width = prep.width;
        info.height = prep.height;
        info.colour = colour_from_media_foundation(f.primaries, f.transfer, f.matrix, f.nominal_range);
        info.frame_rate_num = f.frame_rate_num;
        info.frame_rate_den = f.frame_rate_den;
    } else {
        info.sample_rate = f.sample_rate;
        info.channels = f.channels;
        // A missing depth becomes 16, the same default used to build the STREAMINFO.
        info.bits_per_sample = f.bits_per_sample ? f.bits_per_sample : 16;
    }
    return info;
}

PrepResult stream_prep_sample(StreamPrep& prep, const uint8_t* data, size_t size, bool clean_point,
                              bool config_in_use, PreparedSample& out) {
    // Reset first so flags from the previous sample never carry over.
    out = PreparedSample{};
    if (!data || size == 0) return PrepResult::malformed;
    switch (prep.facts.codec) {
    case ContainerCodec::h264:
    case ContainerCodec::hevc: return prepare_nal(prep, data, size, clean_point, config_in_use, out);
    case ContainerCodec::av1: return prepare_av1(prep, data, size, clean_point, config_in_use, out);
    case ContainerCodec::aac: return prepare_aac(prep, data, size, out);
    case ContainerCodec::flac: return prepare_flac(prep, data, size, config_in_use, out);
    }
    // A codec outside the switch is dropped as malformed.
    return PrepResult::malformed;
}

bool adts_payload(const uint8_t* data, size_t size, size_t& offset, size_t& length) {
    // Mask 0xF6 checks the four low sync bits and a layer of zero while ignoring the MPEG version
    // bit: 0xF1 and 0xF9 both give 0xF0.
    if (size < 7 || data[0] != 0xFF || (data[1] & 0xF6) != 0xF0) return false; // syncword, layer 0
    const size_t header = (data[1] & 0x01) ? 7 : 9;                            // protection_absent
    // Thirteen-bit frame length: 2 bits of byte 3, byte 4, and the top 3 bits of byte 5. For
    // example, 0x01, 0x00, 0x20 gives 2048 + 1 = 2049.
    const size_t frame = (static_cast<size_t>(data[3] & 0x03) << 11) | (static_cast<size_t>(data[4]) << 3) |
                         (static_cast<size_t>(data[5]) >> 5);
    // Only the first frame is taken; any bytes past its length are ignored.
    if (frame < header || frame > size) return false;
    offset = header;
    length = frame - header;
    return true;
}

uint32_t flac_frame_block_size(const uint8_t* data, size_t size) {
    // Sync 0xFFF8 or 0xFFF9; the low bit is the blocking strategy.
    if (size < 5 || data[0] != 0xFF || (data[1] & 0xFE) != 0xF8) return 0;
    const uint32_t code = data[2] >> 4;
    if (code == 1) return 192;
    // For example, code 3 gives 576 << 1 = 1152, and code 12 gives 256 << 4 = 4096.
    if (code >= 2 && code <= 5) return 576u << (code - 2);
    if (code >= 8) return 256u << (code - 8);
    if (code != 6 && code != 7) return 0; // 0 is reserved
    // The frame or sample number, UTF-8 coded (1 to 7 bytes), comes before the block size.
    const uint8_t first = data[4];
    size_t number_bytes = 1;
    if (first >= 0x80) {
        // A continuation byte (10xxxxxx) or 0xFF cannot open the coded number.
        if ((first & 0xC0) == 0x80 || first == 0xFF) return 0;
        // Counts the leading one bits: 0xE2 (1110…) gives 3 bytes, and 0xFE gives 7.
        while (number_bytes < 7 && (first & (0x80 >> number_bytes)))
            ++number_bytes;
    }
    const size_t at = 4 + number_bytes;
    // Code 6 stores the size minus one in 8 bits, and code 7 in 16 bits big-endian. With a
    // one-byte number, code 7 and bytes 0x0F 0xFF at offsets 5 and 6, the result is 4095 + 1 =
    // 4096.
    if (code == 6) return at < size ? data[at] + 1u : 0;
    return at + 1 < size ? ((static_cast<uint32_t>(data[at]) << 8) | data[at + 1]) + 1u : 0;
}
