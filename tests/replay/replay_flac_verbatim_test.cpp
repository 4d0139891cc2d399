// The stand-in FLAC encoder's bytes against the format's definition: the checksums' check values, the
// frame header's fields (block size and sample rate codes, the frame number's UTF-8-like coding), the
// verbatim subframes, and the block stream's times. Decoding by a real decoder is
// replay_codec_decode_test's (native, with ffmpeg).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "replay/replay_flac_verbatim.h"

// The nine ASCII digits are the usual check input for CRC parameter sets: a mismatch points to a
// wrong polynomial, start value or bit order rather than to the framing code.
TEST(FlacVerbatim, ChecksumsGiveTheirCheckValues) {
    const char* text = "123456789";
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    EXPECT_EQ(flac_crc8(bytes, 9), 0xF4);    // CRC-8, polynomial 0x07, from 0
    EXPECT_EQ(flac_crc16(bytes, 9), 0xFEE8); // CRC-16, polynomial 0x8005, from 0
}

// Each case encodes zero samples, so only the header can differ. For 48 kHz stereo at 1152, 0x3A
// is block size code 3 with rate code 0xA, and 0x18 is channel code 1 (two channels) with sample
// size code 4 (16 bits). The frame number is UTF-8-like: 0x80 becomes C2 80, and 0x7FFFFFFF takes
// six bytes. A 100-frame block uses code 6 and stores 99 (0x63) after the number.
TEST(FlacVerbatim, FrameHeaderCodesSizeRateAndNumber) {
    struct Case {
        FlacVerbatimFormat format;
        uint32_t frame_number, frames;
        std::vector<uint8_t> header; // without its CRC-8
        const char* why;
    };
    // The last four cases use rate codes from the header's tail. 22000 Hz is code 0xC with 22 in
    // one byte, after size code 7 with 999 (0x03E7). 11025 Hz is code 0xD with 0x2B11 in 16 bits.
    // 100010 Hz is code 0xE with 10001 (0x2711), and block 192 has its own size code 1.
    const Case cases[] = {
        {{48000, 2, 1152}, 0, 1152, {0xFF, 0xF8, 0x3A, 0x18, 0x00}, "48 kHz stereo, block 1152 (code 3)"},
        {{48000, 2, 1152}, 0x7F, 1152, {0xFF, 0xF8, 0x3A, 0x18, 0x7F}, "the largest one-byte number"},
        {{48000, 2, 1152}, 0x80, 1152, {0xFF, 0xF8, 0x3A, 0x18, 0xC2, 0x80}, "two bytes"},
        {{48000, 2, 1152}, 0x7FF, 1152, {0xFF, 0xF8, 0x3A, 0x18, 0xDF, 0xBF}, "the largest two-byte number"},
        {{48000, 2, 1152}, 0x800, 1152, {0xFF, 0xF8, 0x3A, 0x18, 0xE0, 0xA0, 0x80}, "three bytes"},
        {{48000, 2, 1152},
         0xFFFF,
         1152,
         {0xFF, 0xF8, 0x3A, 0x18, 0xEF, 0xBF, 0xBF},
         "the largest three-byte"},
        {{48000, 2, 1152}, 0x10000, 1152, {0xFF, 0xF8, 0x3A, 0x18, 0xF0, 0x90, 0x80, 0x80}, "four bytes"},
        {{48000, 2, 1152},
         0x7FFFFFFF,
         1152,
         {0xFF, 0xF8, 0x3A, 0x18, 0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF},
         "the largest frame number: six bytes"},
        {{48000, 2, 1152},
         3,
         100,
         {0xFF, 0xF8, 0x6A, 0x18, 0x03, 0x63},
         "a shorter last block: size in 8 bits"},
        {{44100, 1, 4096}, 0, 4096, {0xFF, 0xF8, 0xC9, 0x08, 0x00}, "44.1 kHz mono, block 4096 (code 12)"},
        {{96000, 8, 200}, 1, 200, {0xFF, 0xF8, 0x6B, 0x78, 0x01, 0xC7}, "96 kHz, 8 channels, block 200"},
        {{22000, 2, 1000},
         0,
         1000,
         {0xFF, 0xF8, 0x7C, 0x18, 0x00, 0x03, 0xE7, 0x16},
         "rate in kHz, size in 16 bits"},
        {{11025, 2, 16}, 0, 16, {0xFF, 0xF8, 0x6D, 0x18, 0x00, 0x0F, 0x2B, 0x11}, "rate in Hz"},
        {{100010, 2, 192},
         0,
         192,
         {0xFF, 0xF8, 0x1E, 0x18, 0x00, 0x27, 0x11},
         "rate in tens of Hz, block 192"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(flac_verbatim_format_valid(c.format));
        const std::vector<int16_t> pcm(size_t{c.frames} * c.format.channels, 0);
        std::vector<uint8_t> frame;
        flac_verbatim_frame(c.format, c.frame_number, pcm.data(), c.frames, frame);
        const size_t header = c.header.size();
        // The frame is the header, its CRC-8, then one subframe per channel (one header byte plus
        // two bytes a sample), then the CRC-16. For example, 1152 stereo frames after a 5-byte
        // header give 5 + 1 + 2 * 2305 + 2 = 4618 bytes.
        ASSERT_EQ(frame.size(), header + 1 + c.format.channels * (1 + 2 * size_t{c.frames}) + 2);
        EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + static_cast<ptrdiff_t>(header)),
                  c.header);
        // The CRC-8 covers the header from the sync code on, so it is recomputed over the expected
        // bytes rather than spelled out.
        EXPECT_EQ(frame[header], flac_crc8(c.header.data(), header));
    }
}

