// The self-test's GPU group under Wine on its real Direct3D 11 device: without stand-ins it reports
// what Wine lacks (compute shaders) as missing, with the call and HRESULT; with the reference stand-in
// (the CPU reference behind the stages' seam) the whole road of a case runs, is read back through
// staging textures and compares ok; a stand-in that gets one sample wrong is named with its plane
// and position.
#include <gtest/gtest.h>

#include <windows.h>
#include <d3d11.h>
#include <wrl/client.h>

#include <string>

#include "core/settings.h"
#include "diagnostics/reference_gpu_stages.h"
#include "diagnostics/self_test.h"
#include "encode/gpu_stages.h"
#include "support/win_test_support.h"

using Microsoft::WRL::ComPtr;

namespace {

const wchar_t* const convert_checks[] = {L"gpu.convert.nv12", L"gpu.convert.nv12.improved",
                                         L"gpu.convert.p010", L"gpu.convert.p010.improved",
                                         L"gpu.scale",        L"gpu.scale.gamma"};

// Returns the first line whose check equals `check`, or nullptr when the run has no such line, so
// callers assert before dereferencing.
const SelfTestLine* find(const SelfTest& run, const wchar_t* check) {
    for (const SelfTestLine& line : run.lines)
        if (line.check == check) return &line;
    return nullptr;
}

// The status's integer value indexes `names`, so this list must follow CheckStatus's values in
// order: ok, missing, failed.
std::string text(const SelfTestLine& line) {
    static const char* const names[] = {"ok", "missing", "failed"};
    return std::string(names[static_cast<int>(line.status)]) + "  " + test_support::narrow(line.check) +
           "  " + test_support::narrow(line.detail);
}

class SelfTestGpu : public ::testing::Test {
  protected:
    // Each test starts from the default settings, because some tests change the size limit or
    // gamma option that decides which lines are needed.
    void SetUp() override {
        settings_fill_defaults(settings);
        const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
        if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                     D3D11_CREATE_DEVICE_BGRA_SUPPORT, &level, 1, D3D11_SDK_VERSION, &device,
                                     nullptr, nullptr)))
            GTEST_SKIP() << "no Direct3D 11 device on this display";
    }
    void TearDown() override { gpu_stage_override = nullptr; }
    // Asks this device whether P010 output textures work, so the P010 cases may be missing rather
    // than failed where it cannot.
    bool p010_textures() { return p010_output_supported(device.Get()); }
    ComPtr<ID3D11Device> device;
};

TEST_F(SelfTestGpu, WithoutComputeShadersEveryLineIsMissingWithTheCallAndHresult) {
    // Zero width and height mean no size limit, so neither scaling line is needed.
    settings.VideoMaxWidth = settings.VideoMaxHeight = 0; // no size limit: the scaling is not needed
    SelfTest run;
    self_test_gpu(run, device.Get());
    // Thirteen lines in a fixed order: seven compile lines, then the six cases in convert_checks
    // order.
    ASSERT_EQ(run.lines.size(), 7u + 6u) << "seven shaders, six cases";
    // Where the first shader compiles, the missing-compiler path cannot be exercised, so the test
    // is skipped.
    if (run.lines[0].status == CheckStatus::ok) GTEST_SKIP() << "this compiler builds the shaders (Windows)";
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(run.lines[i].status, CheckStatus::missing) << text(run.lines[i]);
        EXPECT_EQ(run.lines[i].check.rfind(L"gpu.compile.", 0), 0u) << text(run.lines[i]);
        EXPECT_NE(run.lines[i].detail.find(L"D3DCompile hr=0x"), std::wstring::npos) << text(run.lines[i]);
        EXPECT_TRUE(run.lines[i].needed) << "a recording compiles every shader";
    }
    EXPECT_EQ(run.lines[0].check, L"gpu.compile.resize_horizontal");
    EXPECT_NE(run.lines[0].detail.find(L"\"resize horizontal\""), std::wstring::npos);
    // Each case line repeats the first compile failure as its cause, starting with "not run:".
    for (size_t i = 0; i < 6; ++i) {
        const SelfTestLine& line = run.lines[7 + i];
        EXPECT_EQ(line.check, convert_checks[i]);
        EXPECT_EQ(line.status, CheckStatus::missing) << text(line);
        EXPECT_EQ(line.detail.rfind(L"not run: shader \"resize horizontal\": D3DCompile hr=0x", 0), 0u)
            << text(line);
    }
    // An H.264 recording in NV12 with the plain conversion (the defaults), without a size limit.
    EXPECT_TRUE(find(run, L"gpu.convert.nv12")->needed);
    EXPECT_FALSE(find(run, L"gpu.convert.nv12.improved")->needed);
    EXPECT_FALSE(find(run, L"gpu.convert.p010")->needed);
    EXPECT_FALSE(find(run, L"gpu.scale")->needed);
}

