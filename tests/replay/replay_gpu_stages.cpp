#include "replay/replay_gpu_stages.h"

#include <wrl/client.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "replay/replay_convert.h"
#include "replay/replay_resize.h"
#include "support/test_texture.h"

using Microsoft::WRL::ComPtr;

namespace {

// What the create functions were asked for; written on the user-interface thread before the capture
// thread runs the stages.
struct Choices {
    bool gamma_correct = false;
    bool bt709 = true;
    bool improved = false;
    bool p010 = false;
} choices;

thread_local const ReplayPicture* delivered = nullptr;
// The resize stage's result for the colour stage, on the capture thread that runs both.
thread_local std::vector<uint8_t> staged;
// The staging picture before scaling, and the scaling's weights for the current sizes.
thread_local std::vector<uint8_t> unscaled;
thread_local ReplayResizer resizer;

std::atomic<uint64_t> conversions{0}, conversion_us{0}; // capture thread adds, the replay reads at the end

int64_t now_us() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return counter.QuadPart * 1000000 / frequency.QuadPart;
}

std::mutex planes_lock; // the capture thread stores, the encoder worker reads
std::map<ID3D11Texture2D*, std::vector<uint8_t>> planes_of;

using test_support::make_texture;

bool compile_nothing(wchar_t*, size_t) {
    return true;
}

bool resize_create(ResizeStage& stage, ID3D11Device* device, uint32_t in_width, uint32_t in_height,
                   uint32_t out_width, uint32_t out_height, bool gamma_correct) {
    stage.staging = make_texture(device, in_width, in_height, DXGI_FORMAT_B8G8R8A8_UNORM,
                                 D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
    if (!stage.staging) return false;
    if (in_width == out_width && in_height == out_height) {
        stage.output = stage.staging;
    } else {
        stage.output = make_texture(device, out_width, out_height, DXGI_FORMAT_B8G8R8A8_UNORM,
                                    D3D11_BIND_SHADER_RESOURCE);
        if (!stage.output) return false;
    }
    stage.in_width = in_width;
    stage.in_height = in_height;
    stage.out_width = out_width;
    stage.out_height = out_height;
    choices.gamma_correct = gamma_correct;
    return true;
}

// The staging picture (the delivered picture at the top-left, black elsewhere), scaled when asked.
void resize_run(const ResizeStage& stage, ID3D11DeviceContext*) {
    staged.clear();
    if (!delivered) return;
    const int64_t start = now_us();
    const bool scaled = stage.in_width != stage.out_width || stage.in_height != stage.out_height;
    if (scaled && delivered->width == stage.in_width && delivered->height == stage.in_height) {
        // The staging picture would be the delivered one as it is: scaled from there without a copy.
        resizer.run(delivered->bgra, stage.in_width, stage.in_height, stage.out_width, stage.out_height,
                    choices.gamma_correct, staged);
        conversion_us += static_cast<uint64_t>(now_us() - start);
        return;
    }
    // The buffers keep their size from frame to frame: no allocation per frame.
    std::vector<uint8_t>& picture = scaled ? unscaled : staged;
    picture.assign(size_t{stage.in_width} * stage.in_height * 4, 0);
    const uint32_t rows = std::min(stage.in_height, delivered->height);
    const size_t row_bytes = size_t{std::min(stage.in_width, delivered->width)} * 4;
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(picture.data() + y * size_t{stage.in_width} * 4,
                    delivered->bgra + y * size_t{delivered->width} * 4, row_bytes);
    if (scaled)
        resizer.run(picture.data(), stage.in_width, stage.in_height, stage.out_width, stage.out_height,
                    choices.gamma_correct, staged);
    conversion_us += static_cast<uint64_t>(now_us() - start);
}

bool output_create(OutputTexture& record, ID3D11Device* device, uint32_t width, uint32_t height,
                   DXGI_FORMAT format) {
    choices.p010 = format == DXGI_FORMAT_P010;
    record.texture =
        make_texture(device, width, height * 3 / 2,
                     choices.p010 ? DXGI_FORMAT_R16_UNORM : DXGI_FORMAT_R8_UNORM, D3D11_BIND_SHADER_RESOURCE);
    return record.texture != nullptr;
}

bool color_create(ColorStage& stage, ID3D11Device* device, ID3D11Texture2D* source, uint32_t width,
                  uint32_t height, bool bt709, bool improved) {
    stage.width = width;
    stage.height = height;
    choices.bt709 = bt709;
    choices.improved = improved;
    return SUCCEEDED(device->CreateShaderResourceView(source, nullptr, &stage.source_srv));
}

void color_run(const ColorStage& stage, ID3D11DeviceContext*, const OutputTexture& output) {
    if (staged.size() != size_t{stage.width} * stage.height * 4) return; // nothing delivered: no picture
    const int64_t start = now_us();
    std::vector<uint8_t> planes;
    (choices.improved ? replay_convert_improved : replay_convert_plain)(
        staged.data(), stage.width, stage.height, choices.p010, !choices.bt709, planes);
    conversion_us += static_cast<uint64_t>(now_us() - start);
    ++conversions;
    std::lock_guard lock(planes_lock);
    planes_of[output.texture.Get()] = std::move(planes);
}

} // namespace

const GpuStageFunctions replay_gpu_stages = {compile_nothing, resize_create, resize_run,
                                             output_create,   color_create,  color_run};

void replay_set_delivered_picture(const ReplayPicture* picture) {
    delivered = picture;
}

std::vector<uint8_t> replay_converted_planes(ID3D11Texture2D* output) {
    std::lock_guard lock(planes_lock);
    const auto found = planes_of.find(output);
    return found == planes_of.end() ? std::vector<uint8_t>{} : found->second;
}

void replay_copy_output(ID3D11DeviceContext*, const OutputTexture& from, const OutputTexture& to) {
    std::lock_guard lock(planes_lock);
    const auto found = planes_of.find(from.texture.Get());
    if (found == planes_of.end())
        planes_of.erase(to.texture.Get());
    else
        planes_of[to.texture.Get()] = found->second;
}

ReplayConversionCost replay_conversion_cost() {
    return {conversions.load(), conversion_us.load()};
}
