#pragma once
// A CPU reference of the GPU stages, written from their description (not from the shaders), in double
// precision: the two-pass Mitchell-Netravali reduction, plain and improved conversion to limited-range
// Y'CbCr 4:2:0 with MPEG-2 chroma siting.
#include <cstdint>
#include <vector>

#include "convert_options.h"

// Same inputs and output layout as gpu_convert.
std::vector<uint8_t> reference_convert(const std::vector<uint8_t>& bgra, uint32_t in_width,
                                       uint32_t in_height, const ConvertOptions& options);

// The scaling alone (the two passes), B8G8R8A8 in and out (alpha 0), as the resize stage leaves it.
std::vector<uint8_t> reference_resize(const std::vector<uint8_t>& bgra, uint32_t in_width, uint32_t in_height,
                                      uint32_t out_width, uint32_t out_height, bool gamma_correct);
