#pragma once
// The HLSL sources of src/encode/shaders, embedded in the program at build time. Portable.
#include <cstddef>

struct EmbeddedShaderSource {
    const char* file_name; // e.g. "resize.hlsl"
    const char* text;
};
extern const EmbeddedShaderSource embedded_shader_sources[];
extern const size_t embedded_shader_source_count;
