#include "audio/microphones.h"

#include <mmdeviceapi.h>
#include <wrl/client.h>
// initguid makes the header define PKEY_Device_FriendlyName here (as a selectany constant).
#include <initguid.h>
#include <functiondiscoverykeys_devpkey.h>

#include <cwchar>

using Microsoft::WRL::ComPtr;

namespace {

// A CoTaskMemAlloc copy of `text`, or null.
wchar_t* task_copy(const wchar_t* text) {
    const size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (copy) memcpy(copy, text, bytes);
    return copy;
}

} // namespace

uint32_t list_microphones(wchar_t** names, wchar_t** ids, uint32_t max) {
    ComPtr<IMMDeviceEnumerator> enumerator;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&enumerator))))
        return 0;
    ComPtr<IMMDeviceCollection> devices;
    UINT count = 0;
    if (FAILED(enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, &devices)) ||
        FAILED(devices->GetCount(&count)))
        return 0;
    uint32_t filled = 0;
    for (UINT i = 0; i < count && filled < max; ++i) {
        ComPtr<IMMDevice> device;
        if (FAILED(devices->Item(i, &device))) continue;
        LPWSTR id = nullptr;
        if (FAILED(device->GetId(&id)) || !id) continue;
        ComPtr<IPropertyStore> store;
        PROPVARIANT name;
        PropVariantInit(&name);
        const bool named = SUCCEEDED(device->OpenPropertyStore(STGM_READ, &store)) &&
                           SUCCEEDED(store->GetValue(PKEY_Device_FriendlyName, &name)) &&
                           name.vt == VT_LPWSTR && name.pwszVal;
        wchar_t* name_copy = named && names ? task_copy(name.pwszVal) : nullptr;
        PropVariantClear(&name);
        // An entry is added only when its name was read (and, when asked for, copied).
        if (!named || (names && !name_copy)) {
            CoTaskMemFree(id);
            continue;
        }
        if (names) names[filled] = name_copy;
        if (ids)
            ids[filled] = id; // the caller owns the id now
        else
            CoTaskMemFree(id);
        ++filled;
    }
    return filled;
}
