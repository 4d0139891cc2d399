#pragma once
// GPU stages for the replay under Wine (gpu_stage_override): the same scaling and conversion as the
// compute shaders, computed on the CPU as fast versions of the shaders' reference
// (src/encode/convert_reference.h): replay_resize and replay_convert, checked against it natively.
//
// Reading a texture back costs tens of milliseconds under Wine (each map waits for the whole GL
// pipeline), far too much for real time, so the doubles keep what the GPU would hold on the CPU side:
// the deliverer names the picture it is delivering, the resize stage takes the captured area from it
// (the whole picture at the top-left of the staging texture, the rest black, as the frame path copies
// a monitor's frame), and the conversion leaves its planes beside the output texture, where the sink
// writer double reads them. The output textures themselves are plain R8 (NV12) or R16 (P010)
// textures of width x height * 3 / 2, since Wine has no NV12 or P010 textures.
#include <d3d11.h>

#include <cstdint>
#include <vector>

#include "encode/gpu_stages.h"

extern const GpuStageFunctions replay_gpu_stages;

// The picture being delivered on the calling thread (B8G8R8A8, rows packed), or null after it.
struct ReplayPicture {
    const uint8_t* bgra;
    uint32_t width, height;
};
void replay_set_delivered_picture(const ReplayPicture* picture);

// The planes last converted into `output` (luma, then interleaved Cb,Cr; 1 or 2 bytes per value);
// empty when nothing was converted into it. Any thread.
std::vector<uint8_t> replay_converted_planes(ID3D11Texture2D* output);

// The copy between output textures (output_texture_copy_override): the planes beside `from` become
// the planes beside `to`.
void replay_copy_output(ID3D11DeviceContext* context, const OutputTexture& from, const OutputTexture& to);

// Conversions done so far and their total CPU time in microseconds (for the replay's report).
struct ReplayConversionCost {
    uint64_t conversions, microseconds;
};
ReplayConversionCost replay_conversion_cost();
