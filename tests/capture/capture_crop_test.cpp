// The crop of a window capture, natively.
#include <gtest/gtest.h>

#include "capture/capture_crop.h"

namespace {

// Offsets are client origin minus frame origin, cut to the content: the first row gives 108-100 =
// 8 and 81-50 = 31, then 8+800 = 808 and 31+600 = 631, inside 816x639; with content 500x400 the
// right and bottom become 500 and 400.
TEST(CaptureCrop, ClientAreaInsideTheFrame) {
    struct Case {
        CropRect bounds;
        int32_t client_x, client_y, client_w, client_h, width, height;
        CropRect want;
        const char* why;
    };
    const Case cases[] = {
        {{100, 50, 916, 689}, 108, 81, 800, 600, 816, 639, {8, 31, 808, 631}, "client area well inside"},
        {{100, 50, 916, 689}, 108, 81, 800, 600, 500, 400, {8, 31, 500, 400}, "cut to a smaller content"},
        {{100, 50, 916, 689}, 90, 40, 800, 600, 2000, 2000, {0, 0, 800, 600}, "origin left of and above: 0"},
        {{0, 0, 100, 100},
         150,
         0,
         50,
         50,
         100,
         100,
         {150, 0, 200, 50},
         "origin past the texture: unsigned min"},
        {{0, 0, 100, 100}, 0, 0, 0, 0, 100, 100, {0, 0, 0, 0}, "empty client area"},
    };
    for (const Case& c : cases) {
        const CropRect got =
            client_area_crop(c.bounds, c.client_x, c.client_y, c.client_w, c.client_h, c.width, c.height);
        EXPECT_EQ(got.left, c.want.left) << c.why;
        EXPECT_EQ(got.top, c.want.top) << c.why;
        EXPECT_EQ(got.right, c.want.right) << c.why;
        EXPECT_EQ(got.bottom, c.want.bottom) << c.why;
    }
}

TEST(CaptureCrop, WholeFrameAndEmptyCrops) {
    // Width 1912-(-8) = 1920 and height 1100-20 = 1080, from a zero origin.
    const CropRect frame = window_frame_crop({-8, 20, 1912, 1100});
    EXPECT_EQ(frame.right, 1920);
    EXPECT_EQ(frame.bottom, 1080);
    EXPECT_EQ(frame.left, 0);
    EXPECT_TRUE(crop_is_empty({0, 0, 0, 0}));
    // Empty when width or height is zero or negative: a right edge on the left edge, or a bottom
    // above the top.
    EXPECT_TRUE(crop_is_empty({10, 0, 10, 5}));
    EXPECT_TRUE(crop_is_empty({0, 10, 5, 9}));
    EXPECT_FALSE(crop_is_empty({0, 0, 1, 1}));
}

} // namespace
