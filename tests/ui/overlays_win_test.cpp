// The start countdown and the region overlay on the real main window under Wine: timer 3 stepping the
// tooltip, the click-through countdown overlay, cancelling by shortcut, and a region drawn, moved past
// the monitor's edge and confirmed (clipped to the monitor).
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "core/app.h"
#include "shell/main_window.h"
#include "core/settings_store.h"
#include "shell/tray.h"
#include "core/ui_resources.h"
#include "core/recording.h"
#include "support/win_test_support.h"
#include "recording/capture_request.h"
#include "ui/overlays/region_overlay.h"

using namespace test_support;

namespace {

std::vector<std::wstring> tooltips;
BOOL WINAPI record_notify(DWORD message, NOTIFYICONDATAW* data) {
    if (message == NIM_MODIFY && (data->uFlags & NIF_TIP)) tooltips.push_back(data->szTip);
    return TRUE;
}

HMODULE exe_module() {
    static const HMODULE module = LoadLibraryExW(environment(L"VORLITH_EXE").c_str(), nullptr,
                                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    return module;
}

constexpr wchar_t test_class[] = L"vorlith_overlay_test";

class Overlays : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(exe_module(), nullptr);
        load_ui_resources(exe_module());
        settings_set_defaults(settings);
        reset_recording();
        tray_clear_problem();
        cli_mode = false;
        app_exiting = false;
        app_exit_code = 0;
        encoder_stop_timed_out = true; // no background threads here: the shutdown must not join them
        tooltips.clear();
        tray_notify_icon = record_notify;
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = main_window_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = test_class;
        RegisterClassExW(&wc);
        main_window = CreateWindowExW(0, test_class, L"Vorlith", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                      wc.hInstance, nullptr);
        ASSERT_NE(main_window, nullptr);
        SetCursorPos(100, 100); // the overlays open on the monitor under the mouse
    }
    void TearDown() override {
        cancel_countdown();
        if (region_overlay_open()) cancel_region_overlay();
        if (main_window && IsWindow(main_window)) DestroyWindow(main_window);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        main_window = nullptr;
        reset_recording();
        cli_mode = false;
        app_exiting = false;
        app_exit_code = 0;
        encoder_stop_timed_out = false;
        tray_notify_icon = Shell_NotifyIconW;
    }
    void tick() { SendMessageW(main_window, WM_TIMER, main_timer_countdown, 0); }
    LONG ex_style() const { return GetWindowLongW(main_window, GWL_EXSTYLE); }
    void mouse(UINT message, WPARAM keys, int x, int y) {
        SendMessageW(main_window, message, keys, MAKELPARAM(x, y));
    }
};

