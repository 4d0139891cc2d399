// The Direct3D 11 side of the GPU stages: textures, views, shaders and dispatches.
#include "encode/gpu_stages.h"

#include "core/trace.h"
#include "encode/gpu_dispatch.h"
#include "encode/shader_compile.h"

using Microsoft::WRL::ComPtr;

namespace {

// Holds the most recent failing call and its HRESULT. check and create_shader overwrite it on each
// failure and leave it untouched on success, so gpu_stage_last_failure reports the last failure
// seen by any create function, even after later creates succeed.
GpuStageFailure last_failure{nullptr, 0}; // user-interface thread only, like the create functions

// Turns an HRESULT into a bool so the create functions can chain calls with && and stop at the
// first failure. On failure it traces the call name and the HRESULT in hex, and keeps both for
// gpu_stage_last_failure. Only the `call` pointer is stored, and every caller passes a string
// literal.
bool check(HRESULT hr, const wchar_t* call) {
    if (SUCCEEDED(hr)) return true;
    trace_eventf(L"gpu.create_failed call=%ls hr=0x%08X", call, static_cast<unsigned>(hr));
    last_failure = {call, hr};
    return false;
}

// A null data pointer means the shader has no bytecode. That case is traced with the shader's
// number and recorded as E_FAIL under the name shader_bytecode; it is never handed to
// CreateComputeShader.
bool create_shader(ID3D11Device* device, ShaderId id, ComPtr<ID3D11ComputeShader>& shader) {
    const ShaderBytecode code = shader_bytecode(id);
    if (!code.data) {
        trace_eventf(L"gpu.create_failed shader=%d bytecode=missing", static_cast<int>(id));
        last_failure = {L"shader_bytecode", E_FAIL};
        return false;
    }
    return check(device->CreateComputeShader(code.data, code.size, nullptr, &shader), L"CreateComputeShader");
}

// One mip, one array slice, no multisampling, default usage and no CPU access. Callers vary only
// the size, the format and the bind flags, and they pass no initial data.
D3D11_TEXTURE2D_DESC texture_desc(uint32_t width, uint32_t height, DXGI_FORMAT format, UINT bind) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bind;
    return desc;
}

bool create_srv(ID3D11Device* device, ID3D11Resource* texture, DXGI_FORMAT format,
                ComPtr<ID3D11ShaderResourceView>& view) {
    D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
    desc.Format = format;
    desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    desc.Texture2D.MostDetailedMip = 0;
    desc.Texture2D.MipLevels = static_cast<UINT>(-1); // all mips
    return check(device->CreateShaderResourceView(texture, &desc, &view), L"CreateShaderResourceView");
}

// The view covers mip 0, the only mip texture_desc makes. Its format may differ from the
// texture's, for example R32_UINT on an R8G8B8A8_TYPELESS texture, or a plane format on an NV12 or
// P010 texture.
bool create_uav(ID3D11Device* device, ID3D11Resource* texture, DXGI_FORMAT format,
                ComPtr<ID3D11UnorderedAccessView>& view) {
    D3D11_UNORDERED_ACCESS_VIEW_DESC desc{};
    desc.Format = format;
    desc.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2D;
    desc.Texture2D.MipSlice = 0;
    return check(device->CreateUnorderedAccessView(texture, &desc, &view), L"CreateUnorderedAccessView");
}

void dispatch(ID3D11DeviceContext* context, const DispatchSize& size) {
    context->Dispatch(size.x, size.y, size.z);
}

// Bind flags for textures that one pass writes through a UAV and a later pass reads through an
// SRV.
constexpr UINT srv_uav = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS;

