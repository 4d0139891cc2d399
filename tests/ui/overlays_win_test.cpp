// The start countdown and the region overlay on the real main window under Wine: timer 3 stepping the
// tooltip, the click-through countdown overlay, cancelling by shortcut, and a region drawn, moved past
// the monitor's edge and confirmed (clipped to the monitor), the wait for the compositor before the
// monitor is copied, no taskbar button in either role, and labels and grab zones at the monitor's DPI.
#include <gtest/gtest.h>

#include <windows.h>
#include <dwmapi.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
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
#include "ui/dialogs/dialog_plumbing.h"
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

// Stands for DwmFlush: notes whether the main window (here: the countdown) was still shown, and
// paints a marker on the screen, which a copy taken after the wait holds.
constexpr RECT marker{0, 0, 16, 16};
constexpr COLORREF marker_colour = RGB(0, 200, 100);
std::vector<bool> waited_while_shown;
HRESULT WINAPI record_compositor_wait() {
    waited_while_shown.push_back(IsWindowVisible(main_window) != FALSE);
    HDC screen = GetDC(nullptr);
    const HBRUSH brush = CreateSolidBrush(marker_colour);
    FillRect(screen, &marker, brush);
    DeleteObject(brush);
    ReleaseDC(nullptr, screen);
    return S_OK;
}

// Stands for the region start: the recording runs, so the window becomes the region border.
void region_start_that_records(HMONITOR, const RECT&) {
    recording.active = true;
}

// The shell gives a visible top-level window a taskbar button and an Alt+Tab entry when it has
// WS_EX_APPWINDOW, or when it has no owner and is no tool window.
bool has_taskbar_button(HWND window) {
    const LONG ex = GetWindowLongW(window, GWL_EXSTYLE);
    if (ex & WS_EX_APPWINDOW) return true;
    return GetWindow(window, GW_OWNER) == nullptr && (ex & WS_EX_TOOLWINDOW) == 0;
}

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
        waited_while_shown.clear();
        region_wait_for_compositor = record_compositor_wait;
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
        region_wait_for_compositor = DwmFlush;
        region_window_dpi = get_window_dpi;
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

// The countdown is the same window: the overlay copies the monitor only after the compositor has drawn
// a frame without it, or the frozen picture would show the countdown. The picture holds what the wait
// painted on the screen.
TEST_F(Overlays, RegionOverlayWaitsForTheCompositorBetweenHidingTheCountdownAndCopying) {
    SetCursorPos(300, 300); // off the marker
    settings.StartDelaySec = 1;
    request_capture(capture_region);
    ASSERT_TRUE(countdown_overlay_visible());
    EXPECT_TRUE(waited_while_shown.empty());
    tick(); // the countdown ends: hidden, then the region overlay opens
    ASSERT_TRUE(region_overlay_open());
    ASSERT_EQ(waited_while_shown.size(), 1u) << "the monitor was copied without waiting for the compositor";
    EXPECT_FALSE(waited_while_shown[0]) << "waited while the countdown was still shown";

    // A selection over the marker shows the undimmed picture there.
    mouse(WM_LBUTTONDOWN, MK_LBUTTON, 0, 0);
    mouse(WM_MOUSEMOVE, MK_LBUTTON, 40, 40);
    mouse(WM_LBUTTONUP, 0, 40, 40);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 64, 64);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    paint_region_overlay(memory, RECT{0, 0, 64, 64});
    const COLORREF seen = GetPixel(memory, 8, 8);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(seen, marker_colour) << "the monitor was copied before the wait";
}

