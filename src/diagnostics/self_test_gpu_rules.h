#pragma once
// The self-test's GPU verdict without the GPU: the built-in test picture, the comparison of a converted
// picture with the CPU reference, and the verdict on it. Portable: no Windows header.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The built-in test picture, B8G8R8A8 rows packed (alpha 255): a horizontal red ramp, a green
// checkerboard of 4-pixel squares (sharp edges), a blue pattern across both directions, and a white
// square of a quarter of the height whose left edge moves 2 pixels right per `frame` (so that an
// encoder sees motion). Frame 0 is what the GPU group converts.
std::vector<uint8_t> self_test_picture(uint32_t width, uint32_t height, uint32_t frame);

// Where two converted pictures (the layout of reference_convert: the luma plane, then interleaved
// Cb,Cr; one byte per value, or two little-endian bytes with p010) differ most.
struct ConvertComparison {
    bool same_size;         // false: the sizes differ and nothing else was compared
    uint32_t worst;         // largest difference, in the format's codes (255 or 65535 full scale)
    const wchar_t* plane;   // the worst sample's plane: L"Y", L"Cb" or L"Cr"
    uint32_t x, y;          // its position in that plane (chroma: in chroma samples)
    size_t beyond_one_step; // samples off by more than one 8-bit step (257 codes with p010)
    size_t samples;
};
// `width` x `height` is the luma size (both even).
ConvertComparison compare_converted(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                                    uint32_t width, uint32_t height, bool p010);

// The bounds of the shader tests: no sample off by more than 8 steps of 8 bits, and at most 1% of the
// samples by more than one step (the GPU samples with 8-bit sub-texel precision and keeps the scaled
// picture at 8 bits; the improved luma magnifies such differences near black).
inline constexpr uint32_t gpu_worst_steps = 8;
inline constexpr uint32_t gpu_beyond_one_step_percent = 1;

struct GpuVerdict {
    bool ok;
    std::wstring detail; // the worst error and where it is, and the share beyond one step, with the bounds
};
GpuVerdict gpu_comparison_verdict(const ConvertComparison& comparison, bool p010);
