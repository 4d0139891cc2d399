#pragma once
// The replay's stand-in FLAC encoder: 16-bit PCM into FLAC frames of verbatim subframes (the samples
// themselves, each channel coded independently), so any decoder gives back the input to the bit.
// Fixed block size; only the last frame of a stream may be shorter. Portable: no Windows header.
#include <cstddef>
#include <cstdint>
#include <vector>

struct FlacVerbatimFormat {
    uint32_t sample_rate; // 1 to 655350 Hz
    uint32_t channels;    // 1 to 8
    uint32_t block_size;  // PCM frames a FLAC frame holds, 16 to 65535
};

bool flac_verbatim_format_valid(const FlacVerbatimFormat& format);

// The STREAMINFO metadata block (its 4-byte header flagged as the last block, then 34 bytes): 16 bits
// a sample, frame sizes unknown (0), `total_frames` PCM frames (0: unknown), no MD5 (zeros).
std::vector<uint8_t> flac_verbatim_streaminfo(const FlacVerbatimFormat& format, uint64_t total_frames);

// Appends one FLAC frame holding `frames` (1 to block_size) interleaved PCM frames: frame number
// `frame_number` (below 2^31) of a fixed-block-size stream.
void flac_verbatim_frame(const FlacVerbatimFormat& format, uint32_t frame_number, const int16_t* interleaved,
                         uint32_t frames, std::vector<uint8_t>& out);

// FLAC's checksums, most significant bit first from 0: CRC-8 with polynomial x^8+x^2+x+1 (the frame
// header's) and CRC-16 with x^16+x^15+x^2+1 (the whole frame's).
uint8_t flac_crc8(const uint8_t* data, size_t size);
uint16_t flac_crc16(const uint8_t* data, size_t size);

// PCM arriving in pieces of any length with their times, encoded a whole block at a time.
struct FlacBlockStream {
    FlacVerbatimFormat format;
    std::vector<int16_t> pending{}; // interleaved, fewer than block_size frames
    int64_t pending_time = 0;       // 100-ns time of the first pending frame
    uint32_t next_frame_number = 0;
};

struct FlacEncodedBlock {
    std::vector<uint8_t> frame; // one FLAC frame
    int64_t time, duration;     // 100 ns: the time of its first PCM frame (as its input piece gave it),
                                // and its length
};

// Takes `frames` interleaved PCM frames, the first at `time`, and appends every block completed to
// `out`. A block's time is its first PCM frame's: its piece's time plus its place in the piece.
void flac_stream_push(FlacBlockStream& stream, const int16_t* interleaved, uint32_t frames, int64_t time,
                      std::vector<FlacEncodedBlock>& out);
// The end of the stream: the pending frames as a last, shorter block (nothing when none are pending).
void flac_stream_drain(FlacBlockStream& stream, std::vector<FlacEncodedBlock>& out);
