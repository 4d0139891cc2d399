/*
 * Helpers the self-test's GPU and encoder groups share: one formats a check's detail and appends
 * the line to the run, the other makes the B8G8R8A8 frame texture that shaders read.
 */
#include "diagnostics/self_test_checks.h"

#include <cstdarg>
#include <cstdio>

void self_test_add(SelfTest& run, CheckStatus status, const wchar_t* check, bool needed,
                   const wchar_t* format, ...) {
    wchar_t detail[1024];
    va_list arguments;
    va_start(arguments, format);
    const int written = vswprintf(detail, 1024, format, arguments);
    va_end(arguments);
    if (written < 0) detail[1023] = L'\0'; // cut: vswprintf leaves the buffer's contents unspecified
    // The detail is copied into the line, so the stack buffer may go when this returns.
    run.lines.push_back({status, check, detail, needed});
}

Microsoft::WRL::ComPtr<ID3D11Texture2D> self_test_frame_texture(ID3D11Device* device, uint32_t width,
                                                                uint32_t height, const uint8_t* bgra,
                                                                HRESULT& hr) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    // Rows are tightly packed: a 64-pixel width gives a 256-byte row pitch; the slice pitch is
    // unused for a 2D texture.
    const D3D11_SUBRESOURCE_DATA data{bgra, width * 4, 0};
    Microsoft::WRL::ComPtr<ID3D11Texture2D> texture;
    // Without `bgra` the texture is created with no initial data.
    hr = device->CreateTexture2D(&desc, bgra ? &data : nullptr, &texture);
    return texture;
}