TEST(FlacVerbatim, VerbatimSubframesHoldTheSamplesBigEndianPerChannel) {
    const FlacVerbatimFormat format{48000, 2, 16};
    const int16_t pcm[] = {0x0102, -2, 0x7FFF, -32768, 0, 0x1234};
    std::vector<uint8_t> frame;
    flac_verbatim_frame(format, 0, pcm, 3, frame);
    // Three frames in a stream of 16-frame blocks: size code 6 with 3 - 1 in the byte after the
    // frame number.
    const std::vector<uint8_t> header = {0xFF, 0xF8, 0x6A, 0x18, 0x00, 0x02};
    std::vector<uint8_t> expected = header;
    expected.push_back(flac_crc8(header.data(), header.size()));
    // Left: 0x0102, 0x7FFF, 0; right: -2, -32768, 0x1234.
    for (uint8_t b : {0x02, 0x01, 0x02, 0x7F, 0xFF, 0x00, 0x00, 0x02, 0xFF, 0xFE, 0x80, 0x00, 0x12, 0x34})
        expected.push_back(b);
    // The CRC-16 covers everything before it, the header and its CRC-8 included, and is appended
    // most significant byte first.
    const uint16_t crc = flac_crc16(expected.data(), expected.size());
    expected.push_back(static_cast<uint8_t>(crc >> 8));
    expected.push_back(static_cast<uint8_t>(crc));
    EXPECT_EQ(frame, expected);
}

TEST(FlacVerbatim, StreamInfoDescribesTheStream) {
    const std::vector<uint8_t> block = flac_verbatim_streaminfo({48000, 2, 1152}, 0x123456789ull);
    // 48000 is 0x0BB80 in 20 bits. Then come 001 for two channels and 01111 for 16 bits. Then the
    // top nibble of the 36-bit total (1) shares a byte with the last four bits: 0x0B 0xB8 0x02
    // 0xF1.
    const std::vector<uint8_t> expected = {
        0x80, 0x00, 0x00, 0x22,             // the last block, STREAMINFO, 34 bytes
        0x04, 0x80, 0x04, 0x80,             // block sizes 1152
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // frame sizes unknown
        0x0B, 0xB8, 0x02,             // 48000 Hz (20 bits), 2 channels - 1 (3 bits), 16 bits - 1 (5 bits)...
        0xF1, 0x23, 0x45, 0x67, 0x89, // ...then 36 bits of total frames
        0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; // no MD5
    EXPECT_EQ(block, expected);
}

// Mono 48 kHz in blocks of 480 frames (10 ms); sample k of a piece holds its frame's index on the
// piece's own count, so each block's first sample shows where it began.
TEST(FlacVerbatim, BlockStreamTimesEachBlockByItsFirstFrame) {
    struct Piece {
        uint32_t frames;
        int64_t time;
        int16_t first_value;
    };
    struct Block {
        int64_t time, duration;
        int16_t first_value;
    };
    struct Case {
        std::vector<Piece> pieces;
        std::vector<Block> blocks; // after the drain
        const char* why;
    };
    // Durations are 480 frames at 48 kHz, 100000 (10 ms); 240 frames give 50000. In the third
    // case, block 1 starts 480 frames into the first piece, at 100000, and keeps that time
    // although the piece that completes it says 300000. The 960-frame piece then yields two whole
    // blocks at 400000 and 500000.
    const Case cases[] = {
        {{{480, 0, 0}}, {{0, 100000, 0}}, "one piece, one block"},
        {{{240, 0, 0}, {240, 50000, 240}, {240, 100000, 480}},
         {{0, 100000, 0}, {100000, 50000, 480}},
         "half blocks: the drain gives the shorter last one"},
        {{{720, 0, 0}, {240, 300000, 720}, {960, 400000, 960}},
         {{0, 100000, 0}, {100000, 100000, 480}, {400000, 100000, 960}, {500000, 100000, 1440}},
         "a block began inside a piece keeps that frame's time across a gap in the input"},
        {{{480, 0, 0}, {480, 200000, 480}},
         {{0, 100000, 0}, {200000, 100000, 480}},
         "a gap between blocks stays"},
        {{}, {}, "nothing in, nothing out"},
    };
    const FlacVerbatimFormat format{48000, 1, 480};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Only the format is given, so the stream starts with nothing pending and frame number 0.
        FlacBlockStream stream{format};
        std::vector<FlacEncodedBlock> out;
        for (const Piece& p : c.pieces) {
            // Mono, so one sample per frame; the values count up from the piece's first_value.
            std::vector<int16_t> pcm(p.frames);
            for (uint32_t k = 0; k < p.frames; ++k)
                pcm[k] = static_cast<int16_t>(p.first_value + k);
            flac_stream_push(stream, pcm.data(), p.frames, p.time, out);
        }
        flac_stream_drain(stream, out);
        ASSERT_EQ(out.size(), c.blocks.size());
        for (size_t i = 0; i < out.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(out[i].time, c.blocks[i].time);
            EXPECT_EQ(out[i].duration, c.blocks[i].duration);
            // FF F8 xA 08, the frame number, the size in 8 bits (up to 256 frames) or 16, CRC-8.
            const size_t header_bytes = out[i].duration * 48000 / 10000000 <= 256 ? 7 : 8;
            ASSERT_GT(out[i].frame.size(), header_bytes + 3);
            // With fewer than 128 blocks, each frame number is a single byte, right after the four
            // fixed header bytes.
            EXPECT_EQ(out[i].frame[4], i) << "frame numbers count the blocks";
            // The first sample follows the subframe header byte, big-endian.
            const auto first =
                static_cast<int16_t>(out[i].frame[header_bytes + 1] << 8 | out[i].frame[header_bytes + 2]);
            EXPECT_EQ(first, c.blocks[i].first_value);
        }
    }
}
