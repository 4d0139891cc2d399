// The replay's fast conversion gives the CPU reference's planes to the bit, for both formats and
// matrices, on pictures whose every pixel differs (edges included).
#include <gtest/gtest.h>

#include <random>

#include "gpu/gpu_reference.h"
#include "replay/replay_convert.h"

TEST(ReplayConvert, SameBytesAsTheReference) {
    struct Case {
        uint32_t width, height;
        bool p010, bt601;
    };
    const Case cases[] = {{2, 2, false, false},  {64, 36, false, false}, {64, 36, true, false},
                          {64, 36, false, true}, {30, 18, true, true},   {320, 180, false, false}};
    std::mt19937 random(14);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.p010 ? " p010" : " nv12")
                                        << (c.bt601 ? " bt601" : " bt709"));
        std::vector<uint8_t> bgra(size_t{c.width} * c.height * 4);
        for (uint8_t& byte : bgra)
            byte = static_cast<uint8_t>(random());
        const std::vector<uint8_t> expected =
            reference_convert(bgra, c.width, c.height, {c.width, c.height, c.p010, c.bt601, false, false});
        std::vector<uint8_t> planes;
        replay_convert_plain(bgra.data(), c.width, c.height, c.p010, c.bt601, planes);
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
