// The region overlay's geometry (hit test, even-sized drags, presets, the clip to the monitor) and
// the routing and stepping of capture requests with the countdown.
#include <gtest/gtest.h>

#include <string>

#include "ui/overlays/countdown_rules.h"
#include "ui/overlays/region_geometry.h"

namespace {

// Odd inputs move one step further from zero to the next even value: 1 becomes 2, -1 becomes -2
// and 5 becomes 6, while even inputs, including the largest even int32, come back unchanged.
TEST(RegionGeometry, EvenAwayFromZero) {
    const int32_t in[] = {0, 1, 2, 3, -1, -2, -3, 5, -5, 2147483646};
    const int32_t want[] = {0, 2, 2, 4, -2, -2, -4, 6, -6, 2147483646};
    for (size_t i = 0; i < std::size(in); ++i)
        EXPECT_EQ(even_away_from_zero(in[i]), want[i]) << in[i];
}

// Zone codes form a 3x3 grid read row by row: 1 to 3 along the top, 4 left, 5 inside, 6 right, 7
// to 9 along the bottom, and 0 outside. Each edge grabs the half-open band [edge - f, edge + f).
// With f = 4 the left edge at 100 takes x from 96 to 103, so 95 misses. The right edge at 300
// takes x from 296 to 303, so 304 misses.
TEST(RegionGeometry, HitTestCornersBeatEdgesBeatInside) {
    const RegionSelection s{300, 200, 100, 100, true}; // unordered on purpose: (100,100)-(300,200)
    // The grab half-widths in x and y.
    const int fx = 4, fy = 4;
    struct Case {
        int32_t x, y;
        int want;
    };
    const Case cases[] = {
        {100, 100, 1}, {96, 96, 1},   {103, 103, 1}, {104, 100, 2}, {200, 96, 2},  {299, 100, 3},
        {296, 96, 3},  {304, 100, 0}, {100, 150, 4}, {96, 150, 4},  {95, 150, 0},  {150, 150, 5},
        {300, 150, 6}, {303, 150, 6}, {100, 200, 7}, {200, 200, 8}, {200, 203, 8}, {200, 204, 0},
        {300, 200, 9}, {303, 203, 9}, {10, 10, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(region_hit_test(s, c.x, c.y, fx, fy), c.want) << c.x << "," << c.y;
}

// Mode 0 draws a new rectangle from the corner at (x0, y0). It returns false and leaves the
// selection off while either side has zero length.
TEST(RegionGeometry, NewRectangleDrag) {
    DragAnchor anchor{};
    RegionSelection s{10, 10, 10, 10, false};
    EXPECT_FALSE(region_drag_step(s, 0, 10, 10, anchor)) << "a click without movement selects nothing";
    EXPECT_FALSE(s.selected);
    EXPECT_FALSE(region_drag_step(s, 0, 15, 10, anchor)) << "zero height stays unselected";
    // From (10,10) to (15,20): dx 5 rounds to 6 and dy 10 stays 10.
    EXPECT_TRUE(region_drag_step(s, 0, 15, 20, anchor));
    EXPECT_TRUE(s.selected);
    EXPECT_EQ(s.x1 - s.x0, 6) << "odd distances round up to even, away from the anchor";
    EXPECT_EQ(s.y1 - s.y0, 10);
    // Leftwards and upwards past the anchor; the button-up orders the corners.
    EXPECT_TRUE(region_drag_step(s, 0, 3, 1, anchor));
    EXPECT_EQ(s.x1, 2);
    EXPECT_EQ(s.y1, 0);
    region_order(s);
    EXPECT_EQ((RegionSelection{2, 0, 10, 10, true}).x0, s.x0);
    EXPECT_EQ(s.y0, 0);
    EXPECT_EQ(s.x1, 10);
    EXPECT_EQ(s.y1, 10);
}

// Each mode matches a hit-test zone code. The dragged side goes to the fixed opposite side plus or
// minus the evened distance. For mode 1 at (51,81): 300 - 51 = 249 rounds to 250, so x0 = 50, and
// 200 - 81 = 119 rounds to 120, so y0 = 80. Edge modes leave the other axis alone.
TEST(RegionGeometry, HandleDragsKeepEvenSizes) {
    struct Case {
        int mode;
        int32_t mx, my;
        RegionSelection want;
    };
    const Case cases[] = {
        {9, 401, 251, {100, 100, 402, 252, true}}, // bottom-right: both sides grow to even sizes
        {3, 351, 51, {100, 50, 352, 200, true}},   // top-right
        {1, 51, 81, {50, 80, 300, 200, true}},     // top-left: 250 x 120
        {4, 33, 0, {32, 100, 300, 200, true}},     // left edge only moves x: 268 wide
        {6, 211, 999, {100, 100, 212, 200, true}}, // right edge only moves x
        {2, 0, 61, {100, 60, 300, 200, true}},     // top edge only moves y: 140 high
        {8, 0, 149, {100, 100, 300, 150, true}},   // bottom edge only moves y: 49 rounds to 50
        {7, 99, 301, {98, 100, 300, 302, true}},   // bottom-left
    };
    for (const Case& c : cases) {
        RegionSelection s{100, 100, 300, 200, true};
        DragAnchor anchor{};
        EXPECT_TRUE(region_drag_step(s, c.mode, c.mx, c.my, anchor));
        EXPECT_EQ(s.x0, c.want.x0) << "mode " << c.mode;
        EXPECT_EQ(s.y0, c.want.y0) << "mode " << c.mode;
        EXPECT_EQ(s.x1, c.want.x1) << "mode " << c.mode;
        EXPECT_EQ(s.y1, c.want.y1) << "mode " << c.mode;
        EXPECT_EQ((s.x1 - s.x0) % 2, 0);
        EXPECT_EQ((s.y1 - s.y0) % 2, 0);
    }
}

// Mode 5 shifts all four sides by the mouse's change since the anchor, then moves the anchor to
// the mouse. Offsets are not evened. The steps are (+10, -5) and then (+10, +2), giving (+20, -3)
// in total.
TEST(RegionGeometry, MoveFollowsTheMouseFromItsAnchor) {
    RegionSelection s{100, 100, 300, 200, true};
    DragAnchor anchor{150, 150};
    region_drag_step(s, 5, 160, 145, anchor);
    region_drag_step(s, 5, 170, 147, anchor);
    EXPECT_EQ(s.x0, 120);
    EXPECT_EQ(s.y0, 97);
    EXPECT_EQ(s.x1, 320);
    EXPECT_EQ(s.y1, 197);
    EXPECT_EQ(anchor.x, 170);
    EXPECT_EQ(anchor.y, 147);
}

// The selection keeps its top-left corner and takes the preset's size. Preset 1 gives 100 + 1280 =
// 1380 and 100 + 720 = 820.
TEST(RegionGeometry, PresetAppliesAtTheTopLeftCorner) {
    RegionSelection s{100, 100, 300, 200, true};
    region_apply_preset(s, region_presets[1].width, region_presets[1].height);
    EXPECT_EQ(s.x0, 100);
    EXPECT_EQ(s.y0, 100);
    EXPECT_EQ(s.x1, 1380);
    EXPECT_EQ(s.y1, 820);
}

// Clipping orders the corners first, then clamps them to 0..width and 0..height. If the clamped
// width comes out odd, it drops one pixel from the far side: -1..101 becomes 0..101, then 0..100.
// A selection with no overlap ends with zero size, is deselected, and makes the call return false.
TEST(RegionGeometry, ConfirmClipsToTheMonitor) {
    struct Case {
        const char* what;
        RegionSelection s;
        bool want_ok;
        RegionSelection want;
    };
    const Case cases[] = {
        {"inside stays", {100, 100, 1380, 820, true}, true, {100, 100, 1380, 820, true}},
        {"a 2560x1440 preset on a 1920x1080 monitor",
         {100, 100, 2660, 1540, true},
         true,
         {100, 100, 1920, 1080, true}},
        {"moved off the left and top", {-50, -30, 150, 90, true}, true, {0, 0, 150, 90, true}},
        {"odd remainder loses a pixel", {-1, 0, 101, 100, true}, true, {0, 0, 100, 100, true}},
        {"unordered corners", {1500, 700, 1000, 200, true}, true, {1000, 200, 1500, 700, true}},
        {"wholly off the monitor", {2000, 100, 2400, 300, true}, false, {1920, 100, 1920, 300, false}},
        {"wholly below the monitor", {100, 1200, 300, 1400, true}, false, {100, 1080, 300, 1080, false}},
    };
    for (const Case& c : cases) {
        RegionSelection s = c.s;
        EXPECT_EQ(region_clip_to_monitor(s, 1920, 1080), c.want_ok) << c.what;
        EXPECT_EQ(s.x0, c.want.x0) << c.what;
        EXPECT_EQ(s.y0, c.want.y0) << c.what;
        EXPECT_EQ(s.x1, c.want.x1) << c.what;
        EXPECT_EQ(s.y1, c.want.y1) << c.what;
        EXPECT_EQ(s.selected, c.want.selected) << c.what;
    }
}

// The labels are 16 pixels high at 96 DPI and the grab zones as wide as the sizing frame; on a 200 %
// monitor both are twice as large.
TEST(RegionGeometry, OverlaySizesFollowTheMonitorDpi) {
    struct Case {
        unsigned dpi;
        int32_t frame_x, frame_y;
        RegionOverlaySizes want;
    };
    // Font heights are negative, which GDI reads as a character height: -16 times dpi/96. Grab
    // zones scale the frame by dpi/96 to the nearest pixel, rounding halves up: 3 at 120 DPI is
    // 3.75 and gives 4, 5 at 144 DPI is 7.5 and gives 8, and 5 at 120 DPI is 6.25 and gives 6.
    const Case cases[] = {{96, 4, 4, {-16, 4, 4}},  {120, 4, 4, {-20, 5, 5}}, {144, 4, 4, {-24, 6, 6}},
                          {168, 4, 4, {-28, 7, 7}}, {192, 4, 4, {-32, 8, 8}}, {288, 4, 4, {-48, 12, 12}},
                          {120, 3, 5, {-20, 4, 6}}, {144, 3, 5, {-24, 5, 8}}, {192, 3, 5, {-32, 6, 10}}};
    for (const Case& c : cases) {
        const RegionOverlaySizes got = region_overlay_sizes(c.dpi, c.frame_x, c.frame_y);
        EXPECT_EQ(got.font_height, c.want.font_height) << c.dpi;
        EXPECT_EQ(got.grab_x, c.want.grab_x) << c.dpi << " frame " << c.frame_x;
        EXPECT_EQ(got.grab_y, c.want.grab_y) << c.dpi << " frame " << c.frame_y;
    }
}

// A preflight request outside the command line always goes to the preflight, with 0 seconds.
// Otherwise a delay of 0 captures directly, and any other delay counts down with the seconds
// capped at 5, so 9 gives 5.
TEST(CaptureRouting, PreflightCountdownOrDirect) {
    struct Case {
        bool preflight, cli;
        uint32_t delay;
        CaptureRoute want;
        uint32_t want_seconds;
    };
    const Case cases[] = {
        {true, false, 3, CaptureRoute::preflight, 0},  {true, true, 0, CaptureRoute::direct, 0},
        {true, true, 3, CaptureRoute::countdown, 3},   {false, false, 0, CaptureRoute::direct, 0},
        {false, false, 3, CaptureRoute::countdown, 3}, {false, false, 9, CaptureRoute::countdown, 5},
    };
    for (const Case& c : cases) {
        const CaptureRouting r = route_capture_request(c.preflight, c.cli, c.delay);
        EXPECT_EQ(r.route, c.want) << c.preflight << c.cli << c.delay;
        EXPECT_EQ(r.seconds, c.want_seconds);
    }
}

// Each tick returns the remaining seconds, and the caller stores them. With 3 left, two ticks
// wait, with 2 and then 1 left, and the third starts the capture. 0 left also starts. Type 0, or a
// recording already running, cancels instead.
TEST(CaptureRouting, ThreeSecondCountdownStartsOnTheThirdTick) {
    uint32_t left = 3;
    std::wstring shown;
    for (int tick = 1; tick <= 2; ++tick) {
        const CountdownStep step = countdown_step(2, left, false);
        ASSERT_EQ(step.action, CountdownAction::wait) << tick;
        left = step.seconds_left;
        wchar_t tip[128];
        countdown_tooltip(2, left, tip, 128);
        shown += tip;
        shown += L"|";
    }
    EXPECT_EQ(shown, L"Starting monitor capture in 2...|Starting monitor capture in 1...|");
    EXPECT_EQ(countdown_step(2, left, false).action, CountdownAction::start);
    EXPECT_EQ(countdown_step(2, 0, false).action, CountdownAction::start);
    EXPECT_EQ(countdown_step(0, 3, false).action, CountdownAction::cancel);
    EXPECT_EQ(countdown_step(3, 3, true).action, CountdownAction::cancel) << "a recording already runs";
}

// Unknown types fall back to the word "capture".
TEST(CaptureRouting, TypeWordsAndOverlaySizes) {
    EXPECT_EQ(std::wstring(capture_type_word(1)), L"window");
    EXPECT_EQ(std::wstring(capture_type_word(3)), L"region");
    EXPECT_EQ(std::wstring(capture_type_word(7)), L"capture");
    struct Case {
        int32_t w, h;
        CountdownFontSizes want;
    };
    // The 3840x2160 sizes are twice the 1920x1080 ones. On the small screens the sizes stop at
    // lower bounds of 72, 28 and 22.
    const Case cases[] = {{1920, 1080, {360, 51, 40}},
                          {200, 150, {72, 28, 22}},
                          {640, 480, {160, 28, 22}},
                          {3840, 2160, {720, 102, 80}}};
    for (const Case& c : cases) {
        const CountdownFontSizes f = countdown_font_sizes(c.w, c.h);
        EXPECT_EQ(f.number, c.want.number) << c.w;
        EXPECT_EQ(f.title, c.want.title) << c.w;
        EXPECT_EQ(f.hint, c.want.hint) << c.w;
    }
}

} // namespace
