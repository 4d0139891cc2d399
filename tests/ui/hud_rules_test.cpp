// The recording HUD's rules: meter decay, its texts and the panel's geometry at four DPIs.
#include <gtest/gtest.h>

#include <string>

#include "ui/hud/hud_rules.h"

namespace {

TEST(HudRules, DpiScaleRoundsLikeMulDiv) {
    struct Case {
        int value;
        unsigned dpi;
        int want;
    };
    const Case cases[] = {{11, 96, 11},    {11, 120, 14}, {11, 144, 17},   {13, 144, 20},
                          {150, 120, 188}, {7, 120, 9},   {-11, 144, -17}, {-13, 192, -26}};
    for (const Case& c : cases)
        EXPECT_EQ(dpi_scale(c.value, c.dpi), c.want) << c.value << " at " << c.dpi;
}

// Windows 10 1903 and 1909 accept WDA_EXCLUDEFROMCAPTURE but record the window as a black box.
TEST(HudRules, CaptureExclusionOnlyFromBuild19041) {
    struct Case {
        uint32_t major, build;
        bool want;
        const char* name;
    };
    // The cut is at build 19041 of major version 10 only: any major above 10 counts whatever its
    // build (11, 0), and any major below 10 never counts, even with a high build number.
    const Case cases[] = {{10, 18362, false, "1903"},     {10, 18363, false, "1909"},
                          {10, 19040, false, "19040"},    {10, 19041, true, "2004"},
                          {10, 19045, true, "22H2"},      {10, 22000, true, "Windows 11"},
                          {11, 0, true, "a later major"}, {6, 30000, false, "an older major"}};
    for (const Case& c : cases)
        EXPECT_EQ(hud_capture_exclusion_works(c.major, c.build), c.want) << c.name;
}

TEST(HudRules, SilentMeterFallsFromFullScaleToZeroIn17Updates) {
    MeterState meter{false, 0.0f, 0};
    EXPECT_TRUE(step_meter(meter, 1.0f));
    EXPECT_EQ(meter.percent, 100);
    int updates = 0;
    // The 100-update cap ends the loop and fails the count below if the level never reaches zero,
    // so the test cannot hang.
    while (meter.level > 0.0f && updates < 100) {
        step_meter(meter, 0.0f);
        ++updates;
    }
    EXPECT_EQ(updates, 17); // 0.7^16 = 0.0033 still shows, 0.7^17 = 0.0023 is below 0.003
    EXPECT_EQ(meter.percent, 0);
}

TEST(HudRules, MeterTakesTheLouderOfSampleAndDecayedLevel) {
    // The decayed previous level is 0.5 × 0.7 = 0.35. It beats a sample of 0.2, but a sample of
    // 0.6 wins.
    EXPECT_FLOAT_EQ(decay_meter_level(0.5f, 0.2f), 0.35f);
    EXPECT_FLOAT_EQ(decay_meter_level(0.5f, 0.6f), 0.6f);
    EXPECT_FLOAT_EQ(decay_meter_level(0.004f, 0.0f), 0.0f); // 0.0028 is below the floor
    // The floor only cuts off a decayed level. A fresh sample of exactly 0.003 is kept as it is.
    EXPECT_FLOAT_EQ(decay_meter_level(0.0f, 0.003f), 0.003f);
}

// Percent is round(√level × 100), capped at 100. For example 0.5 gives 70.71, so 71; 0.0001 gives
// 1; and 2.0 would be 141, which is held to 100.
TEST(HudRules, MeterPercentIsTheRoundedSquareRoot) {
    const std::pair<float, int> cases[] = {{0.0f, 0},   {1.0f, 100},  {0.25f, 50}, {0.5f, 71},
                                           {0.01f, 10}, {0.0001f, 1}, {2.0f, 100}};
    for (const auto& [level, want] : cases)
        EXPECT_EQ(meter_percent(level), want) << level;
}

// step_meter returns true only when what is drawn changes, that is, the percent or the off flag.
TEST(HudRules, MeterAsksForARepaintOnlyWhenItsLookChanges) {
    MeterState meter{false, 0.0f, 0};
    EXPECT_FALSE(step_meter(meter, 0.0f)) << "silence stays silence";
    EXPECT_TRUE(step_meter(meter, 0.25f));
    EXPECT_EQ(meter.percent, 50);
    EXPECT_FALSE(step_meter(meter, 0.25f)) << "the same level again";
    // meter_off_sample is a marker rather than a loudness: it switches the meter to its off look,
    // and any real sample after it switches the meter back on.
    EXPECT_TRUE(step_meter(meter, meter_off_sample));
    EXPECT_TRUE(meter.off);
    EXPECT_TRUE(step_meter(meter, 1.0f)) << "on again";
    EXPECT_FALSE(meter.off);
}

// The expected fills are (width − 2) × level, rounded. 150 at 1.0 fills 148, and 225 at 0.25 gives
// 223 × 0.25 = 55.75, so 56. A width of 1 leaves no inside at all.
TEST(HudRules, MeterBarIsLinearInsideItsFrame) {
    struct Case {
        int width;
        float level;
        int want;
    };
    const Case cases[] = {{150, 1.0f, 148}, {150, 0.5f, 74}, {150, 0.0f, 0},
                          {150, 0.001f, 0}, {1, 1.0f, 0},    {225, 0.25f, 56}};
    for (const Case& c : cases)
        EXPECT_EQ(meter_fill_width(c.width, c.level), c.want) << c.width << " " << c.level;
}

// Below 1 GiB the text shows whole MiB, truncated: 1023 MiB plus MiB − 1 bytes still reads 1023.
// From 1 GiB it shows one decimal, and from 1 TiB it switches to TB. One byte short of 1 TiB stays
// in GB and reads 1024.0. "unknown" leaves out the low mark.
TEST(HudRules, FreeSpaceTexts) {
    constexpr uint64_t MiB = uint64_t{1} << 20;
    struct Case {
        bool known;
        uint64_t bytes;
        bool low;
        const wchar_t* want;
    };
    const Case cases[] = {
        {true, 1024 * MiB, false, L"Free: 1.0 GB"},
        {true, 1023 * MiB, false, L"Free: 1023 MB"},
        {true, 1023 * MiB + MiB - 1, false, L"Free: 1023 MB"},
        {true, 0, true, L"Free: 0 MB (low)"},
        {true, 1536 * MiB, true, L"Free: 1.5 GB (low)"},
        {true, uint64_t{1} << 40, false, L"Free: 1.0 TB"},
        {true, (uint64_t{1} << 40) - 1, false, L"Free: 1024.0 GB"},
        {true, 5 * (uint64_t{1} << 40) / 2, false, L"Free: 2.5 TB"},
        {false, 1024 * MiB, true, L"Free: unknown"},
    };
    for (const Case& c : cases) {
        // hud_free_space_text writes into a caller's buffer of hud_free_capacity wide characters.
        wchar_t text[hud_free_capacity];
        hud_free_space_text(c.known, c.bytes, c.low, text);
        EXPECT_EQ(std::wstring(text), c.want) << c.bytes;
    }
}

TEST(HudRules, BadgeAndPauseButtonTexts) {
    // Until the recording runs the badge reads STARTING, whether or not paused is set.
    EXPECT_EQ(std::wstring(hud_badge_text(false, false)), L"STARTING");
    EXPECT_EQ(std::wstring(hud_badge_text(false, true)), L"STARTING");
    EXPECT_EQ(std::wstring(hud_badge_text(true, false)), L"REC");
    EXPECT_EQ(std::wstring(hud_badge_text(true, true)), L"PAUSED");
    EXPECT_EQ(std::wstring(hud_pause_button_text(false)), L"Pause recording");
    EXPECT_EQ(std::wstring(hud_pause_button_text(true)), L"Resume recording");
}

// One expected layout per DPI: the text metrics fed in, the panel size, three rectangles and the
// controls strip's numbers. `why` names what decides the width in that case.
struct LayoutCase {
    unsigned dpi;
    HudTextMetrics metrics;
    int width, height;
    HudRect time, mic_meter, free;
    int controls_y, controls_width, pause_width, stop_x;
    const char* why;
};

// The 120 DPI case passes 0 and -1 as font heights, so that layout must fall back to its own
// heights.
TEST(HudRules, PanelLayoutAtFourDpis) {
    const LayoutCase cases[] = {
        {96,
         {15, 18, 62, 52, 64, 36, 55, {120, 118, 70}, 82, 95, 80},
         263,
         155,
         {102, 12, 251, 38},
         {75, 49, 225, 57},
         {12, 92, 251, 107},
         115,
         239,
         123,
         131,
         "96 DPI: the button row sets the width"},
        {120,
         {0, -1, 78, 65, 80, 45, 69, {150, 148, 88}, 50, 60, 40},
         297,
         192,
         {129, 15, 282, 48},
         {94, 62, 282, 72},
         {15, 114, 282, 132},
         142,
         182,
         96,
         106,
         "120 DPI: no font heights (fallbacks), the meter row sets the width"},
        {144,
         {22, 27, 93, 78, 96, 54, 83, {180, 177, 105}, 123, 143, 120},
         395,
         231,
         {153, 18, 377, 57},
         {113, 74, 338, 86},
         {18, 137, 377, 159},
         171,
         359,
         185,
         197,
         "144 DPI"},
        {192,
         {30, 36, 124, 104, 300, 72, 110, {240, 236, 140}, 164, 190, 160},
         528,
         310,
         {204, 24, 504, 76},
         {150, 99, 450, 115},
         {24, 184, 504, 214},
         230,
         478,
         246,
         262,
         "192 DPI: the reserved time text sets the width"},
    };
    for (const LayoutCase& c : cases) {
        const HudLayout l = layout_hud_panel(c.metrics, c.dpi);
        EXPECT_EQ(l.width, c.width) << c.why;
        EXPECT_EQ(l.height, c.height) << c.why;
        EXPECT_EQ(l.time.left, c.time.left) << c.why;
        EXPECT_EQ(l.time.top, c.time.top) << c.why;
        EXPECT_EQ(l.time.right, c.time.right) << c.why;
        EXPECT_EQ(l.time.bottom, c.time.bottom) << c.why;
        EXPECT_EQ(l.mic_meter.left, c.mic_meter.left) << c.why;
        EXPECT_EQ(l.mic_meter.top, c.mic_meter.top) << c.why;
        EXPECT_EQ(l.mic_meter.right, c.mic_meter.right) << c.why;
        EXPECT_EQ(l.mic_meter.bottom, c.mic_meter.bottom) << c.why;
        EXPECT_EQ(l.free.left, c.free.left) << c.why;
        EXPECT_EQ(l.free.top, c.free.top) << c.why;
        EXPECT_EQ(l.free.right, c.free.right) << c.why;
        EXPECT_EQ(l.free.bottom, c.free.bottom) << c.why;
        EXPECT_EQ(l.controls_y, c.controls_y) << c.why;
        EXPECT_EQ(l.controls_width, c.controls_width) << c.why;
        EXPECT_EQ(l.pause_width, c.pause_width) << c.why;
        EXPECT_EQ(l.stop_x, c.stop_x) << c.why;

        // "000:00:00" fits its rectangle, and nothing leaves the panel.
        EXPECT_GE(l.time.width(), c.metrics.bold_reserved_time) << c.why;
        // The controls strip has its own x and y inside the panel and must end inside the panel's
        // width and height.
        EXPECT_LE(l.controls_y + l.controls_height, l.height) << c.why;
        EXPECT_LE(l.controls_x + l.controls_width, l.width) << c.why;
        // stop_x is measured within the controls strip, so the Stop button must end within the
        // strip's width.
        EXPECT_LE(l.stop_x + l.stop_width, l.controls_width) << c.why;
        // Rows do not overlap: badge, mic, system, free, controls strip.
        EXPECT_LE(l.badge.bottom, l.mic_label.top) << c.why;
        EXPECT_LE(l.mic_label.bottom, l.system_label.top) << c.why;
        EXPECT_LE(l.system_label.bottom, l.free.top) << c.why;
        EXPECT_LE(l.free.bottom, l.controls_y) << c.why;
        // The badge and the time share a row, as do the mic label and its meter, so each pair is
        // checked left to right.
        EXPECT_LE(l.badge.right, l.time.left) << c.why;
        EXPECT_LE(l.mic_label.right, l.mic_meter.left) << c.why;
    }
}

// The expected points keep a 16 px margin at 96 DPI: 1920 − 16 − 263 = 1641 and 1040 − 16 − 155 =
// 869. At 144 DPI the margin is 24: 3840 − 24 − 395 = 3421.
TEST(HudRules, PanelSitsInTheBottomRightOfTheWorkArea) {
    struct Case {
        HudRect work;
        int width, height;
        unsigned dpi;
        HudPoint want;
        const char* why;
    };
    const Case cases[] = {
        {{0, 0, 1920, 1040}, 263, 155, 96, {1641, 869}, "primary monitor"},
        {{1920, 0, 3840, 1080}, 395, 231, 144, {3421, 825}, "second monitor at 144 DPI"},
        {{-1280, -200, 0, 824}, 263, 155, 96, {-279, 653}, "monitor left of and above the primary"},
        {{100, 50, 300, 200}, 263, 155, 96, {100, 50}, "work area smaller than the panel"},
    };
    for (const Case& c : cases) {
        const HudPoint p = place_hud_panel(c.work, c.width, c.height, c.dpi);
        EXPECT_EQ(p.x, c.want.x) << c.why;
        EXPECT_EQ(p.y, c.want.y) << c.why;
    }
}

} // namespace
