// The GPU stage code under Wine on its real Direct3D 11 device: what Wine can create (the B8G8R8A8
// staging texture, the matrix buffer and views), the run-time shader compile, and the test seam.
// Wine has no compute-shader compiler and no NV12/P010 views; those parts are checked on Windows.
#include <gtest/gtest.h>

#include <windows.h>
#include <d3d11.h>
#include <wrl/client.h>

#include <string>

#include "encode/gpu_stages.h"
#include "support/win_test_support.h"

using Microsoft::WRL::ComPtr;

namespace {

ComPtr<ID3D11Device> make_device() {
    ComPtr<ID3D11Device> device;
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    (void)D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                            &device, nullptr, nullptr);
    return device;
}

TEST(GpuStages, EqualSizesNeedOnlyTheStagingTexture) {
    const ComPtr<ID3D11Device> device = make_device();
    if (!device) GTEST_SKIP() << "no Direct3D 11 device (no display?)";
    ResizeStage stage{};
    ASSERT_TRUE(resize_stage_create(stage, device.Get(), 1920, 1080, 1920, 1080, true));
    ASSERT_TRUE(stage.staging);
    EXPECT_EQ(stage.output.Get(), stage.staging.Get()) << "the conversion reads staging directly";
    EXPECT_FALSE(stage.staging_srv) << "no scaling";
    EXPECT_FALSE(stage.horizontal_shader);
    D3D11_TEXTURE2D_DESC desc{};
    stage.staging->GetDesc(&desc);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_B8G8R8A8_TYPELESS);
    EXPECT_EQ(desc.BindFlags, UINT(D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET));
    EXPECT_EQ(desc.Usage, D3D11_USAGE_DEFAULT);
    EXPECT_EQ(desc.MipLevels, 1u);
    // The encoder clears staging through a B8G8R8A8_UNORM render-target view; the conversion reads it
    // through a B8G8R8A8_UNORM shader-resource view.
    D3D11_RENDER_TARGET_VIEW_DESC rtv{};
    rtv.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    rtv.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    ComPtr<ID3D11RenderTargetView> view;
    EXPECT_EQ(device->CreateRenderTargetView(stage.staging.Get(), &rtv, &view), S_OK);
    stage = {};
    EXPECT_FALSE(stage.staging);
}

TEST(GpuStages, ShaderCompileGivesBytecodeOrNamesTheShaderAndTheCompilerLine) {
    shader_compile_start();
    shader_compile_start(); // a second start does nothing
    wchar_t message[512] = L"";
    const bool compiled = shader_compile_wait(message, 512);
    wchar_t again[512] = L"";
    EXPECT_EQ(shader_compile_wait(again, 512), compiled) << "compiled once per process; the result is kept";
    if (compiled) return; // Windows: d3dcompiler_47 builds cs_5_0
    // Wine: its compiler cannot build compute shaders; the failure names the first shader and the
    // compiler's first line, and the stage that needs shaders refuses to start.
    const std::wstring text = message;
    EXPECT_EQ(text.rfind(L"Cannot compile GPU shader \"resize horizontal\"!\n\n", 0), 0u)
        << test_support::narrow(text);
    EXPECT_GT(text.size(), std::wstring(L"Cannot compile GPU shader \"resize horizontal\"!\n\n").size())
        << "the compiler's first line follows";
    EXPECT_EQ(text.find(L'\n', text.find(L"\n\n") + 2), std::wstring::npos) << "only the first line";
    EXPECT_EQ(std::wstring(again), text);
    const ComPtr<ID3D11Device> device = make_device();
    if (!device) return;
    ResizeStage stage{};
    EXPECT_FALSE(resize_stage_create(stage, device.Get(), 1920, 1080, 1280, 720, false));
    ColorStage color{};
    ComPtr<ID3D11Texture2D> source;
    D3D11_TEXTURE2D_DESC desc{1280,
                              720,
                              1,
                              1,
                              DXGI_FORMAT_B8G8R8A8_TYPELESS,
                              {1, 0},
                              D3D11_USAGE_DEFAULT,
                              D3D11_BIND_SHADER_RESOURCE,
                              0,
                              0};
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &source), S_OK);
    EXPECT_FALSE(color_stage_create(color, device.Get(), source.Get(), 1280, 720, true, false));
    EXPECT_TRUE(color.source_srv) << "the view and the matrix come first";
    EXPECT_TRUE(color.matrix);
    D3D11_BUFFER_DESC matrix{};
    color.matrix->GetDesc(&matrix);
    EXPECT_EQ(matrix.ByteWidth, 96u);
    EXPECT_EQ(matrix.Usage, D3D11_USAGE_IMMUTABLE);
}

// A stand-in installed through the seam receives every call.
int seam_calls = 0;
const GpuStageFunctions counting_stages = {
    [](wchar_t*, size_t) { return ++seam_calls > 0; },
    [](ResizeStage&, ID3D11Device*, uint32_t, uint32_t, uint32_t, uint32_t, bool) {
        return ++seam_calls > 0;
    },
    [](const ResizeStage&, ID3D11DeviceContext*) { ++seam_calls; },
    [](OutputTexture&, ID3D11Device*, uint32_t, uint32_t, DXGI_FORMAT) { return ++seam_calls > 0; },
    [](ColorStage&, ID3D11Device*, ID3D11Texture2D*, uint32_t, uint32_t, bool, bool) {
        return ++seam_calls > 0;
    },
    [](const ColorStage&, ID3D11DeviceContext*, const OutputTexture&) { ++seam_calls; },
};

TEST(GpuStages, TheSeamTakesEveryCall) {
    gpu_stage_override = &counting_stages;
    wchar_t message[8];
    ResizeStage resize{};
    ColorStage color{};
    OutputTexture output{};
    EXPECT_TRUE(shader_compile_wait(message, 8));
    EXPECT_TRUE(resize_stage_create(resize, nullptr, 4, 4, 2, 2, false));
    resize_stage_run(resize, nullptr);
    EXPECT_TRUE(output_texture_create(output, nullptr, 2, 2, DXGI_FORMAT_NV12));
    EXPECT_TRUE(color_stage_create(color, nullptr, nullptr, 2, 2, false, true));
    color_stage_run(color, nullptr, output);
    gpu_stage_override = nullptr;
    EXPECT_EQ(seam_calls, 6);
}

} // namespace
