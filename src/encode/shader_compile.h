#pragma once
// The seven compute shaders by role, and their bytecode once shader_compile_wait succeeded (see
// gpu_stages.h for the compile service itself).
#include <cstddef>

enum class ShaderId {
    resize_horizontal,
    resize_vertical,
    resize_horizontal_gamma,
    resize_vertical_gamma,
    convert,
    convert_chroma,
    convert_luma,
};
inline constexpr size_t shader_count = 7;

struct ShaderBytecode {
    const void* data;
    size_t size;
};
// Valid only after shader_compile_wait returned true; the bytes live for the whole process.
ShaderBytecode shader_bytecode(ShaderId id);