// The record is reset first, so after a failure it holds only the objects made so far. Staging is
// always created; shaders, views and the other textures only when the sizes differ.
bool real_resize_stage_create(ResizeStage& stage, ID3D11Device* device, uint32_t in_width, uint32_t in_height,
                              uint32_t out_width, uint32_t out_height, bool gamma_correct) {
    stage = {};
    stage.in_width = in_width;
    stage.in_height = in_height;
    stage.out_width = out_width;
    stage.out_height = out_height;
    const D3D11_TEXTURE2D_DESC staging_desc =
        texture_desc(in_width, in_height, DXGI_FORMAT_B8G8R8A8_TYPELESS,
                     D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
    if (!check(device->CreateTexture2D(&staging_desc, nullptr, &stage.staging), L"CreateTexture2D"))
        return false;
    // Without scaling, output and staging refer to one texture and staging_srv stays null.
    // real_resize_stage_run uses that null to do nothing.
    if (in_width == out_width && in_height == out_height) {
        stage.output = stage.staging; // no scaling: the conversion reads staging directly
        return true;
    }
    // gamma_correct picks both the shader pair and _SRGB read views. Reads through an _SRGB view
    // are decoded from sRGB to linear values before the shader sees them.
    const ShaderId horizontal =
        gamma_correct ? ShaderId::resize_horizontal_gamma : ShaderId::resize_horizontal;
    const ShaderId vertical = gamma_correct ? ShaderId::resize_vertical_gamma : ShaderId::resize_vertical;
    // Staging holds the captured B8G8R8A8 picture (copied in); the textures the shaders write are
    // R8G8B8A8_TYPELESS, the family whose R32_UINT UAV cast is documented.
    const DXGI_FORMAT staging_read =
        gamma_correct ? DXGI_FORMAT_B8G8R8A8_UNORM_SRGB : DXGI_FORMAT_B8G8R8A8_UNORM;
    const DXGI_FORMAT written_read =
        gamma_correct ? DXGI_FORMAT_R8G8B8A8_UNORM_SRGB : DXGI_FORMAT_R8G8B8A8_UNORM;
    if (!create_shader(device, horizontal, stage.horizontal_shader) ||
        !create_shader(device, vertical, stage.vertical_shader))
        return false;
    const D3D11_TEXTURE2D_DESC output_desc =
        texture_desc(out_width, out_height, DXGI_FORMAT_R8G8B8A8_TYPELESS, srv_uav);
    // The horizontal pass changes only the width, so the intermediate is out_width x in_height.
    // Example: 1920x1080 to 1280x720 gives a 1280x1080 intermediate.
    const D3D11_TEXTURE2D_DESC intermediate_desc =
        texture_desc(out_width, in_height, DXGI_FORMAT_R8G8B8A8_TYPELESS, srv_uav);
    // The views hold their own references to the texture, so it outlives this local pointer.
    ComPtr<ID3D11Texture2D> intermediate; // the stage keeps only its views
    // The && chain stops at the first failed call, and every field after it stays null.
    return create_srv(device, stage.staging.Get(), staging_read, stage.staging_srv) &&
           check(device->CreateTexture2D(&output_desc, nullptr, &stage.output), L"CreateTexture2D") &&
           create_uav(device, stage.output.Get(), DXGI_FORMAT_R32_UINT, stage.output_uav) &&
           check(device->CreateTexture2D(&intermediate_desc, nullptr, &intermediate), L"CreateTexture2D") &&
           create_srv(device, intermediate.Get(), written_read, stage.intermediate_srv) &&
           create_uav(device, intermediate.Get(), DXGI_FORMAT_R32_UINT, stage.intermediate_uav);
}

void real_resize_stage_run(const ResizeStage& stage, ID3D11DeviceContext* context) {
    // Null when no scaling is needed; output is then staging itself, which the colour stage reads
    // directly.
    if (!stage.staging_srv) return;
    // ClearState unbinds everything from before and between the passes. The intermediate is
    // written through a UAV in the first pass, and a resource cannot be read through an SRV while
    // it is still bound as a UAV.
    context->ClearState();
    context->CSSetShader(stage.horizontal_shader.Get(), nullptr, 0);
    context->CSSetShaderResources(0, 1, stage.staging_srv.GetAddressOf());
    context->CSSetUnorderedAccessViews(0, 1, stage.intermediate_uav.GetAddressOf(), nullptr);
    // Example: out_width 1280 and in_height 1080 give (1280+15)>>4 = 80 by (1080+15)>>4 = 68
    // groups, which is 1088 rows of threads for 1080 rows.
    dispatch(context, resize_horizontal_dispatch(stage.out_width, stage.in_height));
    context->ClearState();
    context->CSSetShader(stage.vertical_shader.Get(), nullptr, 0);
    context->CSSetShaderResources(0, 1, stage.intermediate_srv.GetAddressOf());
    context->CSSetUnorderedAccessViews(0, 1, stage.output_uav.GetAddressOf(), nullptr);
    // Example: 1280x720 gives 80 x 45 groups, which covers the output exactly.
    dispatch(context, resize_vertical_dispatch(stage.out_width, stage.out_height));
}

bool real_output_texture_create(OutputTexture& record, ID3D11Device* device, uint32_t width, uint32_t height,
                                DXGI_FORMAT format) {
    record = {};
    // Any format other than P010 gets the 8-bit plane views of NV12.
    const bool p010 = format == DXGI_FORMAT_P010;
    const DXGI_FORMAT chroma_format = p010 ? DXGI_FORMAT_R16G16_UNORM : DXGI_FORMAT_R8G8_UNORM;
    const DXGI_FORMAT luma_format = p010 ? DXGI_FORMAT_R16_UNORM : DXGI_FORMAT_R8_UNORM;
    // Both planes live in one texture bound for SRV and UAV. The chroma SRV lets the luma pass of
    // improved conversion read the chroma that the chroma pass wrote.
    const D3D11_TEXTURE2D_DESC desc = texture_desc(width, height, format, srv_uav);
    // The view format picks the plane: two channels the chroma plane, one channel the luma plane.
    return check(device->CreateTexture2D(&desc, nullptr, &record.texture), L"CreateTexture2D") &&
           create_srv(device, record.texture.Get(), chroma_format, record.chroma_srv) &&
           create_uav(device, record.texture.Get(), chroma_format, record.chroma_uav) &&
           create_uav(device, record.texture.Get(), luma_format, record.luma_uav);
}

bool real_color_stage_create(ColorStage& stage, ID3D11Device* device, ID3D11Texture2D* source_texture,
                             uint32_t width, uint32_t height, bool bt709, bool improved) {
    stage = {};
    stage.width = width;
    stage.height = height;
    D3D11_BUFFER_DESC desc{};
    // 24 floats of 4 bytes each. Both tables have this size, so one ByteWidth fits either, and it
    // is a multiple of 16 as constant buffers require.
    desc.ByteWidth = sizeof bt709_matrix; // 96
    // Immutable contents can only be given at creation, through data.
    desc.Usage = D3D11_USAGE_IMMUTABLE;
    desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    D3D11_SUBRESOURCE_DATA data{};
    data.pSysMem = bt709 ? bt709_matrix : bt601_matrix;
    // The resize output is the scaled R8G8B8A8 texture, or staging itself (B8G8R8A8) without scaling.
    D3D11_TEXTURE2D_DESC source{};
    // The source's format tells the scaled output from staging.
    source_texture->GetDesc(&source);
    // Anything other than R8G8B8A8_TYPELESS is taken to be staging. Both views are plain UNORM, so
    // the conversion reads the stored bytes without sRGB decoding.
    const DXGI_FORMAT source_view = source.Format == DXGI_FORMAT_R8G8B8A8_TYPELESS
                                        ? DXGI_FORMAT_R8G8B8A8_UNORM
                                        : DXGI_FORMAT_B8G8R8A8_UNORM;
    if (!create_srv(device, source_texture, source_view, stage.source_srv) ||
        !check(device->CreateBuffer(&desc, &data, &stage.matrix), L"CreateBuffer"))
        return false;
    // In improved mode convert_shader stays null, and real_color_stage_run uses that to pick the
    // two-pass path.
    if (improved)
        return create_shader(device, ShaderId::convert_chroma, stage.chroma_shader) &&
               create_shader(device, ShaderId::convert_luma, stage.luma_shader);
    return create_shader(device, ShaderId::convert, stage.convert_shader);
}

void real_color_stage_run(const ColorStage& stage, ID3D11DeviceContext* context,
                          const OutputTexture& output) {
    // Clears the resize pass's bindings, among them output_uav on the very texture that source_srv
    // now reads.
    context->ClearState();
    // Plain mode: one dispatch writes luma through u0 and chroma through u1. Example: 1280x720
    // gives 640x360 threads, that is 40 x (360+15)>>4 = 23 groups.
    if (stage.convert_shader) {
        ID3D11UnorderedAccessView* views[2] = {output.luma_uav.Get(), output.chroma_uav.Get()};
        context->CSSetShader(stage.convert_shader.Get(), nullptr, 0);
        context->CSSetConstantBuffers(0, 1, stage.matrix.GetAddressOf());
        context->CSSetShaderResources(0, 1, stage.source_srv.GetAddressOf());
        context->CSSetUnorderedAccessViews(0, 2, views, nullptr);
        dispatch(context, convert_dispatch(stage.width, stage.height));
        return;
    }
    context->CSSetShader(stage.chroma_shader.Get(), nullptr, 0);
    context->CSSetConstantBuffers(0, 1, stage.matrix.GetAddressOf());
    context->CSSetShaderResources(0, 1, stage.source_srv.GetAddressOf());
    // Chroma goes to slot u1 as in plain mode, and u0 is left empty for this pass.
    context->CSSetUnorderedAccessViews(1, 1, output.chroma_uav.GetAddressOf(), nullptr);
    dispatch(context, convert_dispatch(stage.width, stage.height));
    // Unbinds the chroma UAV before the same plane is bound for reading. The luma pass then reads
    // the source at t0 and the chroma at t1.
    context->ClearState();
    ID3D11ShaderResourceView* sources[2] = {stage.source_srv.Get(), output.chroma_srv.Get()};
    context->CSSetShader(stage.luma_shader.Get(), nullptr, 0);
    context->CSSetConstantBuffers(0, 1, stage.matrix.GetAddressOf());
    context->CSSetShaderResources(0, 2, sources);
    context->CSSetUnorderedAccessViews(0, 1, output.luma_uav.GetAddressOf(), nullptr);
    // One thread per pixel: 1280x720 gives 80 x 45 groups.
    dispatch(context, luma_dispatch(stage.width, stage.height));
}

} // namespace

