// The pre-flight test's temporary limits and the settings dialog under Wine, in this process: Settings
// opened while a test's limits are in memory shows and saves the user's own limits (an edit there is
// what the test gives back), and a start the pre-flight dialog asked for does not happen while Settings
// is open.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <string>

#include "core/app.h"
#include "core/hotkeys.h"
#include "core/recording.h"
#include "core/settings_store.h"
#include "recording/capture_request.h"
#include "shell/preflight_start.h"
#include "shell/tray.h"
#include "support/win_test_support.h"
#include "ui/dialog_test_support.h"
#include "ui/dialogs/dialog_scroll_panel.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/preflight/preflight_dialog.h"

using namespace test_support;

namespace {

constexpr int enable_length_box = 130, length_field = 131, enable_size_box = 140;

BOOL WINAPI no_notify(DWORD, NOTIFYICONDATAW*) {
    return TRUE;
}

class PreflightSettings : public ::testing::Test {
  protected:
    void SetUp() override {
        (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        settings_set_defaults(settings);
        settings.EnableLimitLength = 1;
        settings.LimitLength = 600; // the user's own limits
        settings.EnableLimitSize = 1;
        // No global shortcuts: OK registers them again, and another program may hold the defaults.
        settings.ShortcutMonitor = settings.ShortcutWindow = settings.ShortcutRect = settings.ShortcutPause =
            0;
        requested_capture_type = -1;
        saved_ini_ = ini_path;
        ini_path = dir_.file(L"vorlith.ini");
        reset_recording();
        app_exiting = false;
        cli_mode = false;
        tray_notify_icon = no_notify;
        main_window =
            CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        install_preflight_hooks();
        // A test was asked for: its limits replace the user's in memory, as the pre-flight dialog does.
        preflight.saved_limits = apply_test_limits(settings);
        preflight.test_limits_active = true;
        preflight.test_pending = true;
    }
    void TearDown() override {
        preflight_abandon_test();
        close_preflight_dialog();
        unregister_hotkeys();
        DestroyWindow(main_window);
        main_window = nullptr;
        ini_path = saved_ini_;
        tray_notify_icon = Shell_NotifyIconW;
        settings_dialog_open = false;
    }

    static std::wstring field_text(HWND dialog, int id) {
        wchar_t text[64] = L"";
        GetWindowTextW(dialog_control(dialog, id), text, 64);
        return text;
    }
    static bool box_checked(HWND dialog, int id) {
        return SendMessageW(dialog_control(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    uint32_t saved_value(const wchar_t* key) const {
        return GetPrivateProfileIntW(L"vorlith", key, 12345, ini_path.c_str());
    }

    TempDir dir_;
    std::wstring saved_ini_;
};

TEST_F(PreflightSettings, SettingsOpenedDuringATestShowAndSaveTheUsersOwnLimits) {
    struct Shown {
        std::wstring length;
        bool length_on, size_on;
    } shown{};
    dialog_test::run_in_modal_loop([&] {
        const HWND dialog = settings_dialog_window();
        ASSERT_NE(dialog, nullptr);
        shown = {field_text(dialog, length_field), box_checked(dialog, enable_length_box),
                 box_checked(dialog, enable_size_box)};
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    EXPECT_EQ(tray_open_settings(), 1);
    EXPECT_EQ(shown.length, L"600") << "the user's limit, not the test's 5 seconds";
    EXPECT_TRUE(shown.length_on);
    EXPECT_TRUE(shown.size_on);
    EXPECT_EQ(saved_value(L"LimitLength"), 600u) << "the file keeps the user's limits";
    EXPECT_EQ(saved_value(L"EnableLimitLength"), 1u);
    EXPECT_EQ(saved_value(L"EnableLimitSize"), 1u);
    EXPECT_EQ(settings.LimitLength, 5u) << "the running test keeps its own limit";
    EXPECT_EQ(settings.EnableLimitSize, 0u);
    preflight_abandon_test();
    EXPECT_EQ(settings.LimitLength, 600u);
    EXPECT_EQ(settings.EnableLimitSize, 1u);
}

TEST_F(PreflightSettings, ALimitChangedDuringATestIsWhatTheTestGivesBack) {
    dialog_test::run_in_modal_loop([&] {
        const HWND dialog = settings_dialog_window();
        ASSERT_NE(dialog, nullptr);
        SetWindowTextW(dialog_control(dialog, length_field), L"900");
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    EXPECT_EQ(tray_open_settings(), 1);
    EXPECT_EQ(saved_value(L"LimitLength"), 900u);
    EXPECT_EQ(settings.LimitLength, 5u);
    preflight_abandon_test();
    EXPECT_EQ(settings.LimitLength, 900u) << "the user's new limit, not the one from before the test";
}

TEST_F(PreflightSettings, NoStartFromThePreflightDialogWhileSettingsIsOpen) {
    preflight.mode = capture_monitor;
    preflight.monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    settings_dialog_open = true; // Settings opened after the dialog asked for the start
    preflight_deferred_start(1);
    EXPECT_FALSE(recording.active);
    EXPECT_EQ(requested_capture_type, -1) << "no start was attempted";
    EXPECT_STREQ(preflight.status_text, settings_open_text);
    EXPECT_FALSE(preflight.test_limits_active) << "the test's limits were given back";
    EXPECT_EQ(settings.LimitLength, 600u);
}

} // namespace
