#pragma once
// Thread-group counts of the GPU stages (16 x 16 threads per group). Portable: no Windows header.
#include <cstdint>

struct DispatchSize {
    uint32_t x, y, z;
    bool operator==(const DispatchSize&) const = default;
};

// ceil(n / 16), as (n + 15) >> 4.
constexpr uint32_t dispatch_groups(uint32_t n) {
    return (n + 15) >> 4;
}
// Horizontal pass: out_width x in_height; vertical pass: out_width x out_height.
constexpr DispatchSize resize_horizontal_dispatch(uint32_t out_width, uint32_t in_height) {
    return {dispatch_groups(out_width), dispatch_groups(in_height), 1};
}
constexpr DispatchSize resize_vertical_dispatch(uint32_t out_width, uint32_t out_height) {
    return {dispatch_groups(out_width), dispatch_groups(out_height), 1};
}
// Plain conversion and the chroma pass: one thread per 2 x 2 block.
constexpr DispatchSize convert_dispatch(uint32_t width, uint32_t height) {
    return {dispatch_groups(width / 2), dispatch_groups(height / 2), 1};
}
// The luma pass of improved conversion: one thread per pixel.
constexpr DispatchSize luma_dispatch(uint32_t width, uint32_t height) {
    return {dispatch_groups(width), dispatch_groups(height), 1};
}

// The conversion's matrix constant buffer: six rows of four floats (the fourth is 0). Rows 0-2 turn
// R'G'B' into Y', Cb, Cr; rows 3-5 turn Y'CbCr back into R', G', B'.
inline constexpr float bt601_matrix[24] = {0.299f,     0.587f, 0.114f, 0.0f,       -0.168736f, -0.331264f,
                                           0.5f,       0.0f,   0.5f,   -0.418688f, -0.081312f, 0.0f,
                                           1.0f,       0.0f,   1.402f, 0.0f,       1.0f,       -0.344136f,
                                           -0.714136f, 0.0f,   1.0f,   1.772f,     0.0f,       0.0f};
inline constexpr float bt709_matrix[24] = {
    0.2126f, 0.7152f, 0.0722f, 0.0f, -0.1146f, -0.3854f, 0.5f,     0.0f, 0.5f, -0.4542f, -0.0458f, 0.0f,
    1.0f,    0.0f,    1.5748f, 0.0f, 1.0f,     -0.1873f, -0.4681f, 0.0f, 1.0f, 1.8556f,  0.0f,     0.0f};
