// The project's compute shaders (glslc SPIR-V of src/encode/shaders) run on the Vulkan software device
// and compared with the CPU reference and with the stated numbers. Skipped without a Vulkan device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>

#include "gpu_pipeline.h"
#include "encode/convert_reference.h"

namespace {

std::vector<uint8_t> filled(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> bgra;
    for (uint32_t i = 0; i < width * height; ++i)
        bgra.insert(bgra.end(), {b, g, r, 255});
    return bgra;
}

// A picture with edges, gradients and saturated colours.
std::vector<uint8_t> pattern(uint32_t width, uint32_t height) {
    std::vector<uint8_t> bgra;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t r = static_cast<uint8_t>((x * 255) / (width - 1));
            const uint8_t g = static_cast<uint8_t>(((x / 4 + y / 4) % 2) ? 230 : 20);
            const uint8_t b = static_cast<uint8_t>((y * 97 + x * 31) % 256);
            bgra.insert(bgra.end(), {b, g, r, 255});
        }
    return bgra;
}

class GpuShaders : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!runner_.init(why)) GTEST_SKIP() << "no Vulkan device: " << why;
    }
    std::vector<uint8_t> convert(const std::vector<uint8_t>& bgra, uint32_t w, uint32_t h,
                                 const ConvertOptions& o, std::vector<uint8_t>* scaled = nullptr) {
        std::vector<uint8_t> yuv;
        std::string why;
        EXPECT_TRUE(gpu_convert(runner_, VORLITH_SPIRV_DIR, bgra, w, h, o, yuv, why, scaled)) << why;
        return yuv;
    }
    vulkan_compute::Runner runner_;
};

uint32_t word(const std::vector<uint8_t>& data, size_t index) {
    return data[2 * index] | (data[2 * index + 1] << 8);
}

TEST_F(GpuShaders, WhiteIsLuma235AndChroma128) {
    for (const bool improved : {false, true})
        for (const bool bt601 : {false, true}) {
            const std::vector<uint8_t> nv12 =
                convert(filled(32, 32, 255, 255, 255), 32, 32, {32, 32, false, bt601, false, improved});
            ASSERT_EQ(nv12.size(), 32u * 32 + 16 * 16 * 2);
            for (size_t i = 0; i < 32 * 32; ++i)
                ASSERT_EQ(nv12[i], 235) << "luma " << i << " improved " << improved;
            for (size_t i = 32 * 32; i < nv12.size(); ++i)
                ASSERT_EQ(nv12[i], 128) << "chroma " << i;
        }
    // P010: the 8-bit level 235/255 through a 16-bit view is 60395, 943 in the upper ten bits (not 940).
    const std::vector<uint8_t> p010 =
        convert(filled(32, 32, 255, 255, 255), 32, 32, {32, 32, true, false, false, false});
    ASSERT_EQ(p010.size(), 2u * (32 * 32 + 16 * 16 * 2));
    EXPECT_EQ(word(p010, 0) >> 6, 943u);
    EXPECT_EQ(word(p010, 0), 60395u);
    EXPECT_EQ(word(p010, 32 * 32) >> 6, 514u) << "128/255 through 16 bits is 32896";
}

TEST_F(GpuShaders, HalvedCheckerboardIs188WithGammaCorrectScaling) {
    std::vector<uint8_t> board;
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            const uint8_t v = (x + y) % 2 ? 255 : 0;
            board.insert(board.end(), {v, v, v, 255});
        }
    for (const bool gamma : {true, false}) {
        std::vector<uint8_t> scaled;
        convert(board, 32, 32, {16, 16, false, false, gamma, false}, &scaled);
        ASSERT_EQ(scaled.size(), 16u * 16 * 4);
        // Away from the edges (the kernel reaches 4 source pixels).
        for (uint32_t y = 3; y < 13; ++y)
            for (uint32_t x = 3; x < 13; ++x) {
                const uint8_t green = scaled[4 * (y * 16 + x) + 1];
                if (gamma)
                    EXPECT_NEAR(green, 188, 1) << x << "," << y;
                else
                    EXPECT_NEAR(green, 128, 1) << x << "," << y;
            }
    }
}

