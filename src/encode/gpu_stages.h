#pragma once
// GPU scaling and colour conversion between a captured B8G8R8A8 picture and the encoder's NV12 or P010
// textures: a ResizeStage (two-pass Mitchell-Netravali reduction, optionally in linear light), a
// ColorStage (RGB to limited-range Y'CbCr 4:2:0, MPEG-2 chroma siting, optionally with a luma
// correction pass) and the OutputTextures the encoder's samples wrap. All compute work on the device of
// the capture; shaders are cs_5_0 with 16 x 16 x 1 threads per group.
//
// Threads: the create functions run on the user-interface thread inside the encoder set-up; the run
// functions run on a capture thread while it holds the immediate context's multithread protection.
// Assigning {} to a record releases everything it holds.
#include <d3d11.h>
#include <wrl/client.h>

#include <cstddef>
#include <cstdint>

struct ResizeStage {
    // The input picture: staging width x staging height (the crop rounded up to even), format
    // B8G8R8A8_TYPELESS, bound as shader resource and render target (the encoder clears it through
    // its own render-target view).
    Microsoft::WRL::ComPtr<ID3D11Texture2D> staging;
    // The scaled picture, R8G8B8A8_TYPELESS (the scaling writes it through an R32_UINT view, red in the
    // low byte); staging itself when no scaling.
    Microsoft::WRL::ComPtr<ID3D11Texture2D> output;
    Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> staging_srv; // null when no scaling is needed
    Microsoft::WRL::ComPtr<ID3D11UnorderedAccessView> output_uav; // R32_UINT, packed R8G8B8A8 pixels
    Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> intermediate_srv;
    Microsoft::WRL::ComPtr<ID3D11UnorderedAccessView> intermediate_uav;
    Microsoft::WRL::ComPtr<ID3D11ComputeShader> horizontal_shader;
    Microsoft::WRL::ComPtr<ID3D11ComputeShader> vertical_shader;
    uint32_t in_width, in_height, out_width, out_height;
};

struct OutputTexture {
    Microsoft::WRL::ComPtr<ID3D11Texture2D> texture;              // NV12 or P010, out_width x out_height
    Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> chroma_srv;  // R8G8_UNORM / R16G16_UNORM
    Microsoft::WRL::ComPtr<ID3D11UnorderedAccessView> chroma_uav; // R8G8_UNORM / R16G16_UNORM
    Microsoft::WRL::ComPtr<ID3D11UnorderedAccessView> luma_uav;   // R8_UNORM / R16_UNORM
};

struct ColorStage {
    // On the ResizeStage's output: R8G8B8A8_UNORM when scaled, B8G8R8A8_UNORM on staging.
    Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> source_srv;
    Microsoft::WRL::ComPtr<ID3D11ComputeShader> convert_shader; // plain mode; null in improved mode
    Microsoft::WRL::ComPtr<ID3D11ComputeShader> chroma_shader;  // improved mode; null in plain mode
    Microsoft::WRL::ComPtr<ID3D11ComputeShader> luma_shader;    // improved mode; null in plain mode
    Microsoft::WRL::ComPtr<ID3D11Buffer> matrix;                // 96 bytes: six rows of four floats
    uint32_t width, height;
};

// --- Shader compilation ---------------------------------------------------------------------------
// The seven compute shaders are HLSL sources inside the executable, compiled once per process with
// D3DCompile from d3dcompiler_47.dll (loaded at run time); the bytecode is kept for every later recording.

// Start-up (user-interface thread): starts compiling on a background thread so that the first recording
// does not wait for it. Calling it again does nothing. If the thread cannot start, the first
// shader_compile_wait compiles on its own thread instead.
void shader_compile_start();

// The encoder set-up (user-interface thread): waits for the compile if it has not finished yet. True
// when all seven shaders have bytecode. On false, `message` holds the text to show the user, naming
// the shader and the compiler's first error line (or why the compiler could not be loaded).
bool shader_compile_wait(wchar_t* message, size_t capacity);

