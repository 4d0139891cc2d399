// The self-test's GPU group: the seven compute shaders compiled as a recording compiles them, then the
// real stages run on the device on the built-in picture, read back through staging textures and
// compared with the CPU reference.
#include <windows.h>
#include <d3d11.h>
#include <d3dcompiler.h>
#include <wrl/client.h>

#include <cstring>
#include <vector>

#include "core/settings.h"
#include "diagnostics/self_test.h"
#include "diagnostics/self_test_checks.h"
#include "diagnostics/self_test_gpu_rules.h"
#include "encode/convert_reference.h"
#include "encode/encoder_rules.h"
#include "encode/gpu_stages.h"
#include "encode/shader_compile.h"

using Microsoft::WRL::ComPtr;

namespace {

// The check names of the shaders, in ShaderId order.
constexpr const wchar_t* shader_checks[shader_count] = {L"gpu.compile.resize_horizontal",
                                                        L"gpu.compile.resize_vertical",
                                                        L"gpu.compile.resize_horizontal_gamma",
                                                        L"gpu.compile.resize_vertical_gamma",
                                                        L"gpu.compile.convert",
                                                        L"gpu.compile.convert_chroma",
                                                        L"gpu.compile.convert_luma"};

// The picture the stages convert: small, so that the whole group takes well under a second.
constexpr uint32_t picture_width = 64, picture_height = 48;

struct GpuCase {
    const wchar_t* check;
    uint32_t out_width, out_height;
    bool p010, bt709, gamma_correct, improved;
};
const GpuCase gpu_cases[] = {
    {L"gpu.convert.nv12", 64, 48, false, false, false, false},
    {L"gpu.convert.nv12.improved", 64, 48, false, true, false, true},
    {L"gpu.convert.p010", 64, 48, true, true, false, false},
    {L"gpu.convert.p010.improved", 64, 48, true, true, false, true},
    {L"gpu.scale", 38, 26, false, true, false, false},
    {L"gpu.scale.gamma", 38, 26, false, true, true, false},
};

// Whether a recording with the current settings runs this case's stages.
bool case_needed(const GpuCase& c, const Settings& s) {
    const bool p010 = choose_stream(s.VideoCodec, s.VideoProfile, s.FragmentedOutput).p010;
    if (c.out_width != picture_width) // scaling: only with a size limit, in the chosen light
        return (s.VideoMaxWidth != 0 || s.VideoMaxHeight != 0) &&
               c.gamma_correct == (s.GammaCorrectResize != 0);
    return c.p010 == p010 && c.improved == (s.ImprovedColorConversion != 0);
}

// A compute shader as small as can be that still writes a texture: if this compiler cannot build it
// either, it has no compute shaders at all (the platform lacks them) rather than a fault in ours.
bool compiler_builds_compute_shaders() {
    const HMODULE compiler = LoadLibraryExW(L"d3dcompiler_47.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    const auto compile =
        compiler
            ? reinterpret_cast<pD3DCompile>(reinterpret_cast<void*>(GetProcAddress(compiler, "D3DCompile")))
            : nullptr;
    if (!compile) return false;
    static const char probe[] = "RWTexture2D<float> target : register(u0);\n"
                                "[numthreads(16, 16, 1)] void main(uint3 id : SV_DispatchThreadID) {\n"
                                "    target[id.xy] = 0.5;\n"
                                "}\n";
    ComPtr<ID3DBlob> code, errors;
    const HRESULT hr = compile(probe, std::strlen(probe), "probe.hlsl", nullptr, nullptr, "main", "cs_5_0", 0,
                               0, &code, &errors);
    return SUCCEEDED(hr) && code;
}

// What the compile gave the stages: bytecode for all seven, or the first failure and its status.
struct CompileOutcome {
    bool compiled;
    CheckStatus status; // of the first failed shader
    HRESULT hr;
    const wchar_t* shader;
};

// One line per shader.
CompileOutcome check_compile(SelfTest& run) {
    wchar_t message[512] = L"";
    CompileOutcome outcome{shader_compile_wait(message, 512), CheckStatus::ok, S_OK, L""};
    int probe = -1; // -1: not asked yet; the probe runs only after a failure
    for (size_t i = 0; i < shader_count; ++i) {
        const auto id = static_cast<ShaderId>(i);
        const ShaderCompileResult result = shader_compile_result(id);
        if (outcome.compiled) {
            const ShaderBytecode code = shader_bytecode(id);
            self_test_add(run, CheckStatus::ok, shader_checks[i], true,
                          L"\"%ls\" compiled, cs_5_0, %llu bytes", result.name,
                          static_cast<unsigned long long>(code.size));
            continue;
        }
        const HRESULT hr = result.hr;
        if (SUCCEEDED(hr)) {
            self_test_add(run, CheckStatus::ok, shader_checks[i], true, L"\"%ls\" compiled, cs_5_0",
                          result.name);
            continue;
        }
        CheckStatus status = CheckStatus::failed;
        const wchar_t* why = L"";
        if (hr == E_PENDING) {
            why = message; // the compile did not finish (still running after a minute)
        } else if (HRESULT_FACILITY(hr) == FACILITY_WIN32) {
            status = CheckStatus::missing; // d3dcompiler_47.dll or its entry point could not be loaded
            why = L"d3dcompiler_47.dll cannot be loaded";
        } else {
            if (probe < 0) probe = compiler_builds_compute_shaders() ? 1 : 0;
            status = probe ? CheckStatus::failed : CheckStatus::missing;
            why = probe ? result.first_line : L"this compiler builds no cs_5_0 compute shader";
        }
        if (outcome.status == CheckStatus::ok) outcome = {false, status, hr, result.name};
        self_test_add(run, status, shader_checks[i], true, L"\"%ls\": D3DCompile hr=0x%08X: %ls", result.name,
                      static_cast<unsigned>(hr), why[0] ? why : L"(the compiler gave no message)");
    }
    if (!outcome.compiled && outcome.status == CheckStatus::ok) // refused, yet every shader compiled
        outcome = {false, CheckStatus::failed, E_FAIL, L"(all)"};
    return outcome;
}

// The planes of an output texture through a staging copy: the luma rows, then the chroma rows, each
// width values of 1 or 2 bytes. The chroma rows follow the luma rows in the mapped memory, in an NV12
// or P010 texture as in a single-plane texture of height * 3 / 2 rows.
HRESULT read_planes(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* texture,
                    uint32_t width, uint32_t height, bool p010, std::vector<uint8_t>& planes,
                    const wchar_t** call) {
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ComPtr<ID3D11Texture2D> readable;
    *call = L"CreateTexture2D(staging)";
    HRESULT hr = device->CreateTexture2D(&desc, nullptr, &readable);
    if (FAILED(hr)) return hr;
    context->CopyResource(readable.Get(), texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    *call = L"Map";
    hr = context->Map(readable.Get(), 0, D3D11_MAP_READ, 0, &mapped);
    if (FAILED(hr)) return hr;
    const size_t row = static_cast<size_t>(width) * (p010 ? 2 : 1);
    planes.clear();
    for (uint32_t y = 0; y < height + height / 2; ++y) {
        const auto* from =
            static_cast<const uint8_t*>(mapped.pData) + static_cast<size_t>(y) * mapped.RowPitch;
        planes.insert(planes.end(), from, from + row);
    }
    context->Unmap(readable.Get(), 0);
    return S_OK;
}

void add_create_failure(SelfTest& run, const GpuCase& c, bool needed, const wchar_t* stage) {
    const GpuStageFailure failure = gpu_stage_last_failure();
    self_test_add(run, CheckStatus::failed, c.check, needed, L"%ls: %ls hr=0x%08X", stage,
                  failure.call ? failure.call : L"(no call recorded)", static_cast<unsigned>(failure.hr));
}

// Runs one case through the stages exactly as the encoder runs a frame, and compares.
void check_case(SelfTest& run, ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* source,
                const std::vector<uint8_t>& picture, const GpuCase& c, bool needed) {
    ResizeStage resize{};
    ColorStage color{};
    OutputTexture output{};
    if (!resize_stage_create(resize, device, picture_width, picture_height, c.out_width, c.out_height,
                             c.gamma_correct))
        return add_create_failure(run, c, needed, L"resize_stage_create");
    if (!output_texture_create(output, device, c.out_width, c.out_height,
                               c.p010 ? DXGI_FORMAT_P010 : DXGI_FORMAT_NV12))
        return add_create_failure(run, c, needed, L"output_texture_create");
    if (!color_stage_create(color, device, resize.output.Get(), c.out_width, c.out_height, c.bt709,
                            c.improved))
        return add_create_failure(run, c, needed, L"color_stage_create");
    const D3D11_BOX box{0, 0, 0, picture_width, picture_height, 1};
    context->CopySubresourceRegion(resize.staging.Get(), 0, 0, 0, 0, source, 0, &box);
    resize_stage_run(resize, context);
    color_stage_run(color, context, output);
    HRESULT hr = device->GetDeviceRemovedReason();
    if (FAILED(hr)) {
        self_test_add(run, CheckStatus::failed, c.check, needed,
                      L"GetDeviceRemovedReason hr=0x%08X after the stages ran", static_cast<unsigned>(hr));
        return;
    }
    std::vector<uint8_t> planes;
    const wchar_t* call = L"";
    hr = read_planes(device, context, output.texture.Get(), c.out_width, c.out_height, c.p010, planes, &call);
    if (FAILED(hr)) {
        self_test_add(run, CheckStatus::failed, c.check, needed, L"reading back: %ls hr=0x%08X", call,
                      static_cast<unsigned>(hr));
        return;
    }
    const ConvertOptions options{c.out_width, c.out_height, c.p010, !c.bt709, c.gamma_correct, c.improved};
    const std::vector<uint8_t> want = reference_convert(picture, picture_width, picture_height, options);
    const GpuVerdict verdict =
        gpu_comparison_verdict(compare_converted(planes, want, c.out_width, c.out_height, c.p010), c.p010);
    self_test_add(run, verdict.ok ? CheckStatus::ok : CheckStatus::failed, c.check, needed,
                  L"%ux%u -> %ux%u %ls: %ls", picture_width, picture_height, c.out_width, c.out_height,
                  c.p010 ? L"P010" : L"NV12", verdict.detail.c_str());
}

} // namespace

void self_test_gpu(SelfTest& run, ID3D11Device* device) {
    if (!device) {
        for (const wchar_t* check : shader_checks)
            self_test_add(run, CheckStatus::missing, check, true, L"not compiled: no Direct3D 11 device");
        for (const GpuCase& c : gpu_cases)
            self_test_add(run, CheckStatus::missing, c.check, case_needed(c, settings),
                          L"not run: no Direct3D 11 device");
        return;
    }
    const CompileOutcome compile = check_compile(run);
    const bool p010 = p010_output_supported(device);
    ComPtr<ID3D11DeviceContext> context;
    device->GetImmediateContext(&context);
    const std::vector<uint8_t> picture = self_test_picture(picture_width, picture_height, 0);
    HRESULT source_hr = S_OK;
    const ComPtr<ID3D11Texture2D> source =
        self_test_frame_texture(device, picture_width, picture_height, picture.data(), source_hr);
    for (const GpuCase& c : gpu_cases) {
        const bool needed = case_needed(c, settings);
        if (!compile.compiled) {
            self_test_add(run, compile.status, c.check, needed,
                          L"not run: shader \"%ls\": D3DCompile hr=0x%08X", compile.shader,
                          static_cast<unsigned>(compile.hr));
        } else if (!source) {
            self_test_add(run, status_for_hresult(source_hr), c.check, needed,
                          L"CreateTexture2D(B8G8R8A8 picture) hr=0x%08X", static_cast<unsigned>(source_hr));
        } else if (c.p010 && !p010) {
            UINT support = 0;
            const HRESULT hr = device->CheckFormatSupport(DXGI_FORMAT_P010, &support);
            self_test_add(run, CheckStatus::missing, c.check, needed,
                          L"this device cannot write P010 textures: CheckFormatSupport(P010) hr=0x%08X "
                          L"support=0x%08X (typed UAV stores to R16 and R16G16 also needed)",
                          static_cast<unsigned>(hr), support);
        } else {
            check_case(run, device, context.Get(), source.Get(), picture, c, needed);
        }
    }
}
