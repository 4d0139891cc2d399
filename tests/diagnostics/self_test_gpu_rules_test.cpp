// The self-test's GPU comparison: where the worst difference lies, and the verdict with the shader
// tests' bounds; the built-in picture has edges, colour and motion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagnostics/self_test_gpu_rules.h"

namespace {

// An 8 x 4 NV12 picture (32 luma, 8 Cb,Cr pairs), every value 100, or P010 words of 100 * 257.
std::vector<uint8_t> flat(bool p010) {
    std::vector<uint8_t> planes;
    for (int i = 0; i < 32 + 16; ++i) {
        if (p010)
            planes.insert(planes.end(),
                          {static_cast<uint8_t>((100 * 257) & 0xFF), static_cast<uint8_t>((100 * 257) >> 8)});
        else
            planes.push_back(100);
    }
    return planes;
}

// `planes` with value index `i` raised by `delta` codes.
std::vector<uint8_t> raised(std::vector<uint8_t> planes, size_t i, int delta, bool p010) {
    if (!p010) {
        planes[i] = static_cast<uint8_t>(planes[i] + delta);
        return planes;
    }
    const int v = planes[2 * i] | (planes[2 * i + 1] << 8);
    planes[2 * i] = static_cast<uint8_t>((v + delta) & 0xFF);
    planes[2 * i + 1] = static_cast<uint8_t>((v + delta) >> 8);
    return planes;
}

TEST(SelfTestGpuRules, TheWorstErrorIsFoundWithItsPlaneAndPosition) {
    struct Case {
        size_t index; // value index in the planes
        int delta;
        bool p010;
        const wchar_t* plane;
        uint32_t x, y;
    };
    // Luma is 8 x 4; the chroma plane holds 4 x 2 Cb,Cr pairs from value 32 on.
    const Case cases[] = {
        {0, 3, false, L"Y", 0, 0},   {13, 5, false, L"Y", 5, 1},  {31, -4, false, L"Y", 7, 3},
        {32, 2, false, L"Cb", 0, 0}, {33, 2, false, L"Cr", 0, 0}, {43, 9, false, L"Cr", 1, 1},
        {46, 7, false, L"Cb", 3, 1}, {13, 600, true, L"Y", 5, 1}, {47, -300, true, L"Cr", 3, 1},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> want = flat(c.p010);
        const ConvertComparison r =
            compare_converted(raised(want, c.index, c.delta, c.p010), want, 8, 4, c.p010);
        const std::wstring where = std::to_wstring(c.index) + (c.p010 ? L" p010" : L" nv12");
        ASSERT_TRUE(r.same_size);
        EXPECT_EQ(r.worst, static_cast<uint32_t>(c.delta < 0 ? -c.delta : c.delta)) << where;
        EXPECT_EQ(std::wstring(r.plane), c.plane) << where;
        EXPECT_EQ(r.x, c.x) << where;
        EXPECT_EQ(r.y, c.y) << where;
        EXPECT_EQ(r.samples, 48u);
    }
    // Of two errors the larger one is named, wherever it lies.
    std::vector<uint8_t> want = flat(false);
    const ConvertComparison two =
        compare_converted(raised(raised(want, 40, 6, false), 2, 2, false), want, 8, 4, false);
    EXPECT_EQ(two.worst, 6u);
    EXPECT_EQ(std::wstring(two.plane), L"Cb");
    EXPECT_EQ(two.beyond_one_step, 2u);
    // One step (1 code, 257 with P010) is not beyond it; one code more is.
    for (const bool p010 : {false, true}) {
        const std::vector<uint8_t> base = flat(p010);
        const int step = p010 ? 257 : 1;
        const ConvertComparison steps =
            compare_converted(raised(raised(base, 3, step, p010), 40, -(step + 1), p010), base, 8, 4, p010);
        EXPECT_EQ(steps.beyond_one_step, 1u) << (p010 ? "p010" : "nv12");
    }
}

TEST(SelfTestGpuRules, VerdictKeepsTheShaderTestsBounds) {
    struct Case {
        uint32_t worst;
        size_t beyond, samples;
        bool p010, ok;
        const wchar_t* detail;
    };
    const Case cases[] = {
        {0, 0, 3000, false, true,
         L"worst error 0 at Cb (2, 1) (bound 8), 0 of 3000 samples off by more than one step (bound 1%)"},
        {8, 30, 3000, false, true,
         L"worst error 8 at Cb (2, 1) (bound 8), 30 of 3000 samples off by more than one step (bound 1%)"},
        {9, 1, 3000, false, false,
         L"worst error 9 at Cb (2, 1) (bound 8), 1 of 3000 samples off by more than one step (bound 1%)"},
        {2, 31, 3000, false, false,
         L"worst error 2 at Cb (2, 1) (bound 8), 31 of 3000 samples off by more than one step (bound 1%)"},
        {2056, 0, 3000, true, true,
         L"worst error 2056 at Cb (2, 1) (bound 2056), 0 of 3000 samples off by more than one step (bound "
         L"1%)"},
        {2057, 0, 3000, true, false,
         L"worst error 2057 at Cb (2, 1) (bound 2056), 0 of 3000 samples off by more than one step (bound "
         L"1%)"},
        {255, 3000, 3000, false, false,
         L"worst error 255 at Cb (2, 1) (bound 8), 3000 of 3000 samples off by more than one step (bound "
         L"1%)"},
    };
    for (const Case& c : cases) {
        const ConvertComparison comparison{true, c.worst, L"Cb", 2, 1, c.beyond, c.samples};
        const GpuVerdict v = gpu_comparison_verdict(comparison, c.p010);
        EXPECT_EQ(v.ok, c.ok) << c.detail;
        EXPECT_EQ(v.detail, c.detail);
    }
    const std::vector<uint8_t> nv12 = flat(false);
    const ConvertComparison short_read =
        compare_converted(std::vector<uint8_t>(nv12.begin(), nv12.end() - 1), nv12, 8, 4, false);
    EXPECT_FALSE(short_read.same_size);
    const GpuVerdict wrong = gpu_comparison_verdict(short_read, false);
    EXPECT_FALSE(wrong.ok);
    EXPECT_EQ(wrong.detail, L"the read-back picture has the wrong size");
    EXPECT_FALSE(compare_converted(nv12, nv12, 8, 4, true).same_size) << "8-bit planes read as P010";
}

TEST(SelfTestGpuRules, ThePictureHasEdgesColourAndMotion) {
    const uint32_t w = 64, h = 48;
    const std::vector<uint8_t> first = self_test_picture(w, h, 0), second = self_test_picture(w, h, 1);
    ASSERT_EQ(first.size(), 64u * 48 * 4);
    auto pixel = [&](const std::vector<uint8_t>& p, uint32_t x, uint32_t y) { return &p[4 * (y * w + x)]; };
    // A checkerboard edge in green between x 3 and 4 on the first row, and a red ramp across.
    EXPECT_EQ(pixel(first, 3, 0)[1], 20);
    EXPECT_EQ(pixel(first, 4, 0)[1], 230);
    EXPECT_EQ(pixel(first, 0, 0)[2], 0);
    EXPECT_EQ(pixel(first, 63, 0)[2], 255);
    EXPECT_EQ(pixel(first, 10, 5)[3], 255);
    // The white square (12 x 12 from row 18) starts at x 0, then at x 2.
    EXPECT_EQ(pixel(first, 0, 18)[0], 255);
    EXPECT_EQ(pixel(first, 11, 29)[1], 255);
    EXPECT_NE(pixel(second, 0, 18)[1], 255);
    EXPECT_EQ(pixel(second, 13, 18)[2], 255);
    EXPECT_NE(first, second);
    EXPECT_EQ(self_test_picture(w, h, 26), self_test_picture(w, h, 0)) << "the square wraps after 52 pixels";
}

} // namespace
