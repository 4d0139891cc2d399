#include "encode/encoder_rules.h"

#include <algorithm>
#include <bit>

#include "base/mul_div.h"

OutputSize fit_output_size(uint32_t width, uint32_t height, uint32_t max_width, uint32_t max_height) {
    if (max_width != 0 && (max_height == 0 || height * max_width < width * max_height)) {
        if (max_width < width) {
            height = height * max_width / width;
            width = max_width;
        }
    } else if (max_width != 0) {
        if (max_height < height) {
            width = width * max_height / height;
            height = max_height;
        }
    } else if (max_height != 0 && max_height < height) {
        width = width * max_height / height;
        height = max_height;
    }
    return {round_up_to_even(width), round_up_to_even(height)};
}

uint32_t round_up_to_even(uint32_t x) {
    return (x + 1) & ~1u;
}

StreamChoice choose_stream(uint32_t codec, uint32_t profile, uint32_t fragmented_output) {
    StreamChoice c{};
    c.container = ContainerKind::mpeg4;
    c.own_writer = fragmented_output != 0;
    if (codec == 1 || codec == 2) {
        // H265 and AV1: Main 1, Main10 2 (P010 input); the platform's sink writes them plain.
        c.output = codec == 1 ? VideoOutputFormat::hevc : VideoOutputFormat::av1;
        c.p010 = profile == 3;
        c.profile = c.p010 ? 2 : 1;
        return c;
    }
    c.output = VideoOutputFormat::h264;
    c.profile = profile == 0 ? 66 : profile == 1 ? 77 : 100;
    c.p010 = false;
    if (fragmented_output != 0) c.container = ContainerKind::fragmented_mpeg4;
    return c;
}

const char* container_path_name(ContainerPath path) {
    switch (path) {
    case ContainerPath::own: return "own";
    case ContainerPath::platform_fallback: return "platform fallback";
    default: return "platform";
    }
}

ColourDescription choose_colour_description(uint32_t output_width, uint32_t output_height, uint32_t codec) {
    const bool bt709 = output_width >= 1280 || output_height >= 577 || codec == 1 || codec == 2;
    // Both BT.709 and BT.601 (SMPTE 170M) use the same transfer curve, MFVideoTransFunc_709.
    return bt709 ? ColourDescription{true, 2, 1, 5} : ColourDescription{false, 5, 2, 5};
}

uint32_t gop_size(uint32_t framerate_num, uint32_t framerate_den) {
    if (framerate_den == 0) return 1;
    return static_cast<uint32_t>((4ull * framerate_num - 1) / framerate_den + 1);
}

int64_t frame_ticks(int64_t ticks_per_second, uint32_t framerate_num, uint32_t framerate_den) {
    if (ticks_per_second <= 0 || framerate_num == 0) return 1;
    const uint64_t product = static_cast<uint64_t>(ticks_per_second) * framerate_den;
    const uint64_t ticks = (product + framerate_num - 1) / framerate_num;
    return std::max<int64_t>(1, static_cast<int64_t>(ticks));
}

int64_t ticks_to_hns(int64_t ticks, int64_t ticks_per_second) {
    return mul_div_i64(ticks, 10000000, ticks_per_second);
}

VideoStamp stamp_video(int64_t t, int64_t time_base, bool have_video, int64_t last_video_time,
                       int64_t ticks_per_second, uint32_t framerate_num, uint32_t framerate_den) {
    // Only a frame after a gap of a second or more (the gap the stream ticks mark as a discontinuity) is
    // drawn in to four frame lengths after the previous one. A shorter wait keeps the frame's own time:
    // on a still screen the filler ticks move the last video time on only every 100 ms, so at 60 fps a
    // frame arriving just before the next tick would otherwise be stamped up to two frames early.
    if (have_video && t - last_video_time >= ticks_per_second) {
        const int64_t limit =
            last_video_time + 4 * frame_ticks(ticks_per_second, framerate_num, framerate_den);
        t = std::min(t, limit);
    }
    VideoStamp s{};
    s.time = t;
    s.sample_time = ticks_to_hns(t - time_base, ticks_per_second);
    s.duration = framerate_num == 0 ? 0 : mul_div_i64(framerate_den, 10000000, framerate_num);
    return s;
}

StreamTickPlan plan_stream_tick(int64_t t, bool have_video, int64_t last_video_time, int64_t ticks_per_second,
                                uint32_t framerate_num, uint32_t framerate_den) {
    StreamTickPlan p{};
    p.last_video_time = last_video_time;
    // Without a written frame there is no position to move on from.
    if (!have_video || ticks_per_second <= 0) return p;
    const int64_t ft = frame_ticks(ticks_per_second, framerate_num, framerate_den);
    const int64_t f = std::min(t, p.last_video_time + 16 * ft);
    if (f - p.last_video_time >= ft) {
        p.duplicate = true;
        p.duplicate_time = f;
        p.last_video_time = f;
    }
    const int64_t gap = t - p.last_video_time;
    if (gap < ticks_per_second) return p;
    p.last_video_time += std::min(gap, 4 * ft);
    p.gap = true;
    p.gap_time = p.last_video_time;
    return p;
}

AudioStamp stamp_audio(int64_t t, int64_t time_base, int64_t ticks_per_second, uint32_t frame_count,
                       uint32_t sample_rate, int64_t next_audio_time) {
    AudioStamp s{};
    s.duration = sample_rate == 0 ? 0 : static_cast<int64_t>(frame_count) * 10000000 / sample_rate;
    s.time = std::max(ticks_to_hns(t - time_base, ticks_per_second), next_audio_time);
    s.next_audio_time = s.time + s.duration;
    return s;
}

uint32_t aac_bytes_per_second(uint32_t audio_bitrate_kbps) {
    return audio_bitrate_kbps * 1000 / 8;
}

int32_t lowest_free_slot(uint64_t mask) {
    return mask == 0 ? -1 : std::countr_zero(mask);
}
