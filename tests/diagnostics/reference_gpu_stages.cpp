/*
 * Fills the GPU stage function tables with CPU computations. Each create function stores its sizes
 * in the stage and its options in file-scope flags. Each run function reads its input texture back
 * through a staging copy, computes with the reference functions of encode/convert_reference.h, and
 * writes the result into the output texture. A create call must therefore precede its run call,
 * and creating another stage overwrites the flags an earlier one set. The two exported tables
 * differ only in their colour run function.
 */
#include "diagnostics/reference_gpu_stages.h"

#include <d3d11.h>
#include <wrl/client.h>

#include <cstring>
#include <vector>

#include "encode/convert_reference.h"
#include "support/test_texture.h"

using Microsoft::WRL::ComPtr;

namespace {

// What the create functions were asked for, read by the run functions (user-interface thread only,
// one stage set at a time, as the self-test uses them).
bool gamma_correct = false, bt709 = false, improved = false;

// There are no shaders to build, so compiling always succeeds and leaves the error buffer
// untouched.
bool compile(wchar_t*, size_t) {
    return true;
}

// A texture's pixels through a staging copy, rows packed (4 bytes per pixel).
std::vector<uint8_t> read_bgra(ID3D11DeviceContext* context, ID3D11Texture2D* texture) {
    D3D11_TEXTURE2D_DESC d{};
    texture->GetDesc(&d);
    // The source's own description with only the usage, binds and CPU access changed, so
    // CopyResource sees matching sizes and formats. The copy assumes 4 bytes per pixel.
    d.Usage = D3D11_USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ComPtr<ID3D11Device> device;
    context->GetDevice(&device);
    ComPtr<ID3D11Texture2D> readable;
    std::vector<uint8_t> pixels;
    // A failed staging texture or map yields an empty vector, which the callers pass on without
    // checking.
    if (FAILED(device->CreateTexture2D(&d, nullptr, &readable))) return pixels;
    context->CopyResource(readable.Get(), texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context->Map(readable.Get(), 0, D3D11_MAP_READ, 0, &mapped))) return pixels;
    // Rows are copied Width * 4 bytes at a time, stepping by RowPitch, which drops the driver's
    // row padding.
    for (UINT y = 0; y < d.Height; ++y) {
        const auto* row =
            static_cast<const uint8_t*>(mapped.pData) + static_cast<size_t>(y) * mapped.RowPitch;
        pixels.insert(pixels.end(), row, row + static_cast<size_t>(d.Width) * 4);
    }
    context->Unmap(readable.Get(), 0);
    return pixels;
}

// Fills `texture` from `data` through a texture made with it as initial data and a copy.
void write_texture(ID3D11DeviceContext* context, ID3D11Texture2D* texture, const void* data, UINT row_pitch) {
    D3D11_TEXTURE2D_DESC d{};
    texture->GetDesc(&d);
    ComPtr<ID3D11Device> device;
    context->GetDevice(&device);
    // The data is expected tightly packed at row_pitch; the slice pitch is unused for a 2D
    // texture.
    const D3D11_SUBRESOURCE_DATA initial{data, row_pitch, 0};
    ComPtr<ID3D11Texture2D> filled;
    // If the filled texture cannot be made, the target keeps its old contents silently.
    if (SUCCEEDED(device->CreateTexture2D(&d, &initial, &filled)))
        context->CopyResource(texture, filled.Get());
}

