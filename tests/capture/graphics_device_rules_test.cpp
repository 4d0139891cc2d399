#include "capture/graphics_device_rules.h"

#include <gtest/gtest.h>

namespace {

// The refusal names the adapter and its ids (the driver), the call and its code, and both ways on.
TEST(GraphicsDeviceRules, VideoSupportRefusalNamesTheDriverTheCallAndTheWaysOn) {
    const std::wstring text = video_support_refusal_text(L"Test GPU 3000", 0x10DE, 0x1C82, -2147024809);
    for (const wchar_t* part :
         {L"The graphics driver of Test GPU 3000 (vendor 0x10DE, device 0x1C82)",
          L"D3D11_CREATE_DEVICE_VIDEO_SUPPORT failed: 0x80070057", L"Update the graphics driver",
          L"turn off GPU Encoder in Settings to record with the software encoder"})
        EXPECT_NE(text.find(part), std::wstring::npos) << std::string(part, part + wcslen(part));
    EXPECT_NE(video_support_refusal_text(L"", 0x8086, 0x3E92, -2147467259)
                  .find(L"of this graphics card (vendor 0x8086"),
              std::wstring::npos)
        << "an adapter without a name";
}

} // namespace