TEST_F(Overlays, CountdownStepsTheTooltipThenOpensTheRegionOverlay) {
    settings.StartDelaySec = 3;
    request_capture(capture_region);
    EXPECT_TRUE(countdown_running());
    ASSERT_TRUE(countdown_overlay_visible());
    EXPECT_TRUE(IsWindowVisible(main_window));
    const LONG overlay_style = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT;
    EXPECT_EQ(ex_style() & overlay_style, overlay_style) << "never takes focus, lets clicks through";
    EXPECT_TRUE(ex_style() & WS_EX_TOPMOST);
    BYTE alpha = 0;
    DWORD flags = 0;
    EXPECT_TRUE(GetLayeredWindowAttributes(main_window, nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 216);
    tick();
    tick();
    ASSERT_GE(tooltips.size(), 3u);
    EXPECT_EQ(tooltips[0], L"Starting region capture in 3...");
    EXPECT_EQ(tooltips[1], L"Starting region capture in 2...");
    EXPECT_EQ(tooltips[2], L"Starting region capture in 1...");
    EXPECT_EQ(countdown_seconds_left(), 1u);
    EXPECT_FALSE(region_overlay_open());
    tick(); // the third tick starts the capture: the region overlay opens
    EXPECT_FALSE(countdown_running());
    EXPECT_FALSE(countdown_overlay_visible());
    ASSERT_TRUE(region_overlay_open());
    EXPECT_EQ(ex_style() & WS_EX_TRANSPARENT, 0) << "the region overlay takes the mouse";
    EXPECT_TRUE(IsWindowVisible(main_window));
    SendMessageW(main_window, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(region_overlay_open());
    EXPECT_FALSE(IsWindowVisible(main_window));
}

TEST_F(Overlays, ShortcutDuringTheCountdownCancelsIt) {
    settings.StartDelaySec = 5;
    request_capture(capture_monitor);
    ASSERT_TRUE(countdown_running());
    EXPECT_EQ(tooltips.back(), L"Starting monitor capture in 5...");
    SendMessageW(main_window, WM_HOTKEY, capture_monitor, 0);
    EXPECT_FALSE(countdown_running());
    EXPECT_FALSE(countdown_overlay_visible());
    EXPECT_FALSE(IsWindowVisible(main_window));
    EXPECT_EQ(ex_style(), 0);
    EXPECT_EQ(tooltips.back(), L"Vorlith - Ready");
    tick(); // a late tick after the cancel does nothing
    EXPECT_FALSE(region_overlay_open());
}

TEST_F(Overlays, CountdownWithoutOverlayCountsInTheTooltipOnly) {
    settings.StartDelaySec = 2;
    settings.ShowStartCountdownOverlay = 0;
    request_capture(capture_region);
    EXPECT_TRUE(countdown_running());
    EXPECT_FALSE(countdown_overlay_visible());
    EXPECT_FALSE(IsWindowVisible(main_window));
    tick();
    EXPECT_EQ(tooltips.back(), L"Starting region capture in 1...");
    tick();
    EXPECT_TRUE(region_overlay_open());
}

TEST_F(Overlays, RegionDrawnMovedPastTheEdgeAndClippedOnEnter) {
    begin_capture(capture_region); // no delay: the overlay opens at once
    ASSERT_TRUE(region_overlay_open());
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(region_monitor(), &info));
    const int width = info.rcMonitor.right - info.rcMonitor.left;
    const int height = info.rcMonitor.bottom - info.rcMonitor.top;
    RECT window{};
    GetWindowRect(main_window, &window);
    EXPECT_EQ(window.right - window.left, width) << "the overlay covers the monitor";

    SendMessageW(main_window, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_TRUE(region_overlay_open()) << "Enter without a selection does nothing";

    mouse(WM_LBUTTONDOWN, MK_LBUTTON, 10, 10);
    mouse(WM_MOUSEMOVE, MK_LBUTTON, 15, 20);
    mouse(WM_LBUTTONUP, 0, 15, 20);
    const RegionSelection& s = region_selection();
    EXPECT_TRUE(s.selected);
    EXPECT_EQ(s.x0, 10);
    EXPECT_EQ(s.y0, 10);
    EXPECT_EQ(s.x1, 16) << "odd distances round up to even";
    EXPECT_EQ(s.y1, 20);

    // A click outside starts a new rectangle; grabbing its inside moves it wholly past the right edge.
    mouse(WM_LBUTTONDOWN, MK_LBUTTON, 300, 300);
    mouse(WM_MOUSEMOVE, MK_LBUTTON, 500, 400);
    mouse(WM_LBUTTONUP, 0, 500, 400);
    EXPECT_EQ(s.x0, 300);
    EXPECT_EQ(s.x1, 500);
    mouse(WM_LBUTTONDOWN, MK_LBUTTON, 400, 350);
    mouse(WM_MOUSEMOVE, MK_LBUTTON, 400 + width - 350, 350);
    mouse(WM_MOUSEMOVE, MK_LBUTTON, 400 + width - 300, 360);
    mouse(WM_LBUTTONUP, 0, 400 + width - 300, 360);
    EXPECT_EQ(s.x0, width);
    EXPECT_EQ(s.x1, width + 200);
    EXPECT_EQ(s.y0, 310);
    EXPECT_EQ(s.y1, 410);

    // Confirming a rectangle wholly off the monitor keeps the overlay open with nothing selected.
    SendMessageW(main_window, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_TRUE(region_overlay_open());
    EXPECT_FALSE(s.selected);

    // A rectangle reaching past the bottom-right corner is clipped to the monitor on Enter.
    mouse(WM_LBUTTONDOWN, MK_LBUTTON, width - 300, height - 200);
    mouse(WM_MOUSEMOVE, MK_LBUTTON, width + 50, height + 51);
    mouse(WM_LBUTTONUP, 0, width + 50, height + 51);
    cli_mode = true; // the start reports on the console instead of a message box
    SendMessageW(main_window, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_FALSE(region_overlay_open());
    EXPECT_EQ(s.x0, width - 300);
    EXPECT_EQ(s.y0, height - 200);
    EXPECT_EQ(s.x1, width);
    EXPECT_EQ(s.y1, height);
    EXPECT_FALSE(recording.active);
    EXPECT_EQ(app_exit_code, 2) << "a command-line region start that did not start ends with code 2";
    EXPECT_FALSE(IsWindowVisible(main_window));
    EXPECT_EQ(ex_style(), 0);
}

TEST_F(Overlays, LosingTheForegroundCancels) {
    begin_capture(capture_region);
    ASSERT_TRUE(region_overlay_open());
    SendMessageW(main_window, WM_ACTIVATEAPP, FALSE, 0);
    EXPECT_FALSE(region_overlay_open());
    EXPECT_EQ(std::wstring(tray_problem_text), L"") << "cancelling is not a problem";
}

} // namespace
