#include "replay/replay_flac_verbatim.h"

#include <algorithm>

#include "replay/replay_bit_writer.h"

namespace {

constexpr uint32_t bits_per_sample = 16;

// The frame header's 4-bit block size code, and the bits that follow the header for the codes that
// carry the size (6: 8 bits, 7: 16 bits, of size - 1).
struct SizeCode {
    uint32_t code, extra_bits;
};
SizeCode block_size_code(uint32_t frames) {
    if (frames == 192) return {1, 0};
    for (uint32_t n = 2; n <= 5; ++n)
        if (frames == 576u << (n - 2)) return {n, 0};
    for (uint32_t n = 8; n <= 15; ++n)
        if (frames == 256u << (n - 8)) return {n, 0};
    return frames <= 256 ? SizeCode{6, 8} : SizeCode{7, 16};
}

// The sample rate code and the bits after the header for codes 12 (kHz), 13 (Hz) and 14 (tens of Hz).
SizeCode sample_rate_code(uint32_t rate) {
    struct Known {
        uint32_t rate, code;
    };
    static constexpr Known known[] = {{88200, 1}, {176400, 2}, {192000, 3}, {8000, 4},
                                      {16000, 5}, {22050, 6},  {24000, 7},  {32000, 8},
                                      {44100, 9}, {48000, 10}, {96000, 11}};
    for (const Known& k : known)
        if (k.rate == rate) return {k.code, 0};
    if (rate % 1000 == 0 && rate / 1000 <= 255) return {12, 8};
    if (rate <= 65535) return {13, 16};
    return {14, 16};
}

uint32_t sample_rate_extra(uint32_t rate, uint32_t code) {
    return code == 12 ? rate / 1000 : code == 14 ? rate / 10 : rate;
}

// The frame number in FLAC's UTF-8-like coding (1 to 6 bytes for 31 bits).
void write_coded_number(BitWriter& w, uint32_t n) {
    if (n < 0x80) {
        w.bits(8, n);
        return;
    }
    int continuation = 1;
    while (continuation < 5 && n >= 1u << (6 + 5 * continuation))
        ++continuation;
    // The first byte: continuation + 1 leading ones, a zero, then the number's top bits.
    const unsigned first_bits = 6 - continuation;
    const uint32_t lead = (0xFF00u >> (continuation + 1)) & 0xFF;
    w.bits(8, lead | ((n >> (6 * continuation)) & ((1u << first_bits) - 1)));
    for (int i = continuation - 1; i >= 0; --i)
        w.bits(8, 0x80 | ((n >> (6 * i)) & 0x3F));
}

} // namespace

uint8_t flac_crc8(const uint8_t* data, size_t size) {
    uint8_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint8_t>(crc & 0x80 ? crc << 1 ^ 0x07 : crc << 1);
    }
    return crc;
}

uint16_t flac_crc16(const uint8_t* data, size_t size) {
    uint16_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= static_cast<uint16_t>(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x8005 : crc << 1);
    }
    return crc;
}

bool flac_verbatim_format_valid(const FlacVerbatimFormat& f) {
    return f.sample_rate >= 1 && f.sample_rate <= 655350 &&
           (f.sample_rate <= 65535 || f.sample_rate % 10 == 0) && f.channels >= 1 && f.channels <= 8 &&
           f.block_size >= 16 && f.block_size <= 65535;
}

std::vector<uint8_t> flac_verbatim_streaminfo(const FlacVerbatimFormat& f, uint64_t total_frames) {
    std::vector<uint8_t> block;
    BitWriter w(block);
    w.bits(1, 1); // the last metadata block
    w.bits(7, 0); // STREAMINFO
    w.bits(24, 34);
    w.bits(16, f.block_size); // minimum block size (the last frame may be shorter)
    w.bits(16, f.block_size); // maximum block size
    w.bits(24, 0);            // minimum frame size: unknown
    w.bits(24, 0);            // maximum frame size: unknown
    w.bits(20, f.sample_rate);
    w.bits(3, f.channels - 1);
    w.bits(5, bits_per_sample - 1);
    w.bits(4, static_cast<uint32_t>(total_frames >> 32 & 0xF));
    w.bits(32, static_cast<uint32_t>(total_frames));
    block.resize(block.size() + 16, 0); // MD5: not computed
    return block;
}

