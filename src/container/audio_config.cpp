// The audio configuration payloads: AAC's AudioSpecificConfig and FLAC's metadata blocks.
#include "container/codec_config.h"

#include <cstring>

namespace {

// HEAACWAVEINFO's fields after WAVEFORMATEX: wPayloadType, wAudioProfileLevelIndication, wStructType,
// wReserved1 (WORDs) and dwReserved2 (DWORD).
constexpr size_t heaac_wave_info_tail = 12;

constexpr uint8_t flac_streaminfo = 0;
constexpr size_t flac_streaminfo_size = 34;
constexpr size_t flac_block_header = 4;

// A STREAMINFO body a decoder can use: a sample rate and a largest block size of at least 16.
bool plausible_streaminfo(const uint8_t* body) {
    const uint32_t max_block = uint32_t{body[2]} << 8 | body[3];
    const uint32_t sample_rate = uint32_t{body[10]} << 12 | uint32_t{body[11]} << 4 | body[12] >> 4;
    return max_block >= 16 && sample_rate != 0;
}

void put_streaminfo_block(const uint8_t* body, Bytes& blocks) {
    blocks = {0x80 | flac_streaminfo, 0, 0, static_cast<uint8_t>(flac_streaminfo_size)}; // the last block
    blocks.insert(blocks.end(), body, body + flac_streaminfo_size);
}

} // namespace

Bytes aac_audio_specific_config(uint32_t sample_rate, uint32_t channels) {
    static const uint32_t rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                     22050, 16000, 12000, 11025, 8000,  7350};
    uint32_t index = 0;
    while (index < 13 && rates[index] != sample_rate)
        ++index;
    // channelConfiguration 1-6 is that many channels; 7 means 8 (7.1).
    const uint32_t configuration = channels >= 1 && channels <= 6 ? channels : channels == 8 ? 7 : 0;
    if (index == 13 || configuration == 0) return {};
    // audioObjectType 2 (LC), samplingFrequencyIndex, channelConfiguration, three zero flags.
    const uint32_t bits = 2u << 11 | index << 7 | configuration << 3;
    return {static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
}

bool aac_config_from_user_data(const uint8_t* data, size_t size, Bytes& audio_specific_config) {
    // An AudioSpecificConfig is at least two bytes and names an object type (0 is none).
    if (size < heaac_wave_info_tail + 2 || (data[heaac_wave_info_tail] >> 3) == 0) return false;
    audio_specific_config.assign(data + heaac_wave_info_tail, data + size);
    return true;
}

bool flac_config_from_user_data(const uint8_t* data, size_t size, Bytes& blocks) {
    if (size == flac_streaminfo_size) { // a bare STREAMINFO
        if (!plausible_streaminfo(data)) return false;
        put_streaminfo_block(data, blocks);
        return true;
    }
    if (size >= 4 && memcmp(data, "fLaC", 4) == 0) {
        data += 4;
        size -= 4;
    }
    // Metadata blocks: STREAMINFO must come first. The others (comments, padding, seek tables of the
    // encoder's own file) say nothing a player needs from the sample entry and are left out.
    if (size < flac_block_header + flac_streaminfo_size || (data[0] & 0x7F) != flac_streaminfo ||
        data[1] != 0 || data[2] != 0 || data[3] != flac_streaminfo_size ||
        !plausible_streaminfo(data + flac_block_header))
        return false;
    put_streaminfo_block(data + flac_block_header, blocks);
    return true;
}

Bytes flac_streaminfo_block(uint32_t sample_rate, uint32_t channels, uint32_t bits_per_sample,
                            uint32_t block_size) {
    uint8_t body[flac_streaminfo_size] = {};
    body[0] = body[2] = static_cast<uint8_t>(block_size >> 8); // min and max block size
    body[1] = body[3] = static_cast<uint8_t>(block_size);
    // Bytes 4-9: min and max frame size 0 (unknown). Then sample rate (20 bits), channels - 1 (3),
    // bits per sample - 1 (5), total samples (36 bits, 0 = unknown); the MD5 stays zero (unknown).
    const uint32_t channel_code = (channels - 1) & 7, depth_code = (bits_per_sample - 1) & 31;
    body[10] = static_cast<uint8_t>(sample_rate >> 12);
    body[11] = static_cast<uint8_t>(sample_rate >> 4);
    body[12] = static_cast<uint8_t>((sample_rate & 0xF) << 4 | channel_code << 1 | depth_code >> 4);
    body[13] = static_cast<uint8_t>((depth_code & 0xF) << 4);
    Bytes blocks;
    put_streaminfo_block(body, blocks);
    return blocks;
}
