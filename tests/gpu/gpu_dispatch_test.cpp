// Thread-group counts of the GPU stages, natively.
#include <gtest/gtest.h>

#include "encode/gpu_dispatch.h"

namespace {

// Each pass counts groups of 16 per axis, rounding up: 1080p to 720p gives 1280/16 = 80 by 720/16
// = 45, the horizontal pass uses input height (1080/16 rounds up to 68), and convert works on half
// sizes (640/16 = 40, 360/16 rounds up to 23).
TEST(GpuDispatch, GroupCountsOfEachPass) {
    struct Case {
        uint32_t in_w, in_h, out_w, out_h;
        DispatchSize horizontal, vertical, convert, luma;
        const char* why;
    };
    const Case cases[] = {
        {1920, 1080, 1280, 720, {80, 68, 1}, {80, 45, 1}, {40, 23, 1}, {80, 45, 1}, "1080p to 720p"},
        {1920, 1080, 1920, 1080, {120, 68, 1}, {120, 68, 1}, {60, 34, 1}, {120, 68, 1}, "equal sizes"},
        {2, 2, 2, 2, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, "smallest picture"},
        {34, 18, 32, 16, {2, 2, 1}, {2, 1, 1}, {1, 1, 1}, {2, 1, 1}, "one past a group edge"},
        {3840, 2160, 1066, 600, {67, 135, 1}, {67, 38, 1}, {34, 19, 1}, {67, 38, 1}, "odd ratio"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resize_horizontal_dispatch(c.out_w, c.in_h), c.horizontal) << c.why;
        EXPECT_EQ(resize_vertical_dispatch(c.out_w, c.out_h), c.vertical) << c.why;
        EXPECT_EQ(convert_dispatch(c.out_w, c.out_h), c.convert) << c.why;
        EXPECT_EQ(luma_dispatch(c.out_w, c.out_h), c.luma) << c.why;
    }
    // Zero work gives zero groups, and one unit past a multiple of 16 adds a group.
    EXPECT_EQ(dispatch_groups(0), 0u);
    EXPECT_EQ(dispatch_groups(16), 1u);
    EXPECT_EQ(dispatch_groups(17), 2u);
}

} // namespace