void flac_verbatim_frame(const FlacVerbatimFormat& f, uint32_t frame_number, const int16_t* interleaved,
                         uint32_t frames, std::vector<uint8_t>& out) {
    const size_t start = out.size();
    out.reserve(start + 16 + size_t{frames} * f.channels * 2 + f.channels);
    BitWriter w(out);
    const SizeCode size = block_size_code(frames);
    const SizeCode rate = sample_rate_code(f.sample_rate);
    w.bits(14, 0x3FFE); // sync code
    w.bits(1, 0);       // reserved
    w.bits(1, 0);       // fixed block size: the header carries the frame number
    w.bits(4, size.code);
    w.bits(4, rate.code);
    w.bits(4, f.channels - 1); // independent channels
    w.bits(3, 4);              // 16 bits a sample
    w.bits(1, 0);              // reserved
    write_coded_number(w, frame_number);
    if (size.extra_bits) w.bits(size.extra_bits, frames - 1);
    if (rate.extra_bits) w.bits(rate.extra_bits, sample_rate_extra(f.sample_rate, rate.code));
    out.push_back(flac_crc8(out.data() + start, out.size() - start));
    for (uint32_t channel = 0; channel < f.channels; ++channel) {
        out.push_back(0x02); // subframe header: VERBATIM, no wasted bits
        for (uint32_t i = 0; i < frames; ++i) {
            const auto sample = static_cast<uint16_t>(interleaved[size_t{i} * f.channels + channel]);
            out.push_back(static_cast<uint8_t>(sample >> 8));
            out.push_back(static_cast<uint8_t>(sample));
        }
    }
    // Everything above is whole bytes, so no padding precedes the frame's CRC-16.
    const uint16_t crc = flac_crc16(out.data() + start, out.size() - start);
    out.push_back(static_cast<uint8_t>(crc >> 8));
    out.push_back(static_cast<uint8_t>(crc));
}

namespace {

void emit_block(FlacBlockStream& s, const int16_t* interleaved, uint32_t frames,
                std::vector<FlacEncodedBlock>& out) {
    FlacEncodedBlock block;
    block.time = s.pending_time;
    block.duration = static_cast<int64_t>(frames) * 10000000 / s.format.sample_rate;
    flac_verbatim_frame(s.format, s.next_frame_number++, interleaved, frames, block.frame);
    out.push_back(std::move(block));
}

} // namespace

void flac_stream_push(FlacBlockStream& s, const int16_t* interleaved, uint32_t frames, int64_t time,
                      std::vector<FlacEncodedBlock>& out) {
    const uint32_t channels = s.format.channels;
    uint32_t used = 0;
    while (used < frames) {
        const size_t pending_frames = s.pending.size() / channels;
        if (pending_frames == 0)
            s.pending_time = time + static_cast<int64_t>(used) * 10000000 / s.format.sample_rate;
        const uint32_t take =
            std::min<uint32_t>(frames - used, s.format.block_size - static_cast<uint32_t>(pending_frames));
        if (pending_frames == 0 && take == s.format.block_size) {
            // A whole block straight from the input.
            emit_block(s, interleaved + size_t{used} * channels, take, out);
        } else {
            s.pending.insert(s.pending.end(), interleaved + size_t{used} * channels,
                             interleaved + size_t{used + take} * channels);
            if (s.pending.size() / channels == s.format.block_size) {
                emit_block(s, s.pending.data(), s.format.block_size, out);
                s.pending.clear();
            }
        }
        used += take;
    }
}

void flac_stream_drain(FlacBlockStream& s, std::vector<FlacEncodedBlock>& out) {
    const auto frames = static_cast<uint32_t>(s.pending.size() / s.format.channels);
    if (frames == 0) return;
    emit_block(s, s.pending.data(), frames, out);
    s.pending.clear();
}
