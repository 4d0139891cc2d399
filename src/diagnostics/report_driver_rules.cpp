/*
 * Formats the driver version DXGI reports, and ranks a registry key's hardware id against the
 * adapter, both without Windows calls.
 */
#include "diagnostics/report_driver_rules.h"

#include <cwchar>

#include "base/windows_names.h"

// Example: 0x001F00000D1F0001 gives "31.0.3359.1".
std::wstring driver_version_text(uint64_t v) {
    wchar_t text[32];
    std::swprintf(text, 32, L"%u.%u.%u.%u", static_cast<unsigned>(v >> 48),
                  static_cast<unsigned>((v >> 32) & 0xFFFF), static_cast<unsigned>((v >> 16) & 0xFFFF),
                  static_cast<unsigned>(v & 0xFFFF));
    return text;
}

// Each id is compared whole, so an id that only begins like one of the four never counts.
int driver_key_rank(const std::wstring& matching_device_id, const AdapterIds& a) {
    wchar_t ids[4][80];
    std::swprintf(ids[0], 80, L"PCI\\VEN_%04X&DEV_%04X&SUBSYS_%08X&REV_%02X", a.vendor, a.device, a.subsystem,
                  a.revision);
    std::swprintf(ids[1], 80, L"PCI\\VEN_%04X&DEV_%04X&SUBSYS_%08X", a.vendor, a.device, a.subsystem);
    std::swprintf(ids[2], 80, L"PCI\\VEN_%04X&DEV_%04X&REV_%02X", a.vendor, a.device, a.revision);
    std::swprintf(ids[3], 80, L"PCI\\VEN_%04X&DEV_%04X", a.vendor, a.device);
    // Tried most specific first, so the first equal id gives the highest rank.
    for (int i = 0; i < 4; ++i)
        if (same_text_ignoring_case(matching_device_id, ids[i])) return 4 - i;
    return 0;
}
