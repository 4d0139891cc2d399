// The replay's fast conversions (plain and improved) give the CPU reference's planes to the bit, for
// both formats and matrices, on pictures whose every pixel differs (edges included); its fast scaling gives the
// reference's bytes but where linear light is rounded back to 8 bits on a half step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "encode/convert_reference.h"
#include "replay/replay_convert.h"
#include "replay/replay_resize.h"

TEST(ReplayConvert, SameBytesAsTheReference) {
    struct Case {
        uint32_t width, height;
        bool p010, bt601, improved;
    };
    const Case cases[] = {
        {2, 2, false, false, false},  {64, 36, false, false, false}, {64, 36, true, false, false},
        {64, 36, false, true, false}, {30, 18, true, true, false},   {320, 180, false, false, false},
        {2, 2, false, false, true},   {64, 36, false, false, true},  {64, 36, true, false, true},
        {30, 18, true, true, true},   {320, 180, false, true, true}};
    std::mt19937 random(14);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << (c.p010 ? " p010" : " nv12")
                     << (c.bt601 ? " bt601" : " bt709") << (c.improved ? " improved" : ""));
        std::vector<uint8_t> bgra(size_t{c.width} * c.height * 4);
        for (uint8_t& byte : bgra)
            byte = static_cast<uint8_t>(random());
        const std::vector<uint8_t> expected = reference_convert(
            bgra, c.width, c.height, {c.width, c.height, c.p010, c.bt601, false, c.improved});
        std::vector<uint8_t> planes;
        (c.improved ? replay_convert_improved : replay_convert_plain)(bgra.data(), c.width, c.height, c.p010,
                                                                      c.bt601, planes);
        ASSERT_EQ(planes.size(), expected.size());
        EXPECT_TRUE(planes == expected);
    }
}

TEST(ReplayConvert, KnownColours) {
    // Limited range: black 16/128/128, white 235/128/128, BT.709 red 63/102/240.
    const uint8_t bgra[] = {0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                            0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    std::vector<uint8_t> planes;
    replay_convert_plain(bgra, 4, 2, false, false, planes);
    const std::vector<uint8_t> expected = {16, 16, 235, 235, 16, 16, 235, 235, 128, 128, 128, 128};
    EXPECT_EQ(planes, expected);
    const uint8_t red[] = {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    replay_convert_plain(red, 2, 2, false, false, planes);
    EXPECT_EQ(planes, (std::vector<uint8_t>{63, 63, 63, 63, 102, 240}));
}

// A picture with what scaling finds hard: noise, hard vertical and horizontal edges (the kernel's
// negative lobes overshoot there and the result is clamped), fine stripes, smooth gradients.
namespace {

std::vector<uint8_t> patterned(uint32_t width, uint32_t height) {
    std::vector<uint8_t> bgra(size_t{width} * height * 4);
    std::mt19937 random(width * 131 + height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &bgra[(size_t{y} * width + x) * 4];
            const uint32_t band = (4 * y / height) * 2 + (2 * x / width);
            for (int c = 0; c < 3; ++c) {
                switch (band) {
                case 0: p[c] = static_cast<uint8_t>(random()); break;
                case 1: p[c] = (x / 3 + c) % 2 ? 255 : 0; break;
                case 2: p[c] = static_cast<uint8_t>((x * 255 / width + 80 * c) % 256); break;
                case 3: p[c] = (y + c) % 2 ? 250 : 5; break;
                case 4: p[c] = static_cast<uint8_t>(y * 255 / height); break;
                case 5: p[c] = x < width * 3 / 4 ? 16 : 235; break;
                default: p[c] = static_cast<uint8_t>((x * y + 40 * c) % 256); break;
                }
            }
            p[3] = 255;
        }
    return bgra;
}

} // namespace

// The fast scaling against the reference's two passes, on the replay's sizes and on odd ones.
// Allowed: at most 1 code value anywhere, and a differing sample on at most 0.1 % of the samples
// (the tested pictures give none). Why: both take the same weights and sums in the same order in
// double and round each pass the same way; they can differ only where linear light goes back to
// 8 bits, which the fast path reads from bounds found by bisection (to about 1e-16) instead of a
// power per value, so a value within that distance of a half step may take the other code.
TEST(ReplayConvert, ScalingWithinACodeOfTheReference) {
    struct Case {
        uint32_t in_width, in_height, out_width, out_height;
        bool gamma;
    };
    const Case cases[] = {{640, 360, 320, 180, false}, {640, 360, 320, 180, true}, {320, 180, 160, 90, false},
                          {97, 61, 40, 23, true},      {97, 61, 40, 23, false},    {64, 36, 64, 18, false},
                          {30, 18, 8, 2, true},        {5, 3, 1, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in_width << "x" << c.in_height << " to " << c.out_width << "x"
                                        << c.out_height << (c.gamma ? " linear light" : ""));
        const std::vector<uint8_t> bgra = patterned(c.in_width, c.in_height);
        const std::vector<uint8_t> expected =
            reference_resize(bgra, c.in_width, c.in_height, c.out_width, c.out_height, c.gamma);
        ReplayResizer resizer;
        std::vector<uint8_t> scaled;
        resizer.run(bgra.data(), c.in_width, c.in_height, c.out_width, c.out_height, c.gamma, scaled);
        ASSERT_EQ(scaled.size(), expected.size());
        size_t differing = 0, samples = 0;
        int worst = 0;
        for (size_t i = 0; i < scaled.size(); ++i) {
            if (i % 4 == 3) {
                EXPECT_EQ(scaled[i], 0) << "alpha at " << i;
                continue;
            }
            const int difference = std::abs(int{scaled[i]} - int{expected[i]});
            worst = std::max(worst, difference);
            differing += difference != 0;
            ++samples;
        }
        EXPECT_LE(worst, 1);
        EXPECT_LE(differing * 1000, samples) << differing << " of " << samples << " samples differ";
    }
}

// A resizer used for one size and then another gives the second size's result, not stale weights.
TEST(ReplayConvert, ScalingFollowsASizeChange) {
    const std::vector<uint8_t> first = patterned(64, 36), second = patterned(40, 30);
    ReplayResizer resizer;
    std::vector<uint8_t> scaled;
    resizer.run(first.data(), 64, 36, 32, 18, false, scaled);
    resizer.run(second.data(), 40, 30, 10, 10, true, scaled);
    const std::vector<uint8_t> expected = reference_resize(second, 40, 30, 10, 10, true);
    ASSERT_EQ(scaled.size(), expected.size());
    for (size_t i = 0; i < scaled.size(); ++i)
        EXPECT_LE(std::abs(int{scaled[i]} - int{expected[i]}), 1) << "at " << i;
}
