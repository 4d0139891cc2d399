#pragma once
// The GPU stages run with the project's own shaders (SPIR-V made by glslc from src/encode/shaders) on a
// Vulkan device, in the order and with the sizes the Direct3D code uses. Used by the shader tests and by
// scripts/gpu-convert.sh.
#include <cstdint>
#include <string>
#include <vector>

#include "encode/convert_reference.h"
#include "vulkan_compute.h"

// `bgra`: in_width x in_height B8G8R8A8 pixels (the staging texture). Result: raw NV12 (8-bit) or P010
// (16-bit little-endian words): the luma plane, then the interleaved Cb,Cr plane at half size.
bool gpu_convert(vulkan_compute::Runner& runner, const std::string& spirv_dir,
                 const std::vector<uint8_t>& bgra, uint32_t in_width, uint32_t in_height,
                 const ConvertOptions& options, std::vector<uint8_t>& yuv, std::string& why,
                 std::vector<uint8_t>* scaled = nullptr);
// `scaled`, when given, receives the B8G8R8A8 picture after scaling (alpha 0), or the input unchanged.
