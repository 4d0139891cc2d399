// What the media sink makes of an encoder's types and samples before they reach our MP4 writer. The
// H.264 parameter sets are x264's (the first bytes of tests/data/sink_video.h264), the AV1 sequence
// header libaom's; expected bytes are written out from the layouts, not computed by the code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <initializer_list>

#include "encode/mp4_sample_prep.h"
#include "container/test_bytes.h"

namespace {

Bytes start4(const Bytes& nal) {
    return cat({{0, 0, 0, 1}, nal});
}
Bytes length_prefixed(const Bytes& nal) {
    const size_t n = nal.size();
    return cat({{uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)}, nal});
}

// x264 Constrained Baseline, 64x48.
const Bytes sps = {0x67, 0x42, 0xd0, 0x0b, 0xda, 0x11, 0xec, 0x04, 0x40, 0x00, 0x00,
                   0x03, 0x00, 0x40, 0x00, 0x00, 0x0f, 0x03, 0xc4, 0x89, 0xa8};
const Bytes pps = {0x68, 0xce, 0x3c, 0x80};
const Bytes idr = {0x65, 0x88, 0x84, 0x00, 0x33};
const Bytes p_slice = {0x41, 0x9a, 0x21, 0x6c};
const Bytes aud = {0x09, 0xf0};

// libaom, 160x96 8-bit 4:2:0 (with its OBU header and size), and a shown key frame.
const Bytes av1_sequence = {0x0a, 0x0a, 0x00, 0x00, 0x00, 0x03, 0xb4, 0xfd, 0xf3, 0x6b, 0xe4, 0x01};
const Bytes av1_key_frame = {0x32, 0x03, 0x10, 0xab, 0xcd};
const Bytes av1_delimiter = {0x12, 0x00};

StreamTypeFacts video_facts(ContainerCodec codec, Bytes sequence_header = {}) {
    StreamTypeFacts f{};
    f.codec = codec;
    f.width = 1280; // what the encoder was asked for; the parameter sets tell the truth
    f.height = 720;
    f.primaries = 2; // MFVideoPrimaries_BT709
    f.transfer = 5;  // MFVideoTransFunc_709
    f.matrix = 1;    // MFVideoTransferMatrix_BT709
    f.nominal_range = 2;
    f.sequence_header = std::move(sequence_header);
    return f;
}

StreamTypeFacts audio_facts(ContainerCodec codec, uint32_t payload_type = 0, Bytes user_data = {}) {
    StreamTypeFacts f{};
    f.codec = codec;
    f.sample_rate = 48000;
    f.channels = 2;
    f.bits_per_sample = 16;
    f.aac_payload_type = payload_type;
    f.user_data = std::move(user_data);
    return f;
}

PrepResult prepare(StreamPrep& prep, const Bytes& sample, PreparedSample& out, bool clean_point = false,
                   bool in_use = false) {
    return stream_prep_sample(prep, sample.data(), sample.size(), clean_point, in_use, out);
}

