#pragma once
// The encoder's arithmetic that needs no Windows: the output size, the stream description chosen
// from the settings, the GOP length, the frame length, and how the worker places video samples,
// stream ticks and audio blocks on the file's time line. Portable: no Windows header.
#include <cstdint>

struct OutputSize {
    uint32_t width, height;
};

// Fits width x height into max_width x max_height (0 = no limit) keeping the aspect ratio, then
// rounds both up to even. Unsigned 32-bit arithmetic with truncating division. Also used by the
// pre-flight estimate.
OutputSize fit_output_size(uint32_t width, uint32_t height, uint32_t max_width, uint32_t max_height);

// x rounded up to even.
uint32_t round_up_to_even(uint32_t x);

enum class VideoOutputFormat { h264, hevc, av1 };
enum class ContainerKind { mpeg4, fragmented_mpeg4 };

// What the codec and profile settings ask of the writer and the encoder.
struct StreamChoice {
    VideoOutputFormat output;
    uint32_t profile; // MF_MT_MPEG2_PROFILE
    bool p010;        // encoder input P010 (10-bit), else NV12
    // FragmentedOutput on ("crash-safe output"): our MP4 writer, for every codec.
    bool own_writer;
    // The platform's MP4 sink: the file type it is asked for when our writer is off or cannot be set up
    // (fragmented for H.264 with FragmentedOutput on, else plain).
    ContainerKind container;
};
// codec: VideoCodec (0 H264, 1 H265, 2 AV1); profile: VideoProfile (0 Base, 1 Main, 2 High, 3 Main10).
StreamChoice choose_stream(uint32_t codec, uint32_t profile, uint32_t fragmented_output);

// Which writer a recording's file went through.
enum class ContainerPath : int32_t {
    platform,          // the platform's MP4 sink, as FragmentedOutput off asks
    own,               // our MP4 writer behind the sink writer
    platform_fallback, // FragmentedOutput on, but our writer could not be set up on this machine
};
// "platform", "own", "platform fallback".
const char* container_path_name(ContainerPath path);

// The colour description of the encoded video.
struct ColourDescription {
    bool bt709;
    uint32_t primaries;         // MF_MT_VIDEO_PRIMARIES: 2 BT.709, 5 SMPTE 170M
    uint32_t yuv_matrix;        // MF_MT_YUV_MATRIX: 1 BT.709, 2 BT.601
    uint32_t transfer_function; // MF_MT_TRANSFER_FUNCTION: 5 (the BT.709 curve, which BT.601 shares)
};
// BT.709 from 1280 wide or 577 high, and always for H265 and AV1; BT.601 below.
ColourDescription choose_colour_description(uint32_t output_width, uint32_t output_height, uint32_t codec);

// GOP length: four seconds of frames, rounded up.
uint32_t gop_size(uint32_t framerate_num, uint32_t framerate_den);

// Frame length in counter ticks: max(1, ceil(ticks_per_second * den / num)).
int64_t frame_ticks(int64_t ticks_per_second, uint32_t framerate_num, uint32_t framerate_den);

// x * 10 000 000 / ticks_per_second, truncated (counter ticks to 100 ns).
int64_t ticks_to_hns(int64_t ticks, int64_t ticks_per_second);

// Where the worker writes a video sample that arrived at recording-clock time t.
struct VideoStamp {
    // Recording-clock time after the four-frame-length clamp of a gap of 1 s or more (the new
    // last_video_time).
    int64_t time;
    int64_t sample_time; // 100 ns since time_base
    int64_t duration;    // 100 ns, one frame
};
VideoStamp stamp_video(int64_t t, int64_t time_base, bool have_video, int64_t last_video_time,
                       int64_t ticks_per_second, uint32_t framerate_num, uint32_t framerate_den);

// What a stream-tick message at time t makes the worker send.
struct StreamTickPlan {
    bool duplicate;          // a tick at duplicate_time (video_duplicate_frames + 1)
    int64_t duplicate_time;  // recording clock
    bool gap;                // a second tick at gap_time after a gap of a second or more
    int64_t gap_time;        // recording clock (video_stream_ticks + 1, and a discontinuity)
    int64_t last_video_time; // afterwards
};
StreamTickPlan plan_stream_tick(int64_t t, bool have_video, int64_t last_video_time, int64_t ticks_per_second,
                                uint32_t framerate_num, uint32_t framerate_den);

// Time and duration of an audio block of frame_count frames that starts at recording-clock time t;
// never before next_audio_time, so blocks never overlap and never go backwards.
struct AudioStamp {
    int64_t time;     // 100 ns
    int64_t duration; // 100 ns
    int64_t next_audio_time;
};
AudioStamp stamp_audio(int64_t t, int64_t time_base, int64_t ticks_per_second, uint32_t frame_count,
                       uint32_t sample_rate, int64_t next_audio_time);

// AAC's MF_MT_AUDIO_AVG_BYTES_PER_SECOND for AudioBitrate kbit/s.
uint32_t aac_bytes_per_second(uint32_t audio_bitrate_kbps);

// Index of the lowest set bit of a pool mask, or -1 for 0.
int32_t lowest_free_slot(uint64_t mask);
