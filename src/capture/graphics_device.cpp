// create_graphics_device: the Direct3D 11 device of one recording.
#include <dxgi1_6.h>

#include "core/settings.h"
#include "core/trace.h"
#include "core/notices.h"
#include "capture/capture.h"
#include "capture/graphics_device_rules.h"
#include "core/app.h"

using Microsoft::WRL::ComPtr;

namespace {

// The adapter HardwareEncoder asks for; null (silently) when DXGI cannot give it.
ComPtr<IDXGIAdapter> preferred_adapter() {
    ComPtr<IDXGIFactory> factory;
    ComPtr<IDXGIFactory6> factory6;
    ComPtr<IDXGIAdapter> adapter;
    if (FAILED(CreateDXGIFactory(IID_PPV_ARGS(&factory))) || FAILED(factory.As(&factory6))) return nullptr;
    const DXGI_GPU_PREFERENCE preference = settings.HardwarePreferIntegrated
                                               ? DXGI_GPU_PREFERENCE_MINIMUM_POWER
                                               : DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE;
    if (FAILED(factory6->EnumAdapterByGpuPreference(0, preference, IID_PPV_ARGS(&adapter)))) return nullptr;
    return adapter;
}

} // namespace

HRESULT make_graphics_device(ComPtr<ID3D11Device>& device, HRESULT& video_result) {
    device.Reset();
    video_result = S_FALSE;
    const ComPtr<IDXGIAdapter> adapter = settings.HardwareEncoder ? preferred_adapter() : nullptr;
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    const D3D_DRIVER_TYPE driver = adapter ? D3D_DRIVER_TYPE_UNKNOWN : D3D_DRIVER_TYPE_HARDWARE;
    HRESULT hr = E_FAIL;
    // A hardware encoder reaches ID3D11VideoDevice through the DXGI device manager, which asks for a
    // device made with video support. The retry without it serves the self-test's other checks only: a
    // recording refuses such a device (create_graphics_device), there is no fallback on it.
    if (settings.HardwareEncoder) {
        hr = capture_platform.create_d3d11_device(adapter.Get(), driver, nullptr,
                                                  D3D11_CREATE_DEVICE_VIDEO_SUPPORT, &level, 1,
                                                  D3D11_SDK_VERSION, &device, nullptr, nullptr);
        if (FAILED(hr))
            trace_eventf(L"capture.device_video_support_failed call=D3D11CreateDevice hr=0x%08X",
                         static_cast<unsigned>(hr));
        video_result = hr;
    }
    if (FAILED(hr)) {
        device.Reset();
        hr = capture_platform.create_d3d11_device(adapter.Get(), driver, nullptr, 0, &level, 1,
                                                  D3D11_SDK_VERSION, &device, nullptr, nullptr);
    }
    if (FAILED(hr)) {
        device.Reset();
        trace_eventf(L"capture.device_failed call=D3D11CreateDevice hr=0x%08X", static_cast<unsigned>(hr));
    }
    return hr;
}

ComPtr<ID3D11Device> create_graphics_device() {
    ComPtr<ID3D11Device> device;
    HRESULT video_result = S_FALSE;
    if (FAILED(make_graphics_device(device, video_result))) {
        tray_balloon(L"Cannot create D3D11 device!", L"Error", NIIF_ERROR);
        return nullptr;
    }
    if (FAILED(video_result)) {
        // GPU Encoder is on, and the driver makes no device the encoder's device manager takes.
        ComPtr<IDXGIDevice> dxgi_device;
        ComPtr<IDXGIAdapter> adapter;
        DXGI_ADAPTER_DESC desc{};
        if (FAILED(device.As(&dxgi_device)) || FAILED(dxgi_device->GetAdapter(&adapter)) ||
            FAILED(adapter->GetDesc(&desc)))
            desc = DXGI_ADAPTER_DESC{};
        show_notice(
            video_support_refusal_text(desc.Description, desc.VendorId, desc.DeviceId, video_result).c_str(),
            app_caption, MB_ICONERROR);
        return nullptr;
    }
    return device;
}
