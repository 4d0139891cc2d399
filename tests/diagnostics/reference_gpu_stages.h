#pragma once
// GPU stages for gpu_stage_override that compute on the CPU with the product's reference
// (encode/convert_reference.h) and keep everything in textures, as the real stages do: the scaling
// writes the scaled picture into its output texture, the conversion writes the planes into the output
// texture (R8 or R16, width x height * 3 / 2, since Wine has no NV12 or P010 textures). Slow (a read
// back per run), for small pictures only.
#include "encode/gpu_stages.h"

extern const GpuStageFunctions reference_gpu_stages;

// The same, but the conversion raises the Cr sample at chroma position (2, 1) by 40 codes (8-bit) or
// 40 * 257 (P010): a GPU that gets one sample wrong.
extern const GpuStageFunctions faulty_gpu_stages;
