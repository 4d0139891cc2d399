// Audio files: AAC in ADTS and FLAC.
#include <cstring>

#include "container/codec_config.h"
#include "mux/mux_inputs.h"

namespace {

const uint32_t adts_rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                               22050, 16000, 12000, 11025, 8000,  7350};

// 100-ns time of `samples` at `rate`.
int64_t sample_time(uint64_t samples, uint32_t rate) {
    // Multiplying in 128 bits keeps `samples * 10^7` from overflowing, and adding rate/2 rounds to
    // the nearest unit. For example, 1024 samples at 44100 Hz gives 10240000000 / 44100 =
    // 232199.5, which becomes 232200.
    return static_cast<int64_t>((static_cast<unsigned __int128>(samples) * 10000000 + rate / 2) / rate);
}

// FLAC frame header: CRC-8 (polynomial x^8 + x^2 + x + 1) over the header; CRC-16 (x^16 + x^15 + x^2
// + 1) over the whole frame.
uint8_t crc8(const uint8_t* p, size_t n) {
    // Works MSB first, starts at 0 and applies no final XOR. 0x07 is the polynomial with its x^8
    // term left implicit.
    uint8_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = crc & 0x80 ? static_cast<uint8_t>(crc << 1 ^ 0x07) : static_cast<uint8_t>(crc << 1);
    }
    return crc;
}

