#pragma once
// A CPU reference of the GPU stages, written from their description (not from the shaders), in double
// precision: the two-pass Mitchell-Netravali reduction, plain and improved conversion to limited-range
// Y'CbCr 4:2:0 with MPEG-2 chroma siting. The self-test compares the stages' output on this machine's
// GPU with it; the shader tests do the same on a software Vulkan device. Portable: no Windows header.
#include <cstdint>
#include <vector>

// What one conversion of the GPU stages is asked for: the output size and format, the matrix, and the
// two optional refinements.
struct ConvertOptions {
    uint32_t out_width, out_height;
    bool p010, bt601, gamma_correct, improved;
};

// `bgra`: in_width x in_height B8G8R8A8 pixels, rows packed. Scales to the output size when it differs
// (as reference_resize), then converts. The result is the luma plane, then the interleaved Cb,Cr plane
// (out_width / 2 x out_height / 2 pairs), rows packed; one byte per value, or with p010 two
// (little-endian 16-bit unorm codes, as a P010 texture holds them).
std::vector<uint8_t> reference_convert(const std::vector<uint8_t>& bgra, uint32_t in_width,
                                       uint32_t in_height, const ConvertOptions& options);

// The scaling alone (the two passes), B8G8R8A8 in and out (alpha 0), as the resize stage leaves it.
std::vector<uint8_t> reference_resize(const std::vector<uint8_t>& bgra, uint32_t in_width, uint32_t in_height,
                                      uint32_t out_width, uint32_t out_height, bool gamma_correct);
