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

// What the compile found for one shader, for the self-test. Valid after shader_compile_wait returned
// (either way) without a stand-in installed; the texts live for the whole process.
struct ShaderCompileResult {
    const wchar_t* name; // as messages name it, "resize horizontal"
    // D3DCompile's result (a success has bytecode); the error of loading the compiler, as an
    // HRESULT, when it could not be loaded; E_PENDING (0x8000000A) before any compile.
    long hr;
    const wchar_t* first_line; // the compiler's first line of output; empty when it gave none
};
ShaderCompileResult shader_compile_result(ShaderId id);