uint16_t crc16(const uint8_t* p, size_t n) {
    // Each byte is XORed into the top 8 bits. 0x8005 is the polynomial without its implicit x^16
    // term. Starts at 0 with no final XOR.
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<uint16_t>(p[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = crc & 0x8000 ? static_cast<uint16_t>(crc << 1 ^ 0x8005) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

// A FLAC frame header at `at`: its block size (samples) when the sync code, the fields and the
// header's CRC-8 are valid; 0 otherwise.
uint32_t flac_frame_header(const Bytes& file, size_t at) {
    const size_t size = file.size();
    // Needs at least 6 bytes from `at`. The sync is 0xFF followed by 0xF8 or 0xF9, because the
    // mask ignores the blocking-strategy bit.
    if (size - at < 6 || file[at] != 0xFF || (file[at + 1] & 0xFE) != 0xF8) return 0;
    const uint8_t block_code = file[at + 2] >> 4, rate_code = file[at + 2] & 0xF;
    const uint8_t channels = file[at + 3] >> 4, depth_code = (file[at + 3] >> 1) & 7;
    // Rejects the reserved codes: block-size code 0, rate code 15, channel assignment above 10,
    // sample-size code 3, and the reserved bit set.
    if (block_code == 0 || rate_code == 15 || channels > 10 || depth_code == 3 || (file[at + 3] & 1))
        return 0;
    size_t p = at + 4;
    // The frame or sample number, UTF-8 coded in 1-7 bytes.
    int extra = 0;
    const uint8_t lead = file[p];
    // The lead byte's run of leading 1 bits gives the count of continuation bytes. Only the lead
    // byte is examined, and the continuation bytes are skipped by count.
    if (lead < 0x80)
        extra = 0;
    else if ((lead & 0xE0) == 0xC0)
        extra = 1;
    else if ((lead & 0xF0) == 0xE0)
        extra = 2;
    else if ((lead & 0xF8) == 0xF0)
        extra = 3;
    else if ((lead & 0xFC) == 0xF8)
        extra = 4;
    else if ((lead & 0xFE) == 0xFC)
        extra = 5;
    else if (lead == 0xFE)
        extra = 6;
    else
        return 0;
    p += 1 + extra;
    uint32_t block = 0;
    // Codes 2-5 give 576 << (code-2), so code 3 is 1152. Codes 8-15 give 256 << (code-8), so code
    // 12 is 4096. Codes 6 and 7 leave `block` at 0 until the explicit size is read below.
    if (block_code == 1)
        block = 192;
    else if (block_code <= 5)
        block = 576u << (block_code - 2);
    else if (block_code >= 8)
        block = 256u << (block_code - 8);
    // The optional trailing fields: an 8- or 16-bit block size minus one, then an 8- or 16-bit
    // rate. The rate bytes are only skipped, never read.
    const size_t block_bytes = block_code == 6 ? 1 : block_code == 7 ? 2 : 0;
    const size_t rate_bytes = rate_code == 12 ? 1 : rate_code == 13 || rate_code == 14 ? 2 : 0;
    // Using `>=` also guarantees that the CRC-8 byte at p + block_bytes + rate_bytes lies inside
    // the file.
    if (p + block_bytes + rate_bytes >= size) return 0;
    // The stored value is the size minus one, so 0xFF means 256 samples.
    if (block_code == 6) block = file[p] + 1u;
    if (block_code == 7) block = (uint32_t{file[p]} << 8 | file[p + 1]) + 1;
    p += block_bytes + rate_bytes;
    // The CRC-8 covers everything from the sync byte up to, but not including, the CRC byte at
    // `p`.
    return crc8(&file[at], p - at) == file[p] ? block : 0;
}

} // namespace

bool read_adts_stream(const Bytes& file, MuxStream& stream, std::string& fault) {
    stream.codec = ContainerCodec::aac;
    uint64_t samples = 0;
    for (size_t at = 0; at < file.size();) {
        const uint8_t* h = &file[at];
        // Needs the 7-byte fixed header. Mask 0xF6 requires the 12-bit syncword and layer 00, and
        // ignores the MPEG version bit and the protection bit.
        if (file.size() - at < 7 || h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) {
            fault = "no ADTS header at byte " + std::to_string(at);
            return false;
        }
        // When protection is present, a 2-byte CRC follows the 7-byte header, so the payload
        // starts at byte 9.
        const bool protection_absent = h[1] & 1;
        const uint32_t profile = h[2] >> 6, rate_index = (h[2] >> 2) & 0xF;
        const uint32_t channel_config = (h[2] & 1) << 2 | h[3] >> 6;
        // A 13-bit frame length that includes the header, built from the low 2 bits of h[3], all
        // of h[4] and the top 3 bits of h[5].
        const size_t length = (size_t{h[3]} & 3) << 11 | size_t{h[4]} << 3 | h[5] >> 5;
        const size_t header = protection_absent ? 7 : 9;
        // Each frame must carry exactly one raw data block, so that the fixed count of 1024
        // samples per frame holds. Channel configuration 0 is also refused, as is a length that
        // fits only the header or runs past the end of the file.
        if (rate_index >= 13 || channel_config == 0 || (h[6] & 3) != 0 || length <= header ||
            length > file.size() - at) {
            fault = "unsupported or cut ADTS frame at byte " + std::to_string(at);
            return false;
        }
        // Only the first frame sets the rate, the channels and the configuration. Later headers
        // are not compared against it.
        if (stream.samples.empty()) {
            stream.sample_rate = adts_rates[rate_index];
            // Configurations 1-6 equal their channel count, while 7 means 7.1, which is 8
            // channels.
            stream.channels = channel_config == 7 ? 8 : channel_config;
            stream.bits_per_sample = 16;
            // audioObjectType = profile + 1, the header's frequency index and channel configuration.
            const uint32_t config = (profile + 1) << 11 | rate_index << 7 | channel_config << 3;
            stream.config = {static_cast<uint8_t>(config >> 8), static_cast<uint8_t>(config)};
        }
        // Times come from the running sample count, and each duration is the difference between
        // neighbouring times. Rounding therefore never accumulates: durations alternate, for
        // example between 232200 and 232199.
        const int64_t time = sample_time(samples, stream.sample_rate);
        samples += 1024;
        // The stored frame omits the ADTS header and any CRC.
        stream.samples.push_back({Bytes(file.begin() + static_cast<ptrdiff_t>(at + header),
                                        file.begin() + static_cast<ptrdiff_t>(at + length)),
                                  time, sample_time(samples, stream.sample_rate) - time});
        at += length;
    }
    if (stream.samples.empty()) {
        fault = "no ADTS frame found";
        return false;
    }
    return true;
}

bool read_flac_stream(const Bytes& file, MuxStream& stream, std::string& fault) {
    stream.codec = ContainerCodec::flac;
    // Eight bytes is the magic plus one metadata block header.
    if (file.size() < 8 || memcmp(file.data(), "fLaC", 4) != 0) {
        fault = "not a FLAC file";
        return false;
    }
    // The metadata blocks up to the one flagged last.
    size_t at = 4;
    // Each metadata block header holds a last-block flag in bit 7, then a 24-bit body length. When
    // the loop ends, `at` is the first byte after the metadata.
    for (bool last = false; !last;) {
        if (file.size() - at < 4) {
            fault = "metadata cut";
            return false;
        }
        last = file[at] & 0x80;
        const size_t length = size_t{file[at + 1]} << 16 | size_t{file[at + 2]} << 8 | file[at + 3];
        // The subtraction cannot wrap, because at least 4 bytes were just confirmed to remain.
        if (length > file.size() - at - 4) {
            fault = "metadata block beyond the end";
            return false;
        }
        at += 4 + length;
    }
    // Hands over the first `at` bytes, which are the magic and all metadata. The reads below take
    // the STREAMINFO body to start at config[4].
    if (!flac_config_from_user_data(file.data(), at, stream.config)) {
        fault = "no STREAMINFO";
        return false;
    }
    const uint8_t* info = &stream.config[4];
    // At body offset 10 come a 20-bit sample rate, 3 bits of channels minus one and 5 bits of bits
    // per sample minus one. For example, 44100 = 0x0AC44 gives info[10] = 0x0A, info[11] = 0xC4
    // and a top nibble of 4 in info[12].
    stream.sample_rate = uint32_t{info[10]} << 12 | uint32_t{info[11]} << 4 | info[12] >> 4;
    stream.channels = ((info[12] >> 1) & 7) + 1u;
    stream.bits_per_sample = ((info[12] & 1) << 4 | info[13] >> 4) + 1u;
    // Frames: one ends where the next valid header starts whose CRC-16 closes this one, or at the end.
    uint64_t samples = 0;
    while (at < file.size()) {
        const uint32_t block = flac_frame_header(file, at);
        if (block == 0) {
            fault = "no FLAC frame header at byte " + std::to_string(at);
            return false;
        }
        size_t end = file.size();
        // A 0xFF 0xF8 pair can occur inside audio data, so a candidate must both parse as a header
        // and follow a valid CRC-16. That CRC covers the bytes from `at` to next-2 and is stored
        // big-endian in the two bytes before `next`. When no candidate qualifies, the frame runs
        // to the end of the file.
        for (size_t next = at + 6; next + 6 <= file.size(); ++next) {
            if (file[next] != 0xFF || flac_frame_header(file, next) == 0) continue;
            if (crc16(&file[at], next - at - 2) == (file[next - 2] << 8 | file[next - 1])) {
                end = next;
                break;
            }
        }
        // Uses the same cumulative timing as ADTS, but with each frame's own block size, so
        // variable block sizes keep exact times.
        const int64_t time = sample_time(samples, stream.sample_rate);
        samples += block;
        stream.samples.push_back(
            {Bytes(file.begin() + static_cast<ptrdiff_t>(at), file.begin() + static_cast<ptrdiff_t>(end)),
             time, sample_time(samples, stream.sample_rate) - time});
        at = end;
    }
    if (stream.samples.empty()) {
        fault = "no FLAC frame found";
        return false;
    }
    return true;
}