TEST(SamplePrep, H264ConfigurationFromTheTypesSequenceHeader) {
    StreamPrep prep{};
    ASSERT_TRUE(stream_prep_set_type(prep, video_facts(ContainerCodec::h264, cat({start4(sps), start4(pps)})),
                                     false));
    EXPECT_EQ(prep.source, ConfigSource::sequence_header);
    // avcC: version 1, profile / compatibility / level from the SPS, 4-byte lengths, one SPS, one PPS.
    const Bytes want = cat({{0x01, 0x42, 0xd0, 0x0b, 0xff, 0xe1, 0x00, uint8_t(sps.size())},
                            sps,
                            {0x01, 0x00, uint8_t(pps.size())},
                            pps});
    EXPECT_EQ(prep.config, want);
    EXPECT_EQ(prep.width, 64u) << "the picture size comes from the SPS, not the type";
    EXPECT_EQ(prep.height, 48u);
    const ContainerTrackInfo info = stream_prep_track_info(prep, "Video");
    EXPECT_EQ(info.config, want);
    EXPECT_TRUE(info.colour.present);
    EXPECT_EQ(info.colour.primaries, 1u) << "BT.709 as its H.273 code";
    EXPECT_EQ(info.colour.transfer, 1u);
    EXPECT_EQ(info.colour.matrix, 1u);
    EXPECT_FALSE(info.colour.full_range);

    struct Case {
        const char* what;
        Bytes sample;
        bool clean_point;
        PrepResult result;
        Bytes bytes;
        bool sync, disagrees;
    };
    const Case cases[] = {
        {"a key frame: the delimiter dropped, the slice length-prefixed", cat({start4(aud), start4(idr)}),
         true, PrepResult::write, length_prefixed(idr), true, false},
        {"a P frame", start4(p_slice), false, PrepResult::write, length_prefixed(p_slice), false, false},
        {"a key frame the encoder did not flag", start4(idr), false, PrepResult::write, length_prefixed(idr),
         true, true},
        {"parameter sets alone",
         cat({start4(sps), start4(pps)}),
         false,
         PrepResult::header_only,
         {},
         false,
         false},
        {"no start code", {0x12, 0x34, 0x56}, false, PrepResult::malformed, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PreparedSample out;
        EXPECT_EQ(prepare(prep, c.sample, out, c.clean_point), c.result);
        if (c.result != PrepResult::write) continue;
        EXPECT_EQ(out.bytes, c.bytes);
        EXPECT_EQ(out.sync, c.sync);
        EXPECT_EQ(out.sync_disagrees, c.disagrees);
        EXPECT_FALSE(out.config_changed);
    }
}

// The type carries no sequence header (it may come later, or never): frames before the first key frame
// with its parameter sets are dropped; that key frame brings the configuration and is written.
TEST(SamplePrep, H264ConfigurationFromTheFirstKeyFrame) {
    StreamPrep prep{};
    EXPECT_FALSE(stream_prep_set_type(prep, video_facts(ContainerCodec::h264), false));
    EXPECT_TRUE(prep.config.empty());
    EXPECT_EQ(stream_prep_track_info(prep, "Video").width, 1280u) << "the type's size until the SPS tells";
    PreparedSample out;
    EXPECT_EQ(prepare(prep, start4(p_slice), out), PrepResult::no_config);
    EXPECT_EQ(prepare(prep, cat({start4(sps), start4(pps), start4(idr)}), out, true), PrepResult::write);
    EXPECT_TRUE(out.config_changed);
    EXPECT_EQ(prep.source, ConfigSource::first_samples);
    EXPECT_EQ(out.bytes, length_prefixed(idr)) << "the parameter sets go to the record, not the sample";
    EXPECT_EQ(prep.width, 64u);

    // Once samples are in the file the configuration stays, whatever a later type or key frame says.
    const Bytes before = prep.config;
    const Bytes other_sps = {0x67, 0x42, 0xd0, 0x0c, 0xda, 0x11, 0xec, 0x04, 0x40, 0x00, 0x00,
                             0x03, 0x00, 0x40, 0x00, 0x00, 0x0f, 0x03, 0xc4, 0x89, 0xa8};
    EXPECT_EQ(prepare(prep, cat({start4(other_sps), start4(idr)}), out, true, true), PrepResult::write);
    EXPECT_FALSE(out.config_changed);
    EXPECT_FALSE(stream_prep_set_type(
        prep, video_facts(ContainerCodec::h264, cat({start4(other_sps), start4(pps)})), true));
    EXPECT_EQ(prep.config, before);
}

// AV1's sequence header on the type: an av1C record (used as it is, or rebuilt from its OBU) or the
// OBUs themselves; or, without one, from the first key frame's temporal unit.
TEST(SamplePrep, Av1ConfigurationInEveryForm) {
    const Bytes record = cat({{0x81, 0x00, 0x0c, 0x00}, av1_sequence});
    struct Case {
        const char* what;
        Bytes header;
        ConfigSource source;
        Bytes want;
    };
    const Case cases[] = {
        {"an av1C record with its sequence header", record, ConfigSource::av1c_record, record},
        {"an av1C record without OBUs",
         {0x81, 0x00, 0x0c, 0x00},
         ConfigSource::av1c_record,
         {0x81, 0x00, 0x0c, 0x00}},
        {"the sequence header OBU", av1_sequence, ConfigSource::sequence_header, record},
        {"a temporal unit holding it", cat({av1_delimiter, av1_sequence}), ConfigSource::sequence_header,
         record},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamPrep prep{};
        EXPECT_TRUE(stream_prep_set_type(prep, video_facts(ContainerCodec::av1, c.header), false));
        EXPECT_EQ(prep.source, c.source);
        EXPECT_EQ(prep.config, c.want);
    }

    StreamPrep prep{};
    EXPECT_FALSE(stream_prep_set_type(prep, video_facts(ContainerCodec::av1), false));
    PreparedSample out;
    EXPECT_EQ(prepare(prep, cat({av1_delimiter, av1_key_frame}), out), PrepResult::no_config)
        << "a key frame without a sequence header tells nothing";
    EXPECT_EQ(prepare(prep, cat({av1_delimiter, av1_sequence, av1_key_frame}), out, true), PrepResult::write);
    EXPECT_TRUE(out.config_changed);
    EXPECT_EQ(prep.source, ConfigSource::first_samples);
    EXPECT_EQ(prep.config, record);
    EXPECT_EQ(out.bytes, cat({av1_sequence, av1_key_frame})) << "the delimiter dropped";
    EXPECT_TRUE(out.sync);
    EXPECT_EQ(prep.width, 160u);
    EXPECT_EQ(prep.height, 96u);
}

// An ADTS header as the AAC encoder writes it for 48 kHz stereo LC, for a frame of `payload` bytes.
Bytes adts(const Bytes& payload, bool crc) {
    const size_t header = crc ? 9 : 7;
    const size_t length = header + payload.size();
    Bytes h = {0xff,
               uint8_t(crc ? 0xf0 : 0xf1),
               0x4c,
               uint8_t(0x80 | (length >> 11)),
               uint8_t(length >> 3),
               uint8_t((length & 7) << 5 | 0x1f),
               0xfc};
    if (crc) h.insert(h.end(), {0x12, 0x34});
    return cat({h, payload});
}

TEST(SamplePrep, AacFramesRawOrWithAnAdtsHeader) {
    const Bytes frame = {0x21, 0x10, 0x05, 0x00, 0xa0, 0x19};
    const Bytes whole = adts(frame, false);
    struct Case {
        const char* what;
        uint32_t payload_type;
        Bytes sample;
        PrepResult result;
    };
    const Case cases[] = {
        {"raw (payload type 0)", 0, frame, PrepResult::write},
        {"ADTS without CRC", 1, adts(frame, false), PrepResult::write},
        {"ADTS with CRC", 1, adts(frame, true), PrepResult::write},
        {"ADTS followed by more bytes than its frame", 1, cat({adts(frame, false), {0xee, 0xee}}),
         PrepResult::write},
        {"ADTS announced, raw given", 1, frame, PrepResult::malformed},
        {"a frame length past the sample's end", 1, Bytes(whole.begin(), whole.end() - 1),
         PrepResult::malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamPrep prep{};
        EXPECT_TRUE(stream_prep_set_type(prep, audio_facts(ContainerCodec::aac, c.payload_type), false));
        PreparedSample out;
        ASSERT_EQ(prepare(prep, c.sample, out), c.result);
        if (c.result != PrepResult::write) continue;
        EXPECT_EQ(out.bytes, frame);
        EXPECT_TRUE(out.sync);
    }
    // The shortest ADTS frame with a payload: a 7-byte header and one byte.
    StreamPrep prep{};
    EXPECT_TRUE(stream_prep_set_type(prep, audio_facts(ContainerCodec::aac, 1), false));
    PreparedSample out;
    ASSERT_EQ(prepare(prep, adts({0x21}, false), out), PrepResult::write);
    EXPECT_EQ(out.bytes, Bytes{0x21});
}

TEST(SamplePrep, AacConfigurationFromUserDataElseFromTheFormat) {
    StreamPrep prep{};
    EXPECT_TRUE(stream_prep_set_type(prep, audio_facts(ContainerCodec::aac), false));
    EXPECT_EQ(prep.source, ConfigSource::made_from_format);
    EXPECT_EQ(prep.config, (Bytes{0x11, 0x90})) << "AAC-LC, 48 kHz, stereo";
    // HEAACWAVEINFO's 12 bytes after WAVEFORMATEX, then the AudioSpecificConfig (44.1 kHz stereo).
    const Bytes user_data = {0x00, 0x00, 0x29, 0x00, 0x00, 0x00, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x10};
    EXPECT_TRUE(stream_prep_set_type(prep, audio_facts(ContainerCodec::aac, 0, user_data), false));
    EXPECT_EQ(prep.source, ConfigSource::user_data);
    EXPECT_EQ(prep.config, (Bytes{0x12, 0x10}));
    const ContainerTrackInfo info = stream_prep_track_info(prep, "Audio");
    EXPECT_EQ(info.sample_rate, 48000u);
    EXPECT_EQ(info.channels, 2u);
    EXPECT_EQ(info.bits_per_sample, 16u);
}

// STREAMINFO for 48 kHz stereo 16-bit with blocks of `block` samples, flagged as the last block; frame
// sizes, total and MD5 unknown.
Bytes streaminfo(uint16_t block) {
    const uint8_t fields[] = {0x80, 0x00, 0x00, 0x22, uint8_t(block >> 8), uint8_t(block),
                              uint8_t(block >> 8), uint8_t(block), 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                              // 48000 (20 bits), channels - 1 = 1 (3), bits - 1 = 15 (5), total 0 (36)
                              0x0b, 0xb8, 0x02, 0xf0, 0x00, 0x00, 0x00, 0x00};
    Bytes b(sizeof fields + 16, 0); // then the MD5, unknown
    std::copy(std::begin(fields), std::end(fields), b.begin());
    return b;
}

// A FLAC frame header: sync, block size code `code` (and its extra bytes), 48 kHz, stereo, 16-bit.
Bytes flac_frame(uint8_t code, Bytes extra = {}) {
    return cat({{0xff, 0xf8, uint8_t(code << 4 | 0x0a), 0x18, 0x00}, extra, {0x5a, 0x11, 0x22}});
}

TEST(SamplePrep, FlacConfigurationFromUserDataAHeaderSampleOrTheFirstFrame) {
    // Made from the format before any frame: the encoder's usual 4096; the first frame's 1152 replaces it.
    StreamPrep prep{};
    EXPECT_TRUE(stream_prep_set_type(prep, audio_facts(ContainerCodec::flac), false));
    EXPECT_EQ(prep.config, streaminfo(4096));
    PreparedSample out;
    EXPECT_EQ(prepare(prep, flac_frame(3), out), PrepResult::write);
    EXPECT_TRUE(out.config_changed);
    EXPECT_EQ(prep.config, streaminfo(1152));
    EXPECT_EQ(out.bytes, flac_frame(3)) << "a frame is stored as it is";
    EXPECT_EQ(prepare(prep, {0x12, 0x34, 0x56, 0x78, 0x9a}, out), PrepResult::malformed) << "no frame sync";

    // A sample holding the stream's header is its configuration, and nothing is written for it.
    StreamPrep header{};
    EXPECT_TRUE(stream_prep_set_type(header, audio_facts(ContainerCodec::flac), false));
    const Bytes blocks = streaminfo(2048);
    EXPECT_EQ(prepare(header, cat({{'f', 'L', 'a', 'C'}, blocks}), out), PrepResult::header_only);
    EXPECT_TRUE(out.config_changed);
    EXPECT_EQ(header.source, ConfigSource::header_sample);
    EXPECT_EQ(header.config, blocks);
    EXPECT_EQ(prepare(header, flac_frame(3), out), PrepResult::write);
    EXPECT_EQ(header.config, blocks) << "the stream's own header wins over the first frame";

    // MF_MT_USER_DATA in the three forms an encoder may use.
    const Bytes bare(blocks.begin() + 4, blocks.end());
    for (const Bytes& user_data : {cat({{'f', 'L', 'a', 'C'}, blocks}), blocks, bare}) {
        StreamPrep from_type{};
        EXPECT_TRUE(stream_prep_set_type(from_type, audio_facts(ContainerCodec::flac, 0, user_data), false));
        EXPECT_EQ(from_type.source, ConfigSource::user_data);
        EXPECT_EQ(from_type.config, blocks) << user_data.size();
    }
}

TEST(SamplePrep, FlacBlockSizeFromTheFrameHeader) {
    struct Case {
        Bytes frame;
        uint32_t block;
    };
    const Case cases[] = {
        {flac_frame(1), 192},
        {flac_frame(2), 576},
        {flac_frame(5), 4608},
        {flac_frame(8), 256},
        {flac_frame(12), 4096},
        {flac_frame(15), 32768},
        {flac_frame(6, {99}), 100},            // 8 bits after the frame number, minus one
        {flac_frame(7, {0x12, 0x33}), 0x1234}, // 16 bits
        {cat({{0xff, 0xf8, 0x7a, 0x18, 0xc4, 0x80, 0x00, 0x2f}}), 0x30}, // a two-byte frame number first
        {flac_frame(0), 0},                                              // reserved
        {cat({{0xff, 0xf8, 0x6a, 0x18, 0x80, 0x01, 0x00}}), 0},          // a continuation byte first
        {{0xff, 0xf8, 0x6a, 0x18, 0x00}, 0},                             // cut before the block size
        {{0xff, 0xfa, 0xca, 0x18, 0x00}, 0},                             // not a FLAC sync
        {{0xff, 0xf8, 0x19, 0x18}, 0},                                   // shorter than a frame header
        {{0xff, 0xf8, 0x7a, 0x18, 0x00, 0x12}, 0},                       // cut inside the 16 bits
        // A seven-byte frame number (lead byte 0xFE), then the block size; 0xFF leads no number.
        {{0xff, 0xf8, 0x6a, 0x18, 0xfe, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x3f}, 0x40},
        {{0xff, 0xf8, 0x6a, 0x18, 0xff, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x3f}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(flac_frame_block_size(c.frame.data(), c.frame.size()), c.block)
            << testing::PrintToString(c.frame);
}

TEST(SamplePrep, EmptyOrMissingSamplesAreMalformed) {
    StreamPrep prep{};
    stream_prep_set_type(prep, audio_facts(ContainerCodec::aac), false);
    PreparedSample out;
    EXPECT_EQ(stream_prep_sample(prep, nullptr, 0, false, false, out), PrepResult::malformed);
    EXPECT_EQ(sample_time_or_zero(-5), 0);
    EXPECT_EQ(sample_time_or_zero(7), 7);
}

} // namespace
