// The report's adapter table under Wine: the driver version comes from CheckInterfaceSupport asked with
// the DXGI device interface, the one it answers for (it is documented to fail for Direct3D 11's).
#include <gtest/gtest.h>

#include <windows.h>
#include <dxgi.h>
#include <wrl/client.h>

#include <cwchar>

#include "core/settings.h"
#include "diagnostics/report_machine.h"
#include "support/win_test_support.h"

namespace {

using Microsoft::WRL::ComPtr;

TEST(ReportMachine, DriverVersionIsTheOneTheDxgiDeviceInterfaceReports) {
    Settings s{};
    settings_fill_defaults(s);
    ReportRecord record{};
    fill_adapter_table(s, record);
    ComPtr<IDXGIFactory1> factory;
    ASSERT_EQ(CreateDXGIFactory1(IID_PPV_ARGS(&factory)), S_OK);
    int compared = 0;
    for (UINT i = 0; i < record.adapter_count; ++i) {
        ComPtr<IDXGIAdapter1> adapter;
        ASSERT_EQ(factory->EnumAdapters1(i, &adapter), S_OK);
        LARGE_INTEGER umd{};
        if (FAILED(adapter->CheckInterfaceSupport(__uuidof(IDXGIDevice), &umd))) continue;
        wchar_t want[64];
        std::swprintf(want, 64, L"%u.%u.%u.%u", static_cast<unsigned>(HIWORD(umd.HighPart)),
                      static_cast<unsigned>(LOWORD(umd.HighPart)), static_cast<unsigned>(HIWORD(umd.LowPart)),
                      static_cast<unsigned>(LOWORD(umd.LowPart)));
        EXPECT_STREQ(record.adapters[i].driver_version, want) << "adapter " << i;
        ++compared;
    }
    if (compared == 0) GTEST_SKIP() << "no adapter here answers CheckInterfaceSupport(IDXGIDevice)";
}

} // namespace
