#pragma once
// What one conversion of the GPU stages is asked for: the output size and format, the matrix, and the
// two optional refinements.
#include <cstdint>

struct ConvertOptions {
    uint32_t out_width, out_height;
    bool p010, bt601, gamma_correct, improved;
};
