// Compiles the embedded HLSL sources once per process with D3DCompile from d3dcompiler_47.dll, on a
// background thread started at start-up; the encoder set-up waits for it.
#include <windows.h>
#include <d3dcompiler.h>
#include <wrl/client.h>

#include <cstdio>
#include <cstring>

#include "core/trace.h"
#include "encode/gpu_stages.h"
#include "encode/shader_compile.h"
#include "encode/shader_sources.h"

// The tests' stand-in for the GPU stages; the stages themselves read it too.
const GpuStageFunctions* gpu_stage_override = nullptr;

using Microsoft::WRL::ComPtr;

namespace {

struct ShaderSpec {
    const wchar_t* name; // shown in messages and traces
    const char* file_name;
    D3D_SHADER_MACRO defines[3];
};

const ShaderSpec shader_specs[shader_count] = {
    {L"resize horizontal", "resize.hlsl", {{"HORIZONTAL", "1"}, {"GAMMA_CORRECT", "0"}, {nullptr, nullptr}}},
    {L"resize vertical", "resize.hlsl", {{"HORIZONTAL", "0"}, {"GAMMA_CORRECT", "0"}, {nullptr, nullptr}}},
    {L"resize horizontal gamma-correct",
     "resize.hlsl",
     {{"HORIZONTAL", "1"}, {"GAMMA_CORRECT", "1"}, {nullptr, nullptr}}},
    {L"resize vertical gamma-correct",
     "resize.hlsl",
     {{"HORIZONTAL", "0"}, {"GAMMA_CORRECT", "1"}, {nullptr, nullptr}}},
    {L"convert", "convert.hlsl", {{nullptr, nullptr}}},
    {L"convert chroma", "convert.hlsl", {{"CHROMA_ONLY", "1"}, {nullptr, nullptr}}},
    {L"convert luma", "convert_luma.hlsl", {{nullptr, nullptr}}},
};

constexpr size_t message_capacity = 512;
constexpr DWORD compile_wait_limit_ms = 60000;

// Written by the compile (the background thread, or the waiting thread when none started); read by the
// user-interface thread after the thread ended (its handle's signal orders the writes before the reads).
ComPtr<ID3DBlob> bytecode[shader_count];
bool compile_ok = false;
wchar_t compile_message[message_capacity];
HRESULT compile_results[shader_count] = {E_PENDING, E_PENDING, E_PENDING, E_PENDING,
                                         E_PENDING, E_PENDING, E_PENDING};
wchar_t compile_lines[shader_count][256];

HANDLE compile_thread = nullptr; // user-interface thread only
bool compile_started = false;
bool compile_finished = false;

const char* find_source(const char* file_name) {
    for (size_t i = 0; i < embedded_shader_source_count; ++i)
        if (std::strcmp(embedded_shader_sources[i].file_name, file_name) == 0)
            return embedded_shader_sources[i].text;
    return nullptr;
}

// The compiler's first line of output, as UTF-16, cut to fit.
void first_line(ID3DBlob* errors, wchar_t* out, size_t capacity) {
    out[0] = L'\0';
    if (!errors || errors->GetBufferSize() == 0) return;
    const char* text = static_cast<const char*>(errors->GetBufferPointer());
    size_t length = 0;
    while (length < errors->GetBufferSize() && text[length] && text[length] != '\n' && text[length] != '\r')
        ++length;
    const int written =
        MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), out, static_cast<int>(capacity - 1));
    out[written > 0 ? written : 0] = L'\0';
}

void compile_all() {
    // System32 only: never a d3dcompiler_47.dll planted beside the exe or in the current folder.
    const HMODULE compiler = LoadLibraryExW(L"d3dcompiler_47.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    const auto compile =
        compiler
            ? reinterpret_cast<pD3DCompile>(reinterpret_cast<void*>(GetProcAddress(compiler, "D3DCompile")))
            : nullptr;
    if (!compile) {
        const DWORD error = GetLastError();
        trace_eventf(L"gpu.shader_compiler_missing error=%lu", error);
        swprintf(compile_message, message_capacity, L"Cannot load the shader compiler (d3dcompiler_47.dll)!");
        for (HRESULT& result : compile_results)
            result = HRESULT_FROM_WIN32(error ? error : ERROR_PROC_NOT_FOUND);
        return;
    }
    // Every shader is compiled even after one failed, so that the self-test can show each result; the
    // message names the first failure.
    bool all = true;
    for (size_t i = 0; i < shader_count; ++i) {
        const ShaderSpec& spec = shader_specs[i];
        const char* source = find_source(spec.file_name);
        ComPtr<ID3DBlob> code, errors;
        HRESULT hr = source ? compile(source, std::strlen(source), spec.file_name, spec.defines, nullptr,
                                      "main", "cs_5_0", D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &errors)
                            : E_FAIL;
        if (SUCCEEDED(hr) && !code) hr = E_FAIL;
        compile_results[i] = hr;
        first_line(errors.Get(), compile_lines[i], 256);
        if (FAILED(hr)) {
            trace_eventf(L"gpu.shader_compile_failed shader=\"%ls\" hr=0x%08X", spec.name,
                         static_cast<unsigned>(hr));
            if (all)
                swprintf(compile_message, message_capacity, L"Cannot compile GPU shader \"%ls\"!\n\n%ls",
                         spec.name,
                         compile_lines[i][0] ? compile_lines[i] : L"(the compiler gave no message)");
            all = false;
            continue;
        }
        bytecode[i] = code;
    }
    compile_ok = all;
}

DWORD WINAPI compile_thread_main(void*) noexcept {
    compile_all();
    return 0;
}

} // namespace

void shader_compile_start() {
    if (compile_started) return;
    compile_started = true;
    compile_thread = CreateThread(nullptr, 0, compile_thread_main, nullptr, 0, nullptr);
    if (!compile_thread)
        trace_eventf(L"gpu.shader_thread_failed call=CreateThread error=%lu", GetLastError());
}

namespace {
bool real_shader_compile_wait(wchar_t* message, size_t capacity) {
    if (!compile_finished) {
        if (compile_thread) {
            if (WaitForSingleObject(compile_thread, compile_wait_limit_ms) != WAIT_OBJECT_0) {
                // Still compiling after a minute: give up on this recording; a later one waits again.
                swprintf(message, capacity, L"The GPU shaders are still compiling. Try again in a moment.");
                return false;
            }
            CloseHandle(compile_thread);
            compile_thread = nullptr;
        } else {
            compile_all(); // no background thread: compile here, once
        }
        compile_finished = true;
        compile_started = true;
    }
    if (!compile_ok) swprintf(message, capacity, L"%ls", compile_message);
    return compile_ok;
}
} // namespace

bool shader_compile_wait(wchar_t* message, size_t capacity) {
    if (gpu_stage_override) return gpu_stage_override->shader_compile_wait(message, capacity);
    return real_shader_compile_wait(message, capacity);
}

ShaderCompileResult shader_compile_result(ShaderId id) {
    const auto i = static_cast<size_t>(id);
    return {shader_specs[i].name, compile_results[i], compile_lines[i]};
}

ShaderBytecode shader_bytecode(ShaderId id) {
    const ComPtr<ID3DBlob>& blob = bytecode[static_cast<size_t>(id)];
    if (!compile_ok || !blob) return {nullptr, 0};
    return {blob->GetBufferPointer(), blob->GetBufferSize()};
}
