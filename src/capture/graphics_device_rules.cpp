/*
 * Builds the message a GPU-encoder recording gives when the driver makes no video-capable device:
 * the adapter, its PCI ids, the failed call's code, and the two ways on.
 */
#include "capture/graphics_device_rules.h"

#include <cwchar>

std::wstring video_support_refusal_text(const wchar_t* adapter, uint32_t vendor, uint32_t device,
                                        int32_t hr) {
    wchar_t ids[64];
    std::swprintf(ids, 64, L" (vendor 0x%04X, device 0x%04X)", vendor, device);
    wchar_t code[16];
    // The cast to unsigned makes a negative HRESULT print as its eight hex digits, with no sign.
    std::swprintf(code, 16, L"0x%08X", static_cast<uint32_t>(hr));
    // A null or empty adapter name falls back to a generic phrase.
    return std::wstring(L"The graphics driver of ") +
           (adapter && *adapter ? adapter : L"this graphics card") + ids +
           L" cannot give the GPU encoder a video device (D3D11CreateDevice with "
           L"D3D11_CREATE_DEVICE_VIDEO_SUPPORT failed: " +
           code +
           L"), which the GPU encoder needs. Update the graphics driver, or turn off GPU Encoder in Settings "
           L"to "
           L"record with the software encoder.";
}
