#pragma once
// The textures the Windows-side tests and doubles make: 2D, one mip level, one layer, default usage.
#include <d3d11.h>
#include <wrl/client.h>

namespace test_support {

// A texture of `width` x `height` in `format` with `bind` flags, filled from `initial` when given; null
// when the device refuses it.
inline Microsoft::WRL::ComPtr<ID3D11Texture2D> make_texture(ID3D11Device* device, UINT width, UINT height,
                                                            DXGI_FORMAT format = DXGI_FORMAT_B8G8R8A8_UNORM,
                                                            UINT bind = D3D11_BIND_SHADER_RESOURCE,
                                                            const D3D11_SUBRESOURCE_DATA* initial = nullptr) {
    D3D11_TEXTURE2D_DESC d{};
    d.Width = width;
    d.Height = height;
    d.MipLevels = d.ArraySize = 1;
    d.Format = format;
    d.SampleDesc.Count = 1;
    d.Usage = D3D11_USAGE_DEFAULT;
    d.BindFlags = bind;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> texture;
    if (!device || FAILED(device->CreateTexture2D(&d, initial, &texture))) return nullptr;
    return texture;
}

} // namespace test_support