// --- Stages ---------------------------------------------------------------------------------------
// Each create function returns false (having traced the failed call with its name and HRESULT) when a
// Direct3D object could not be created; the record may then hold some objects, which {} releases.
// The create functions that need shaders require a successful shader_compile_wait first.

// Creates staging; when the sizes differ also the two passes of the chosen variant, the intermediate
// texture's views and the output texture with its view. Equal sizes: output = staging, no shaders.
bool resize_stage_create(ResizeStage& stage, ID3D11Device* device, uint32_t in_width, uint32_t in_height,
                         uint32_t out_width, uint32_t out_height, bool gamma_correct);
// Nothing when no scaling is needed; otherwise the horizontal then the vertical pass.
void resize_stage_run(const ResizeStage& stage, ID3D11DeviceContext* context);

// `format` is DXGI_FORMAT_NV12 or DXGI_FORMAT_P010.
bool output_texture_create(OutputTexture& record, ID3D11Device* device, uint32_t width, uint32_t height,
                           DXGI_FORMAT format);

// P010 textures are optional at feature level 11.0: true when `device` makes them with a typed UAV, and
// stores through typed R16_UNORM and R16G16_UNORM views (the luma and chroma planes). A false answer
// traces the first missing capability. Not part of the test seam: it asks the device itself.
bool p010_output_supported(ID3D11Device* device);

// `source_texture` is the ResizeStage's output. bt709: the BT.709 matrix table, else BT.601.
bool color_stage_create(ColorStage& stage, ID3D11Device* device, ID3D11Texture2D* source_texture,
                        uint32_t width, uint32_t height, bool bt709, bool improved);
// Plain: one conversion pass; improved: the chroma pass, then the luma pass.
void color_stage_run(const ColorStage& stage, ID3D11DeviceContext* context, const OutputTexture& output);

// The picture of `from` into `to` (two textures of one output size and format), on a capture thread or
// the video tick thread inside the multithread protection.
void output_texture_copy(ID3D11DeviceContext* context, const OutputTexture& from, const OutputTexture& to);

// The last Direct3D call a create function of the product found failing, and its HRESULT, for the
// self-test's lines; {nullptr, 0} before any failure. User-interface thread only.
struct GpuStageFailure {
    const wchar_t* call;
    long hr;
};
GpuStageFailure gpu_stage_last_failure();

// --- Seam for tests -------------------------------------------------------------------------------
// Wine has no compute-shader compiler and no NV12/P010 views, so a test under Wine can install a
// stand-in (for example one that converts on the CPU). Every function above goes through the table when
// `gpu_stage_override` is not null; the program never sets it.
struct GpuStageFunctions {
    bool (*shader_compile_wait)(wchar_t* message, size_t capacity);
    bool (*resize_stage_create)(ResizeStage& stage, ID3D11Device* device, uint32_t in_width,
                                uint32_t in_height, uint32_t out_width, uint32_t out_height,
                                bool gamma_correct);
    void (*resize_stage_run)(const ResizeStage& stage, ID3D11DeviceContext* context);
    bool (*output_texture_create)(OutputTexture& record, ID3D11Device* device, uint32_t width,
                                  uint32_t height, DXGI_FORMAT format);
    bool (*color_stage_create)(ColorStage& stage, ID3D11Device* device, ID3D11Texture2D* source_texture,
                               uint32_t width, uint32_t height, bool bt709, bool improved);
    void (*color_stage_run)(const ColorStage& stage, ID3D11DeviceContext* context,
                            const OutputTexture& output);
};
extern const GpuStageFunctions* gpu_stage_override; // set by tests on the user-interface thread only
// The copy between output textures for a stand-in that keeps its pictures elsewhere; null (the
// program's value): CopyResource. Set by tests on the user-interface thread only.
using OutputTextureCopyFn = void (*)(ID3D11DeviceContext* context, const OutputTexture& from,
                                     const OutputTexture& to);
extern OutputTextureCopyFn output_texture_copy_override;
