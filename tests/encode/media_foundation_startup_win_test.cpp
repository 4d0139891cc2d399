// Start-up's MFStartup through the lifetime seam: a failing MFStartup (E_NOTIMPL, as on a Windows "N"
// edition or in safe mode) makes every recording attempt say what to install, and MFShutdown balances
// exactly the MFStartup that succeeded.
#include <gtest/gtest.h>

#include <windows.h>
#include <mferror.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "core/app.h"
#include "core/notices.h"
#include "core/recording.h"
#include "core/trace.h"
#include "encode/media_foundation.h"
#include "recording/capture_request.h"
#include "support/win_test_support.h"

using test_support::narrow;

namespace {

// Stands for the platform's pair: MFShutdown must be called once for every MFStartup that succeeded,
// and never without one.
struct LifetimeDouble {
    HRESULT startup_result = S_OK;
    int startups = 0, shutdowns = 0, outstanding = 0;
};
LifetimeDouble platform;

long double_startup(unsigned long, unsigned long) {
    ++platform.startups;
    if (SUCCEEDED(platform.startup_result)) ++platform.outstanding;
    return platform.startup_result;
}
long double_shutdown() {
    ++platform.shutdowns;
    if (platform.outstanding == 0) {
        ADD_FAILURE() << "MFShutdown without a successful MFStartup";
        return E_UNEXPECTED;
    }
    --platform.outstanding;
    return S_OK;
}

std::vector<std::wstring> balloons;
BOOL WINAPI record_balloon(DWORD, NOTIFYICONDATAW* data) {
    if (data->uFlags & NIF_INFO) balloons.push_back(data->szInfo);
    return TRUE;
}

class MediaFoundationStartup : public ::testing::Test {
  protected:
    void SetUp() override {
        platform = {};
        balloons.clear();
        media_foundation_lifetime = {double_startup, double_shutdown};
        tray_notify_icon = record_balloon;
        saved_cli_mode_ = cli_mode;
    }
    void TearDown() override {
        media_foundation_stop();
        EXPECT_EQ(platform.outstanding, 0) << "every successful MFStartup was shut down";
        // Leaves the process as a good start does (later suites record through Media Foundation).
        platform.startup_result = S_OK;
        EXPECT_TRUE(media_foundation_start());
        media_foundation_stop();
        media_foundation_lifetime = media_foundation_lifetime_product;
        tray_notify_icon = Shell_NotifyIconW;
        cli_mode = saved_cli_mode_;
    }
    bool saved_cli_mode_ = false;
};

TEST_F(MediaFoundationStartup, FailedStartupMakesEveryRecordingAttemptAskForTheFeaturePack) {
    if (!media_foundation_available()) GTEST_SKIP() << "Media Foundation is missing here";
    for (const HRESULT failure : {E_NOTIMPL, static_cast<HRESULT>(MF_E_BAD_STARTUP_VERSION)}) {
        platform.startup_result = failure;
        EXPECT_FALSE(media_foundation_start()) << std::hex << failure;
        EXPECT_FALSE(media_foundation_available()) << "nothing can be recorded";

        // The tray program: a balloon with the text, and no recording.
        cli_mode = false;
        balloons.clear();
        begin_capture(capture_monitor);
        ASSERT_EQ(balloons.size(), 1u);
        EXPECT_EQ(balloons[0], media_foundation_missing_text);
        EXPECT_FALSE(recording.active);

        // Command-line mode: the same text as its one message.
        cli_mode = true;
        NoticeCapture notices;
        begin_capture(capture_window);
        EXPECT_EQ(notices.text(), media_foundation_missing_text);
        EXPECT_FALSE(recording.active);

        media_foundation_stop(); // nothing to balance
        EXPECT_EQ(platform.shutdowns, 0);
    }
    EXPECT_EQ(platform.startups, 2);
}

TEST_F(MediaFoundationStartup, GoodStartupIsShutDownOnceAtTheEnd) {
    if (!media_foundation_available()) GTEST_SKIP() << "Media Foundation is missing here";
    ASSERT_TRUE(media_foundation_start());
    EXPECT_TRUE(media_foundation_available());
    EXPECT_TRUE(media_foundation_start()) << "a second start is the same start";
    EXPECT_EQ(platform.startups, 1);
    media_foundation_stop();
    media_foundation_stop();
    EXPECT_EQ(platform.shutdowns, 1);
    EXPECT_EQ(platform.outstanding, 0);
}

} // namespace