bool p010_output_supported(ID3D11Device* device) {
    UINT support = 0;
    constexpr UINT texture_needs =
        D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_TYPED_UNORDERED_ACCESS_VIEW;
    // support stays 0 when the call fails, so the trace then shows 0 together with the failing hr.
    HRESULT hr = device->CheckFormatSupport(DXGI_FORMAT_P010, &support);
    if (FAILED(hr) || (support & texture_needs) != texture_needs) {
        trace_eventf(L"gpu.p010_unsupported format=P010 support=0x%08X hr=0x%08X", support,
                     static_cast<unsigned>(hr));
        return false;
    }
    // Each plane view must allow typed UAV stores. store starts with OutFormatSupport2 0, so a
    // failed query reads as unsupported.
    for (const DXGI_FORMAT view : {DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16G16_UNORM}) {
        D3D11_FEATURE_DATA_FORMAT_SUPPORT2 store{view, 0};
        hr = device->CheckFeatureSupport(D3D11_FEATURE_FORMAT_SUPPORT2, &store, sizeof store);
        if (FAILED(hr) || (store.OutFormatSupport2 & D3D11_FORMAT_SUPPORT2_UAV_TYPED_STORE) == 0) {
            trace_eventf(L"gpu.p010_unsupported format=%u support2=0x%08X hr=0x%08X",
                         static_cast<unsigned>(view), store.OutFormatSupport2, static_cast<unsigned>(hr));
            return false;
        }
    }
    return true;
}

