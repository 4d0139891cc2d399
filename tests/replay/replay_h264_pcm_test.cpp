// The stand-in H.264 encoder's NAL units: start codes where they belong and none emulated inside, on
// a picture whose samples are all zero (the worst case for emulation). That the stream decodes to
// the input is replay_codec_decode_test's (native, with ffmpeg).
#include <gtest/gtest.h>

#include <vector>

#include "replay/replay_h264_pcm.h"

namespace {

// The NAL unit types after each start code, whether a 00 00 00, 00 00 01 or 00 00 02 sequence other
// than a start code appears, and how many emulation prevention bytes (00 00 03) there are.
struct Scan {
    std::vector<int> types;
    bool emulated = false;
    size_t escapes = 0;
};

Scan scan(const std::vector<uint8_t>& s) {
    Scan result;
    size_t i = 0;
    while (i + 4 <= s.size()) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 0 && s[i + 3] == 1) {
            if (i + 4 < s.size()) result.types.push_back(s[i + 4] & 0x1F);
            i += 4;
            continue;
        }
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] <= 2) result.emulated = true;
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 3) ++result.escapes;
        ++i;
    }
    return result;
}

} // namespace

TEST(H264Pcm, NalUnitsAreDelimitedAndEscaped) {
    struct Case {
        uint32_t width, height, bit_depth;
        bool with_parameter_sets;
        std::vector<int> types;
    };
    const Case cases[] = {
        {16, 16, 8, true, {7, 8, 5}},
        {34, 18, 8, false, {5}},
        {64, 32, 10, true, {7, 8, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.bit_depth << "-bit");
        const H264PcmFormat format{c.width, c.height, c.bit_depth, true, 1, 1, 1};
        ASSERT_TRUE(h264_pcm_format_valid(format));
        const size_t pitch = c.width * (c.bit_depth == 8 ? 1 : 2);
        const std::vector<uint8_t> zeros(pitch * c.height * 3 / 2, 0);
        std::vector<uint8_t> stream;
        h264_pcm_access_unit(format, {zeros.data(), pitch, zeros.data() + pitch * c.height, pitch}, 0,
                             c.with_parameter_sets, stream);
        const Scan found = scan(stream);
        EXPECT_EQ(found.types, c.types);
        EXPECT_FALSE(found.emulated) << "a start code or 00 00 0x emulated inside a NAL unit";
        // The samples themselves at least (384 a macroblock), and as they are zero, one escape every two
        // bytes of them.
        const size_t sample_bytes = ((c.width + 15) / 16) * ((c.height + 15) / 16) * 384u * c.bit_depth / 8;
        EXPECT_GT(stream.size(), sample_bytes);
        EXPECT_GE(found.escapes, sample_bytes / 2 - 2);
    }
}

TEST(H264Pcm, FormatLimits) {
    struct Case {
        uint32_t width, height, bit_depth;
        bool valid;
    };
    const Case cases[] = {{2, 2, 8, true},        {1920, 1080, 8, true}, {3840, 2160, 10, true},
                          {0, 2, 8, false},       {3, 2, 8, false},      {2, 5, 8, false},
                          {16, 16, 9, false},     {16, 16, 12, false},   {16386, 16, 8, false},
                          {16384, 16384, 8, true}};
    for (const Case& c : cases)
        EXPECT_EQ(h264_pcm_format_valid({c.width, c.height, c.bit_depth, false, 0, 0, 0}), c.valid)
            << c.width << "x" << c.height << " " << c.bit_depth << "-bit";
}
