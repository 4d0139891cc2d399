#pragma once
// Media Foundation declarations that MinGW-w64 10 lacks. Prototypes and values from the platform's
// public headers; the imports are in MinGW's libmfplat.a (MFPlat.dll).
#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <evr.h> // IMFTrackedSample (MinGW declares it here)

extern "C" {
HRESULT WINAPI MFTEnum2(GUID guidCategory, UINT32 Flags, const MFT_REGISTER_TYPE_INFO* pInputType,
                        const MFT_REGISTER_TYPE_INFO* pOutputType, IMFAttributes* pAttributes,
                        IMFActivate*** pppMFTActivate, UINT32* pnumMFTActivate);
HRESULT WINAPI MFCreateTrackedSample(IMFTrackedSample** ppMFSample);
}

// {1D39518C-E220-4DA8-A07F-BA172552D6B1}: blob holding the adapter LUID for MFTEnum2.
inline constexpr GUID vorlith_MFT_ENUM_ADAPTER_LUID = {
    0x1d39518c, 0xe220, 0x4da8, {0xa0, 0x7f, 0xba, 0x17, 0x25, 0x52, 0xd6, 0xb1}};