bool resize_create(ResizeStage& stage, ID3D11Device* device, uint32_t in_width, uint32_t in_height,
                   uint32_t out_width, uint32_t out_height, bool gamma) {
    stage = {};
    // Read by resize_run, so it holds the gamma of the stage created last.
    gamma_correct = gamma;
    stage.in_width = in_width;
    stage.in_height = in_height;
    stage.out_width = out_width;
    stage.out_height = out_height;
    stage.staging = test_support::make_texture(device, in_width, in_height, DXGI_FORMAT_B8G8R8A8_UNORM,
                                               D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
    if (!stage.staging) return false;
    // With equal sizes the output is the staging texture itself, and resize_run then does nothing.
    if (in_width == out_width && in_height == out_height) {
        stage.output = stage.staging;
        return true;
    }
    stage.output = test_support::make_texture(device, out_width, out_height);
    return stage.output != nullptr;
}

void resize_run(const ResizeStage& stage, ID3D11DeviceContext* context) {
    // Compared through Get(): MinGW's ComPtr has no operator==, so `a == b` compares their truth values.
    if (stage.output.Get() == stage.staging.Get()) return;
    const std::vector<uint8_t> scaled =
        reference_resize(read_bgra(context, stage.staging.Get()), stage.in_width, stage.in_height,
                         stage.out_width, stage.out_height, gamma_correct);
    write_texture(context, stage.output.Get(), scaled.data(), stage.out_width * 4);
}

bool output_create(OutputTexture& record, ID3D11Device* device, uint32_t width, uint32_t height,
                   DXGI_FORMAT format) {
    record = {};
    // The luma plane and the half-height interleaved chroma plane share one texture: 64x48 becomes
    // a 64x72 texture, with R16 for P010's 16-bit samples and R8 otherwise.
    record.texture =
        test_support::make_texture(device, width, height * 3 / 2,
                                   format == DXGI_FORMAT_P010 ? DXGI_FORMAT_R16_UNORM : DXGI_FORMAT_R8_UNORM);
    return record.texture != nullptr;
}

bool color_create(ColorStage& stage, ID3D11Device* device, ID3D11Texture2D* source, uint32_t width,
                  uint32_t height, bool is_bt709, bool is_improved) {
    stage = {};
    stage.width = width;
    stage.height = height;
    bt709 = is_bt709;
    improved = is_improved;
    // The view is kept only so that convert can get back to the source texture.
    return SUCCEEDED(device->CreateShaderResourceView(source, nullptr, &stage.source_srv));
}

void convert(const ColorStage& stage, ID3D11DeviceContext* context, const OutputTexture& output,
             bool faulty) {
    ComPtr<ID3D11Resource> resource;
    stage.source_srv->GetResource(&resource);
    ComPtr<ID3D11Texture2D> source;
    if (FAILED(resource.As(&source))) return;
    D3D11_TEXTURE2D_DESC d{};
    output.texture->GetDesc(&d);
    // P010 is recognised by the R16 format that output_create chose.
    const bool p010 = d.Format == DXGI_FORMAT_R16_UNORM;
    const ConvertOptions options{stage.width, stage.height, p010, !bt709, false, improved};
    std::vector<uint8_t> planes =
        reference_convert(read_bgra(context, source.Get()), stage.width, stage.height, options);
    if (faulty) {
        // Cr at chroma (2, 1): value 2 * (1 * width / 2 + 2) + 1 after the luma plane.
        const size_t value = static_cast<size_t>(stage.width) * stage.height + 2 * (stage.width / 2 + 2) + 1;
        if (p010) {
            // P010 samples are 16-bit little-endian, two bytes per value.
            uint32_t v = planes[2 * value] | (planes[2 * value + 1] << 8);
            // Adds 40 * 257 unless that passes 65535, and subtracts it otherwise, so the sample
            // always differs by exactly that amount without wrapping. The 8-bit branch does the
            // same with 40 around 200.
            v = v + 40 * 257 > 65535 ? v - 40 * 257 : v + 40 * 257;
            planes[2 * value] = static_cast<uint8_t>(v & 0xFF);
            planes[2 * value + 1] = static_cast<uint8_t>(v >> 8);
        } else {
            planes[value] =
                static_cast<uint8_t>(planes[value] > 200 ? planes[value] - 40 : planes[value] + 40);
        }
    }
    // The planes are tightly packed, so the row pitch is one or two bytes per column.
    context->UpdateSubresource(output.texture.Get(), 0, nullptr, planes.data(), stage.width * (p010 ? 2 : 1),
                               0);
}

void color_run(const ColorStage& stage, ID3D11DeviceContext* context, const OutputTexture& output) {
    convert(stage, context, output, false);
}

void faulty_color_run(const ColorStage& stage, ID3D11DeviceContext* context, const OutputTexture& output) {
    convert(stage, context, output, true);
}

} // namespace

// The entries are, in order: compile, resize create and run, output create, colour create and run.
const GpuStageFunctions reference_gpu_stages = {compile,       resize_create, resize_run,
                                                output_create, color_create,  color_run};
const GpuStageFunctions faulty_gpu_stages = {compile,       resize_create, resize_run,
                                             output_create, color_create,  faulty_color_run};