// A one-pixel white line at the first and at the last column (or row) of a black picture must survive
// a reduction at both edges with the same weight: the kernel reaches the edge pixel from both sides.
// Expected levels from the kernel, t = (x + 0.5) - (i + 0.5) * scale, weights normalised by their sum:
// - 64 -> 32 (scale 1/2): output 31 reaches sources 59..63 at t = 1.75, 1.25, 0.75, 0.25, -0.25, i.e.
//   18 * weight = -0.265625, -0.421875, 4.609375, 14.078125, 14.078125; the line has 14.078125 /
//   32.078125 = 0.43887: 112 plain, 177 in linear light (sRGB 0.69356). Output 0 mirrors it.
// - 64 -> 40 (scale 5/8): output 39 reaches sources 60..63 at t = 1.6875, 1.0625, 0.4375, -0.1875, i.e.
//   18 * weight = -0.372314, 0.494385, 10.867920, 14.872803; the line has 0.57507: 147 plain, 200 in
//   linear light (sRGB 0.78279). Output 0 mirrors it.
// Every other output is 0: the next one in reaches the line at |t| >= 1.1875, a negative weight.
TEST_F(GpuShaders, OnePixelLineAtTheEdgeKeepsItsWeight) {
    struct Case {
        uint32_t out;
        bool gamma;
        uint8_t line;
    };
    const Case cases[] = {{32, false, 112}, {32, true, 177}, {40, false, 147}, {40, true, 200}};
    for (const Case& c : cases)
        for (const bool columns : {true, false}) {
            std::vector<uint8_t> picture = filled(64, 64, 0, 0, 0);
            for (uint32_t k = 0; k < 64; ++k)
                for (const uint32_t edge : {0u, 63u}) {
                    const size_t pixel = columns ? k * 64 + edge : edge * 64 + k;
                    std::fill_n(picture.begin() + static_cast<std::ptrdiff_t>(4 * pixel), 3, uint8_t{255});
                }
            std::vector<uint8_t> scaled;
            convert(picture, 64, 64, {c.out, c.out, false, false, c.gamma, false}, &scaled);
            ASSERT_EQ(scaled.size(), 4u * c.out * c.out);
            int wrong = 0; // pixels; the first few are named
            for (uint32_t y = 0; y < c.out; ++y)
                for (uint32_t x = 0; x < c.out; ++x) {
                    const uint32_t across = columns ? x : y;
                    const int want = (across == 0 || across == c.out - 1) ? c.line : 0;
                    const uint8_t* got = &scaled[4 * (y * c.out + x)];
                    if ((got[0] != want || got[1] != want || got[2] != want) && wrong++ < 3)
                        ADD_FAILURE()
                            << "64->" << c.out << (c.gamma ? " gamma" : " plain")
                            << (columns ? " columns" : " rows") << " at " << x << "," << y << ": "
                            << int(got[2]) << "," << int(got[1]) << "," << int(got[0]) << ", want " << want;
                }
            EXPECT_EQ(wrong, 0) << "64->" << c.out << (c.gamma ? " gamma" : " plain")
                                << (columns ? " columns" : " rows");
        }
}

TEST_F(GpuShaders, MatchTheReferenceForEveryModeFormatMatrixAndSize) {
    struct Size {
        uint32_t in_w, in_h, out_w, out_h;
    };
    const Size sizes[] = {{64, 48, 64, 48}, {64, 48, 32, 24}, {60, 44, 38, 26}};
    int compared = 0;
    for (const Size& s : sizes)
        for (const bool improved : {false, true})
            for (const bool p010 : {false, true})
                for (const bool bt601 : {false, true})
                    for (const bool gamma : {false, true}) {
                        if (gamma && s.in_w == s.out_w) continue; // no scaling: nothing to do in linear light
                        const ConvertOptions o{s.out_w, s.out_h, p010, bt601, gamma, improved};
                        const std::vector<uint8_t> picture = pattern(s.in_w, s.in_h);
                        const std::vector<uint8_t> gpu = convert(picture, s.in_w, s.in_h, o);
                        const std::vector<uint8_t> want = reference_convert(picture, s.in_w, s.in_h, o);
                        ASSERT_EQ(gpu.size(), want.size());
                        // One 8-bit step for nearly every sample. The GPU samples bilinearly with 8-bit
                        // sub-texel precision and keeps the scaled picture at 8 bits, and the improved
                        // luma (a square root near zero for dark, saturated pixels) magnifies such
                        // differences; so a few samples may be off by a little more, none by much.
                        const size_t step = p010 ? 2 : 1;
                        const int code = p010 ? 257 : 1;
                        int worst = 0;
                        size_t beyond_one = 0, samples = 0;
                        for (size_t i = 0; i < gpu.size(); i += step, ++samples) {
                            const int a = p010 ? static_cast<int>(word(gpu, i / 2)) : gpu[i];
                            const int b = p010 ? static_cast<int>(word(want, i / 2)) : want[i];
                            worst = std::max(worst, std::abs(a - b));
                            if (std::abs(a - b) > code) ++beyond_one;
                        }
                        const std::string what =
                            std::to_string(s.in_w) + "x" + std::to_string(s.in_h) + "->" +
                            std::to_string(s.out_w) + "x" + std::to_string(s.out_h) +
                            (improved ? " improved" : " plain") + (p010 ? " p010" : " nv12") +
                            (bt601 ? " bt601" : " bt709") + (gamma ? " gamma" : "");
                        EXPECT_LE(worst, 8 * code) << what;
                        EXPECT_LE(beyond_one * 100, samples) << what << ": more than 1% off by over one step";
                        ++compared;
                    }
    EXPECT_EQ(compared, 40);
}

} // namespace