GpuStageFailure gpu_stage_last_failure() {
    return last_failure;
}

bool resize_stage_create(ResizeStage& stage, ID3D11Device* device, uint32_t in_width, uint32_t in_height,
                         uint32_t out_width, uint32_t out_height, bool gamma_correct) {
    // The choice between the test table and the real function is made on every call, so the table
    // is read each time rather than latched.
    const auto fn = gpu_stage_override ? gpu_stage_override->resize_stage_create : real_resize_stage_create;
    return fn(stage, device, in_width, in_height, out_width, out_height, gamma_correct);
}

void resize_stage_run(const ResizeStage& stage, ID3D11DeviceContext* context) {
    (gpu_stage_override ? gpu_stage_override->resize_stage_run : real_resize_stage_run)(stage, context);
}

bool output_texture_create(OutputTexture& record, ID3D11Device* device, uint32_t width, uint32_t height,
                           DXGI_FORMAT format) {
    const auto fn =
        gpu_stage_override ? gpu_stage_override->output_texture_create : real_output_texture_create;
    return fn(record, device, width, height, format);
}

bool color_stage_create(ColorStage& stage, ID3D11Device* device, ID3D11Texture2D* source_texture,
                        uint32_t width, uint32_t height, bool bt709, bool improved) {
    const auto fn = gpu_stage_override ? gpu_stage_override->color_stage_create : real_color_stage_create;
    return fn(stage, device, source_texture, width, height, bt709, improved);
}

void color_stage_run(const ColorStage& stage, ID3D11DeviceContext* context, const OutputTexture& output) {
    (gpu_stage_override ? gpu_stage_override->color_stage_run : real_color_stage_run)(stage, context, output);
}

// Null in the program, so output_texture_copy uses CopyResource.
OutputTextureCopyFn output_texture_copy_override = nullptr;

void output_texture_copy(ID3D11DeviceContext* context, const OutputTexture& from, const OutputTexture& to) {
    if (output_texture_copy_override)
        output_texture_copy_override(context, from, to);
    else
        context->CopyResource(to.texture.Get(), from.texture.Get());
}
