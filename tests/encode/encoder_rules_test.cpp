// The encoder's stream description and time-line rules, with the figures the recorder is built to.
#include <gtest/gtest.h>

#include "encode/encoder_message.h"
#include "encode/encoder_rules.h"

namespace {

TEST(FitOutputSize, KeepsAspectAndRoundsUpToEven) {
    struct Case {
        uint32_t w, h, max_w, max_h, want_w, want_h;
        const char* why;
    };
    const Case cases[] = {
        {1919, 1079, 0, 0, 1920, 1080, "no limits: rounded up to even"},
        {2560, 1440, 1280, 0, 1280, 720, "width limit only"},
        {2560, 1440, 1280, 600, 1066, 600, "height limit wins"},
        {2560, 1440, 0, 720, 1280, 720, "height limit only"},
        {1280, 720, 1920, 1080, 1280, 720, "smaller than both limits: unchanged"},
        {1000, 3000, 1280, 720, 240, 720, "tall picture: the height limit decides"},
        {1281, 721, 0, 0, 1282, 722, "odd sizes"},
    };
    for (const Case& c : cases) {
        const OutputSize s = fit_output_size(c.w, c.h, c.max_w, c.max_h);
        EXPECT_EQ(s.width, c.want_w) << c.why;
        EXPECT_EQ(s.height, c.want_h) << c.why;
    }
}

TEST(StreamChoice, CodecProfileAndContainer) {
    struct Case {
        uint32_t codec, profile, fragmented;
        VideoOutputFormat output;
        uint32_t mf_profile;
        bool p010;
        bool own_writer;
        ContainerKind container; // the platform's sink, when our writer is off or cannot be set up
        const char* why;
    };
    const Case cases[] = {
        {0, 0, 0, VideoOutputFormat::h264, 66, false, false, ContainerKind::mpeg4, "H264 Base"},
        {0, 1, 1, VideoOutputFormat::h264, 77, false, true, ContainerKind::fragmented_mpeg4,
         "H264 Main, crash-safe"},
        {0, 2, 1, VideoOutputFormat::h264, 100, false, true, ContainerKind::fragmented_mpeg4, "H264 High"},
        {1, 1, 1, VideoOutputFormat::hevc, 1, false, true, ContainerKind::mpeg4,
         "H265 crash-safe through our writer; the platform's sink writes it plain"},
        {1, 3, 0, VideoOutputFormat::hevc, 2, true, false, ContainerKind::mpeg4, "H265 Main10 takes P010"},
        {2, 1, 1, VideoOutputFormat::av1, 1, false, true, ContainerKind::mpeg4, "AV1 Main, crash-safe"},
        {2, 3, 0, VideoOutputFormat::av1, 2, true, false, ContainerKind::mpeg4, "AV1 Main10"},
    };
    for (const Case& c : cases) {
        const StreamChoice s = choose_stream(c.codec, c.profile, c.fragmented);
        EXPECT_EQ(s.output, c.output) << c.why;
        EXPECT_EQ(s.profile, c.mf_profile) << c.why;
        EXPECT_EQ(s.p010, c.p010) << c.why;
        EXPECT_EQ(s.own_writer, c.own_writer) << c.why;
        EXPECT_EQ(s.container, c.container) << c.why;
    }
}

TEST(ColourDescription, Bt601BelowHdAndBt709AboveWithTheBt709Curve) {
    struct Case {
        uint32_t w, h, codec;
        bool bt709;
        uint32_t primaries, matrix;
        const char* why;
    };
    const Case cases[] = {
        {854, 480, 0, false, 5, 2, "854x480 H264: BT.601"},
        {1278, 576, 0, false, 5, 2, "just below both thresholds"},
        {1280, 720, 0, true, 2, 1, "1280 wide"},
        {1024, 578, 0, true, 2, 1, "577 or more high"},
        {854, 480, 1, true, 2, 1, "H265 always BT.709"},
        {640, 360, 2, true, 2, 1, "AV1 always BT.709"},
    };
    for (const Case& c : cases) {
        const ColourDescription d = choose_colour_description(c.w, c.h, c.codec);
        EXPECT_EQ(d.bt709, c.bt709) << c.why;
        EXPECT_EQ(d.primaries, c.primaries) << c.why;
        EXPECT_EQ(d.yuv_matrix, c.matrix) << c.why;
        EXPECT_EQ(d.transfer_function, 5u) << c.why << ": MFVideoTransFunc_709, never the gamma 1.8 tag 2";
    }
}

TEST(EncoderNumbers, GopFrameLengthAndAacRate) {
    EXPECT_EQ(gop_size(60, 1), 240u);
    EXPECT_EQ(gop_size(30000, 1001), 120u);
    EXPECT_EQ(gop_size(25, 1), 100u);
    EXPECT_EQ(frame_ticks(10000000, 60, 1), 166667);
    EXPECT_EQ(frame_ticks(10000000, 30, 1), 333334);
    EXPECT_EQ(frame_ticks(10000000, 30000, 1001), 333667);
    EXPECT_EQ(frame_ticks(3, 60, 1), 1) << "never below one tick";
    EXPECT_EQ(aac_bytes_per_second(160), 20000u);
    EXPECT_EQ(lowest_free_slot(0), -1);
    EXPECT_EQ(lowest_free_slot(0xFF), 0);
    EXPECT_EQ(lowest_free_slot(0xF0), 4);
}

TEST(VideoStamp, FourFrameLengthClampAfterAGap) {
    const int64_t tps = 10000000, base = 50000000;
    // First frame: no clamp, time 0 in the file, one frame of 1/60 s.
    VideoStamp first = stamp_video(base, base, false, INT64_MIN, tps, 60, 1);
    EXPECT_EQ(first.time, base);
    EXPECT_EQ(first.sample_time, 0);
    EXPECT_EQ(first.duration, 166666);
    // Two seconds later: stamped four frame lengths (666 668 ticks) after the previous one.
    VideoStamp late = stamp_video(base + 2 * tps, base, true, base, tps, 60, 1);
    EXPECT_EQ(late.time, base + 666668);
    EXPECT_EQ(late.sample_time, 666668);
    // A frame within four lengths keeps its own time.
    VideoStamp near = stamp_video(base + 200000, base, true, base, tps, 60, 1);
    EXPECT_EQ(near.time, base + 200000);
    // On a still screen the last video time moves on with the filler ticks every 100 ms: a frame 99 ms
    // after the last one (six frame lengths at 60 fps) keeps its own time, and so does one at 0.999 s;
    // the clamp starts at one second.
    EXPECT_EQ(stamp_video(base + 990000, base, true, base, tps, 60, 1).time, base + 990000);
    EXPECT_EQ(stamp_video(base + 9990000, base, true, base, tps, 60, 1).time, base + 9990000);
    EXPECT_EQ(stamp_video(base + tps, base, true, base, tps, 60, 1).time, base + 666668);
    // A counter of 1 000 000 ticks per second: the sample time is converted to 100 ns.
    VideoStamp us = stamp_video(1000 + 500000, 1000, false, INT64_MIN, 1000000, 30, 1);
    EXPECT_EQ(us.sample_time, 5000000);
    EXPECT_EQ(us.duration, 333333);
}

TEST(StreamTick, DuplicateTicksAndGapTicks) {
    const int64_t tps = 10000000, last = 80000000;
    // 30/1, 0.1 s after the last video time: one tick at the message time.
    StreamTickPlan a = plan_stream_tick(last + 1000000, true, last, tps, 30, 1);
    EXPECT_TRUE(a.duplicate);
    EXPECT_EQ(a.duplicate_time, last + 1000000);
    EXPECT_FALSE(a.gap);
    EXPECT_EQ(a.last_video_time, last + 1000000);
    // 60/1, 2 s after: a tick 16 frame lengths later (0.267 s), then, more than a second still
    // missing, another 4 frame lengths after that.
    StreamTickPlan b = plan_stream_tick(last + 2 * tps, true, last, tps, 60, 1);
    EXPECT_TRUE(b.duplicate);
    EXPECT_EQ(b.duplicate_time, last + 2666672);
    EXPECT_TRUE(b.gap);
    EXPECT_EQ(b.gap_time, last + 2666672 + 666668);
    EXPECT_EQ(b.last_video_time, b.gap_time);
    // Less than a frame length after the last frame: nothing.
    StreamTickPlan c = plan_stream_tick(last + 100000, true, last, tps, 60, 1);
    EXPECT_FALSE(c.duplicate);
    EXPECT_FALSE(c.gap);
    EXPECT_EQ(c.last_video_time, last);
    // No frame written yet (a failed first write): no position to move on from, nothing is sent.
    StreamTickPlan d = plan_stream_tick(last, false, INT64_MIN, tps, 60, 1);
    EXPECT_FALSE(d.duplicate);
    EXPECT_FALSE(d.gap);
}

TEST(AudioStamp, OverlappingBlocksAreWrittenBackToBack) {
    const int64_t tps = 10000000, base = 1000;
    // 480 frames at 48 kHz last 10 ms = 100 000 x 100 ns.
    AudioStamp first = stamp_audio(base, base, tps, 480, 48000, 0);
    EXPECT_EQ(first.time, 0);
    EXPECT_EQ(first.duration, 100000);
    EXPECT_EQ(first.next_audio_time, 100000);
    // The second block claims to start 5 ms in: it starts where the first ended.
    AudioStamp second = stamp_audio(base + 50000, base, tps, 480, 48000, first.next_audio_time);
    EXPECT_EQ(second.time, 100000);
    EXPECT_EQ(second.next_audio_time, 200000);
    // A block after a gap keeps its own later time.
    AudioStamp third = stamp_audio(base + 5000000, base, tps, 480, 48000, second.next_audio_time);
    EXPECT_EQ(third.time, 5000000);
}

struct Ring {
    EncoderMessage slots[encoder_queue_capacity];
    int32_t head, tail, count;
};

TEST(MessageRing, HoldsOneHundredTwentyEightInOrderAndWrapsAround) {
    Ring ring{};
    for (uint32_t i = 0; i < 128; ++i)
        ASSERT_TRUE(queue_push(ring, EncoderMessage{1, i, i, 0, nullptr, 0}));
    EXPECT_FALSE(queue_push(ring, EncoderMessage{1, 128, 128, 0, nullptr, 0})) << "the 129th is refused";
    EncoderMessage m{};
    for (uint32_t i = 0; i < 100; ++i) {
        ASSERT_TRUE(queue_take(ring, m));
        EXPECT_EQ(m.sample_index, i);
    }
    for (uint32_t i = 128; i < 228; ++i)
        ASSERT_TRUE(queue_push(ring, EncoderMessage{1, i, i, 0, nullptr, 0}));
    for (uint32_t i = 100; i < 228; ++i) {
        ASSERT_TRUE(queue_take(ring, m));
        EXPECT_EQ(m.sample_index, i);
    }
    EXPECT_FALSE(queue_take(ring, m));
    EXPECT_EQ(ring.count, 0);
}

} // namespace