// A null device makes every one of the thirteen lines missing, naming the absent device.
TEST_F(SelfTestGpu, WithoutADeviceEveryLineIsMissing) {
    SelfTest run;
    self_test_gpu(run, nullptr);
    ASSERT_EQ(run.lines.size(), 13u);
    for (const SelfTestLine& line : run.lines) {
        EXPECT_EQ(line.status, CheckStatus::missing) << text(line);
        EXPECT_NE(line.detail.find(L"no Direct3D 11 device"), std::wstring::npos) << text(line);
    }
}

TEST_F(SelfTestGpu, TheStagesReadBackMatchTheReference) {
    gpu_stage_override = &reference_gpu_stages;
    // With the default gamma setting overridden, gpu.scale.gamma rather than gpu.scale becomes the
    // needed scaling line, as checked at the end.
    settings.VideoMaxWidth = 1280; // a size limit: the scaling is needed, in linear light
    settings.GammaCorrectResize = 1;
    SelfTest run;
    self_test_gpu(run, device.Get());
    ASSERT_EQ(run.lines.size(), 13u);
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(run.lines[i].status, CheckStatus::ok) << text(run.lines[i]);
    for (const wchar_t* check : convert_checks) {
        const SelfTestLine* line = find(run, check);
        ASSERT_TRUE(line);
        // The P010 cases are recognised by their check names.
        const bool p010 = std::wstring(check).find(L"p010") != std::wstring::npos;
        // Without P010 textures those cases report the CheckFormatSupport call and its HRESULT
        // instead of a comparison.
        if (p010 && !p010_textures()) {
            EXPECT_EQ(line->status, CheckStatus::missing) << text(*line);
            EXPECT_NE(line->detail.find(L"CheckFormatSupport(P010) hr=0x"), std::wstring::npos)
                << text(*line);
            continue;
        }
        EXPECT_EQ(line->status, CheckStatus::ok) << text(*line);
        EXPECT_NE(line->detail.find(L"worst error 0 at Y (0, 0)"), std::wstring::npos) << text(*line);
    }
    EXPECT_NE(find(run, L"gpu.scale")->detail.find(L"64x48 -> 38x26 NV12: "), std::wstring::npos);
    // The sample count is 38 × 26 = 988 luma plus 19 × 13 = 247 Cb,Cr pairs, giving 494 chroma
    // values: 988 + 494 = 1482.
    EXPECT_NE(find(run, L"gpu.scale")->detail.find(L"0 of 1482 samples"), std::wstring::npos)
        << "38 x 26 luma and 19 x 13 Cb,Cr pairs";
    EXPECT_TRUE(find(run, L"gpu.scale.gamma")->needed);
    EXPECT_FALSE(find(run, L"gpu.scale")->needed);
}

TEST_F(SelfTestGpu, OneWrongSampleFailsWithItsPlaceAndSize) {
    gpu_stage_override = &faulty_gpu_stages;
    SelfTest run;
    self_test_gpu(run, device.Get());
    for (const wchar_t* check : {L"gpu.convert.nv12", L"gpu.convert.nv12.improved", L"gpu.scale"}) {
        const SelfTestLine* line = find(run, check);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->status, CheckStatus::failed) << text(*line);
        EXPECT_NE(line->detail.find(L"worst error 40 at Cr (2, 1) (bound 8)"), std::wstring::npos)
            << text(*line);
    }
}

} // namespace