// Neither the overlay nor the border around the recorded region shows up in the taskbar or Alt+Tab
// (clicking such a button would activate the click-through border).
TEST_F(Overlays, NeitherOverlayNorBorderShowsATaskbarButton) {
    open_region_overlay(region_start_that_records);
    ASSERT_TRUE(region_overlay_open());
    ASSERT_TRUE(IsWindowVisible(main_window));
    EXPECT_FALSE(has_taskbar_button(main_window)) << "overlay, extended style 0x" << std::hex << ex_style();

    mouse(WM_LBUTTONDOWN, MK_LBUTTON, 100, 100);
    mouse(WM_MOUSEMOVE, MK_LBUTTON, 300, 200);
    mouse(WM_LBUTTONUP, 0, 300, 200);
    SendMessageW(main_window, WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_TRUE(recording.active);
    EXPECT_FALSE(region_overlay_open());
    ASSERT_TRUE(IsWindowVisible(main_window)) << "the border shows around the region";
    const LONG border_style = WS_EX_LAYERED | WS_EX_TRANSPARENT;
    EXPECT_EQ(ex_style() & border_style, border_style) << "the border lets clicks through";
    EXPECT_FALSE(has_taskbar_button(main_window)) << "border, extended style 0x" << std::hex << ex_style();

    recording.active = false;
    close_region_overlay();
    EXPECT_FALSE(IsWindowVisible(main_window));
}

// Stands for GetDpiForWindow on a monitor of another DPI than the system's (Wine has one DPI only).
UINT stood_for_dpi = 96;
UINT read_stood_for_dpi(HWND) {
    return stood_for_dpi;
}

// The navy fill of the instructions' box as the overlay paints it (inside its one-pixel white outline).
SIZE painted_instructions_box() {
    RECT client{};
    GetClientRect(main_window, &client);
    const int width = client.right, height = client.bottom;
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    SIZE box{0, 0};
    if (bitmap) {
        const HGDIOBJ old = SelectObject(memory, bitmap);
        paint_region_overlay(memory, client);
        GdiFlush();
        const auto* pixels = static_cast<const uint32_t*>(bits);
        int left = width, right = -1, top = height, bottom = -1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if ((pixels[y * width + x] & 0xFFFFFF) == 0x000080) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        if (right >= left) box = {right - left + 1, bottom - top + 1};
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return box;
}

// The fill the box must have with a 16-pixel label font scaled to `dpi`: three lines high and two
// lines wider than the longer line, less the outline.
SIZE wanted_instructions_box(UINT dpi) {
    HDC screen = GetDC(nullptr);
    const HFONT font = CreateFontW(-MulDiv(16, static_cast<int>(dpi), 96), 0, 0, 0, FW_NORMAL, 0, 0, 0,
                                   DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0, L"Segoe UI");
    const HGDIOBJ old_font = SelectObject(screen, font);
    const wchar_t line[] = L"Select region with the mouse and press ENTER to start capture.";
    SIZE text{};
    GetTextExtentPoint32W(screen, line, static_cast<int>(wcslen(line)), &text);
    SelectObject(screen, old_font);
    DeleteObject(font);
    ReleaseDC(nullptr, screen);
    return {text.cx + 2 * text.cy - 2, 3 * text.cy - 2};
}

// At the window's own DPI (under Wine the system's, LogPixels) and on a 200 % monitor of a 100 %
// system: the labels are 16 pixels at 96 DPI scaled, and the selection's edges can be grabbed as far
// out as the sizing frame scaled the same way.
TEST_F(Overlays, LabelsAndGrabZonesFollowTheMonitorDpi) {
    using GetSystemMetricsForDpiFn = int(WINAPI*)(int, UINT);
    const auto metric_for_dpi = reinterpret_cast<GetSystemMetricsForDpiFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetSystemMetricsForDpi")));
    if (!metric_for_dpi) GTEST_SKIP() << "GetSystemMetricsForDpi is missing";
    const int frame_96 = metric_for_dpi(SM_CXFRAME, 96);
    const UINT own_dpi = GetDpiForWindow(main_window);
    for (const UINT dpi : {own_dpi, 192u}) {
        stood_for_dpi = dpi;
        region_window_dpi = read_stood_for_dpi;
        open_region_overlay(nullptr);
        ASSERT_TRUE(region_overlay_open());
        const SIZE painted = painted_instructions_box();
        const SIZE wanted = wanted_instructions_box(dpi);
        EXPECT_EQ(painted.cy, wanted.cy) << "label height at " << dpi << " DPI";
        EXPECT_EQ(painted.cx, wanted.cx) << "label width at " << dpi << " DPI";

        const int grab = MulDiv(frame_96, static_cast<int>(dpi), 96);
        mouse(WM_LBUTTONDOWN, MK_LBUTTON, 100, 100);
        mouse(WM_MOUSEMOVE, MK_LBUTTON, 300, 200);
        mouse(WM_LBUTTONUP, 0, 300, 200);
        mouse(WM_LBUTTONDOWN, MK_LBUTTON, 100 - grab, 150); // the outermost pixel of the left edge
        mouse(WM_MOUSEMOVE, MK_LBUTTON, 60, 150);
        mouse(WM_LBUTTONUP, 0, 60, 150);
        const RegionSelection& s = region_selection();
        EXPECT_TRUE(s.selected);
        EXPECT_EQ(s.x0, 60) << "the left edge was not grabbed " << grab << " pixels out at " << dpi << " DPI";
        EXPECT_EQ(s.x1, 300);
        mouse(WM_LBUTTONDOWN, MK_LBUTTON, s.x0 - grab - 1, 150); // just outside: a new rectangle
        mouse(WM_LBUTTONUP, 0, s.x0 - grab - 1, 150);
        EXPECT_FALSE(s.selected) << "grabbed beyond the zone at " << dpi << " DPI";
        cancel_region_overlay();
    }
}

} // namespace
