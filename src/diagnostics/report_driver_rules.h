#pragma once
// The report's driver version without Windows: the user-mode driver version's text, and which
// display-class registry key belongs to the adapter. Portable: no Windows header.
#include <cstdint>
#include <string>

// "A.B.C.D" from the four 16-bit parts of IDXGIAdapter::CheckInterfaceSupport's version, highest first.
std::wstring driver_version_text(uint64_t user_mode_driver_version);

// The adapter's PCI identity, as DXGI_ADAPTER_DESC1 gives it.
struct AdapterIds {
    uint32_t vendor, device, subsystem, revision;
};

// How closely a display-class key's "MatchingDeviceId" (the hardware id its driver was installed for)
// names this adapter: 0 when it names another device; otherwise the rank of the hardware id it equals,
// case-insensitively, most specific highest: 4 "PCI\VEN_v&DEV_d&SUBSYS_s&REV_r", 3 "PCI\VEN_v&DEV_d&SUBSYS_s",
// 2 "PCI\VEN_v&DEV_d&REV_r", 1 "PCI\VEN_v&DEV_d" (v, d four hex digits, s eight, r two). A key whose id
// only begins like the adapter's (another device id that starts with the same digits) is not it.
int driver_key_rank(const std::wstring& matching_device_id, const AdapterIds& adapter);
