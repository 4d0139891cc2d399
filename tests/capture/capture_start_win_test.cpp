// The three start operations under Wine with real windows and Wine's real Direct3D 11 device: their
// refusals and messages (balloons seen through the tray's function pointer), the device with
// HardwareEncoder 0 and 1, and the device failure message. The capture classes are the doubles.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "shell/tray.h"
#include "capture/capture.h"
#include "capture_doubles.h"
#include "core/text_format.h"
#include "core/trace.h"
#include "core/recording.h"
#include "recording/recording_control.h"
#include "support/win_test_support.h"
#include "ui/hud/hud.h"
#include "core/app.h"
#include "recording/capture_request.h"
#include "shell/main_window.h"
#include "output/manifest_file.h"
#include "ui/dialogs/saved_dialog.h"
#include "core/modeless_dialogs.h"

using namespace capture_doubles;
using test_support::narrow;

namespace {

struct Balloon {
    std::string text, title;
    DWORD icon;
};
std::vector<Balloon> balloons;

BOOL WINAPI record_balloon(DWORD, NOTIFYICONDATAW* data) {
    if (data->uFlags & NIF_INFO)
        balloons.push_back({narrow(data->szInfo), narrow(data->szInfoTitle), data->dwInfoFlags});
    return TRUE;
}

HRESULT WINAPI failing_device(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT,
                              UINT, ID3D11Device**, D3D_FEATURE_LEVEL*, ID3D11DeviceContext**) {
    return DXGI_ERROR_UNSUPPORTED;
}

// Wine refuses WDA_EXCLUDEFROMCAPTURE, without which the HUD never shows; stand in for Windows.
BOOL WINAPI affinity_accepted(HWND, DWORD) {
    return TRUE;
}

bool ignore_frame(Capture&, const CapturedFrame*) {
    return true;
}

class CaptureStart : public ::testing::Test {
  protected:
    void SetUp() override {
        install(ignore_frame);
        item_interop->fail = S_OK;
        pool_statics->fail = S_OK;
        dwm_bounds_result = S_OK;
        dwm_bounds = {0, 0, 400, 300};
        balloons.clear();
        copy_text(saved_folder_, std::size(saved_folder_), settings.OutputFolder);
        // An empty output folder ends every start that gets this far at its first check, with the
        // capture item already created: what is left running afterwards is what these tests check.
        settings.OutputFolder[0] = L'\0';
        tray_notify_icon = record_balloon;
        settings.HardwareEncoder = 0;
        settings.OnlyClientArea = 0;
        settings.KeepRoundedWindowCorners = 1;
        settings.ShowRecordingHUD = 1;
        hud_set_display_affinity = affinity_accepted;
        hud.hud_monitor = nullptr;
        window_ = CreateWindowExW(0, L"STATIC", L"target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 300, 200,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(window_);
    }
    void TearDown() override {
        tray_notify_icon = Shell_NotifyIconW;
        copy_text(settings.OutputFolder, std::size(settings.OutputFolder), saved_folder_);
        capture_platform.create_d3d11_device = D3D11CreateDevice;
        capture_stop();
        hide_recording_hud();
        hud_set_display_affinity = SetWindowDisplayAffinity;
        DestroyWindow(window_);
    }
    void expect_one_balloon(const char* text, const char* title, DWORD icon) {
        ASSERT_EQ(balloons.size(), 1u);
        EXPECT_EQ(balloons[0].text, text);
        EXPECT_EQ(balloons[0].title, title);
        EXPECT_EQ(balloons[0].icon, icon);
    }
    bool have_device() {
        Microsoft::WRL::ComPtr<ID3D11Device> device = create_graphics_device();
        balloons.clear();
        return device != nullptr;
    }
    // The start reached the recording's own start, which refused the empty folder and left nothing.
    void expect_start_refused_cleanly() {
        expect_one_balloon("Output folder does not exist and could not be created.", "Cannot Start Recording",
                           NIIF_WARNING);
        EXPECT_FALSE(recording.active);
        EXPECT_EQ(capture.item, nullptr) << "the capture is stopped again";
        EXPECT_EQ(capture.session, nullptr);
        EXPECT_EQ(hud.display_window, nullptr);
    }
    HWND window_ = nullptr;
    wchar_t saved_folder_[MAX_PATH] = {};
};

TEST_F(CaptureStart, RefusalsComeBeforeAnyDeviceOrHud) {
    const HWND tool = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"tool", WS_POPUP | WS_VISIBLE, 0, 0, 50,
                                      50, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(tool);
    struct Case {
        void (*start)(HWND);
        HWND window;
        const char* text;
    };
    const Case cases[] = {
        {start_window_recording, nullptr, "No window is selected!"},
        {start_window_recording, tool, "Cannot capture toolbar window!"},
    };
    for (const Case& c : cases) {
        balloons.clear();
        c.start(c.window);
        expect_one_balloon(c.text, "Cannot Start Recording", NIIF_WARNING);
    }
    balloons.clear();
    start_monitor_recording(nullptr);
    expect_one_balloon("Unknown monitor!", "Cannot Start Recording", NIIF_WARNING);
    const HMONITOR primary = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
    for (const RECT& empty : {RECT{10, 10, 10, 50}, RECT{10, 50, 60, 50}, RECT{60, 10, 10, 50}}) {
        balloons.clear();
        start_region_recording(primary, empty);
        expect_one_balloon("The selected region is empty. Choose the region again.", "Cannot Start Recording",
                           NIIF_WARNING);
    }
    balloons.clear();
    start_region_recording(nullptr, RECT{0, 0, 10, 10});
    expect_one_balloon("The selected region is empty. Choose the region again.", "Cannot Start Recording",
                       NIIF_WARNING);
    EXPECT_FALSE(hud.display_window) << "refused before the HUD";
    EXPECT_FALSE(recording.active);
    DestroyWindow(tool);
}

TEST_F(CaptureStart, ExcludedWindowIsRefused) {
    // Wine refuses WDA_EXCLUDEFROMCAPTURE but keeps WDA_MONITOR; any non-zero affinity is refused.
    if (!SetWindowDisplayAffinity(window_, WDA_MONITOR)) GTEST_SKIP() << "no display affinity here";
    start_window_recording(window_);
    expect_one_balloon("Window is excluded from capture!", "Cannot Start Recording", NIIF_WARNING);
    EXPECT_FALSE(hud.display_window);
}

TEST_F(CaptureStart, ChildWindowRecordsItsTopLevelWindow) {
    if (!have_device()) GTEST_SKIP() << "no Direct3D 11 device (no display?)";
    const HWND child = CreateWindowExW(0, L"STATIC", L"child", WS_CHILD | WS_VISIBLE, 5, 5, 50, 50, window_,
                                       nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(child);
    start_window_recording(child);
    ASSERT_TRUE(item_interop->last_item);
    EXPECT_EQ(item_interop->last_item->window, window_);
    EXPECT_EQ(hud.hud_monitor, MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST));
    expect_start_refused_cleanly();
}

TEST_F(CaptureStart, MonitorAndRegionStartHandOverTheDeviceAndNoWindow) {
    if (!have_device()) GTEST_SKIP() << "no Direct3D 11 device (no display?)";
    const HMONITOR primary = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
    start_monitor_recording(primary);
    ASSERT_TRUE(item_interop->last_item);
    EXPECT_EQ(item_interop->last_item->monitor, primary);
    EXPECT_EQ(hud.hud_monitor, primary);
    expect_start_refused_cleanly();

    balloons.clear();
    start_region_recording(primary, RECT{10, 20, 110, 220});
    EXPECT_EQ(capture.crop.left, 10);
    EXPECT_EQ(capture.crop.bottom, 220);
    expect_start_refused_cleanly();
}

TEST_F(CaptureStart, CreateFailuresShowEachVariantsMessageAndHideTheHud) {
    if (!have_device()) GTEST_SKIP() << "no Direct3D 11 device (no display?)";
    item_interop->fail = E_ACCESSDENIED;
    const HMONITOR primary = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
    struct Case {
        void (*start)();
        const char* text;
    };
    static HWND target;
    static HMONITOR monitor;
    target = window_;
    monitor = primary;
    const Case cases[] = {
        {[] { start_window_recording(target); }, "Cannot record selected window!"},
        {[] { start_monitor_recording(monitor); }, "Cannot record selected monitor!"},
        {[] {
             start_region_recording(monitor, RECT{0, 0, 64, 64});
         },
         "Cannot record monitor!"},
    };
    for (const Case& c : cases) {
        balloons.clear();
        c.start();
        expect_one_balloon(c.text, "Error", NIIF_WARNING);
        EXPECT_EQ(hud.hud_monitor, primary) << "the HUD was placed on the target's monitor";
        EXPECT_FALSE(hud.display_window) << "and is gone again";
        EXPECT_FALSE(recording.active);
    }
}

TEST_F(CaptureStart, MissingDeviceWrapperFailsTheStartWithItsMessage) {
    if (!have_device()) GTEST_SKIP() << "no Direct3D 11 device (no display?)";
    capture_platform.create_device_from_dxgi = nullptr; // as on Wine: d3d11.dll has no such export
    start_monitor_recording(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY));
    expect_one_balloon("Cannot record selected monitor!", "Error", NIIF_WARNING);
    EXPECT_FALSE(recording.active);
}

TEST_F(CaptureStart, DeviceWithEitherHardwareEncoderSetting) {
    for (const uint32_t hardware : {0u, 1u}) {
        settings.HardwareEncoder = hardware;
        settings.HardwarePreferIntegrated = hardware;
        Microsoft::WRL::ComPtr<ID3D11Device> device = create_graphics_device();
        if (!device) GTEST_SKIP() << "no Direct3D 11 device (no display?)";
        EXPECT_EQ(device->GetFeatureLevel(), D3D_FEATURE_LEVEL_11_0) << "exactly one feature level asked for";
        EXPECT_TRUE(balloons.empty());
    }
}

// Wine's device, asked for through a double that refuses video support the way a GPU without a video
// engine does (E_INVALIDARG), and remembers the flags of each call.
std::vector<UINT> device_flags;
HRESULT WINAPI device_without_video_support(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driver, HMODULE software,
                                            UINT flags, const D3D_FEATURE_LEVEL* levels, UINT count, UINT sdk,
                                            ID3D11Device** device, D3D_FEATURE_LEVEL* level,
                                            ID3D11DeviceContext** context) {
    device_flags.push_back(flags);
    if (flags & D3D11_CREATE_DEVICE_VIDEO_SUPPORT) return E_INVALIDARG;
    return D3D11CreateDevice(adapter, driver, software, flags, levels, count, sdk, device, level, context);
}

// With GPU Encoder on, a driver without video support gets a refusal that names it: the device made
// without video support would fail at the encoder's device manager, and there is no fallback on it.
TEST_F(CaptureStart, HardwareEncoderAsksForVideoSupportAndRefusesADeviceWithout) {
    capture_platform.create_d3d11_device = device_without_video_support;
    const struct {
        uint32_t hardware;
        std::vector<UINT> flags;
        bool device;
        const char* why;
    } cases[] = {
        {1,
         {D3D11_CREATE_DEVICE_VIDEO_SUPPORT, 0},
         false,
         "video support refused: no device for a recording"},
        {0, {0}, true, "the software encoder needs no video support"},
    };
    for (const auto& c : cases) {
        settings.HardwareEncoder = c.hardware;
        device_flags.clear();
        std::wstring notices;
        Microsoft::WRL::ComPtr<ID3D11Device> device;
        {
            NoticeCapture capture;
            device = create_graphics_device();
            notices = capture.text();
        }
        if (c.device && !device) GTEST_SKIP() << "no Direct3D 11 device (no display?)";
        EXPECT_EQ(device_flags, c.flags) << c.why;
        EXPECT_EQ(device != nullptr, c.device) << c.why;
        EXPECT_TRUE(balloons.empty()) << c.why;
        if (c.device) {
            EXPECT_EQ(notices, L"") << c.why;
        } else {
            EXPECT_NE(notices.find(L"The graphics driver of "), std::wstring::npos)
                << test_support::narrow(notices);
            EXPECT_NE(notices.find(L"D3D11_CREATE_DEVICE_VIDEO_SUPPORT failed: 0x80070057"),
                      std::wstring::npos)
                << test_support::narrow(notices);
        }
    }
}

TEST_F(CaptureStart, DeviceFailureShowsTheErrorBalloonAndStopsQuietly) {
    capture_platform.create_d3d11_device = failing_device;
    start_monitor_recording(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY));
    expect_one_balloon("Cannot create D3D11 device!", "Error", NIIF_ERROR);
    EXPECT_FALSE(hud.display_window) << "the HUD is gone again";
    EXPECT_FALSE(recording.active);
}

// The refusals of a start are message boxes, whose loops handle shortcuts. The region overlay's Enter
// starts the recording after begin_capture has returned, so that start must be marked in progress too:
// otherwise a shortcut pressed while its refusal is shown starts a second recording inside the first
// start, which the first start's failure then strips of its capture and HUD.
BOOL CALLBACK collect_refusal_box(HWND window, LPARAM param) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t class_name[16] = {}, title[64] = {};
    GetClassNameW(window, class_name, 16);
    InternalGetWindowText(window, title, 64); // sends nothing: the test thread may be waiting
    if (pid == GetCurrentProcessId() && IsWindowVisible(window) && wcscmp(class_name, L"#32770") == 0 &&
        wcscmp(title, L"Cannot Start Recording") == 0)
        reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    return TRUE;
}

TEST_F(CaptureStart, ShortcutDuringTheRegionStartsRefusalStartsNothingInsideIt) {
    if (!have_device()) GTEST_SKIP() << "no Direct3D 11 device (no display?)";
    test_support::TempDir dir;
    copy_text(settings.OutputFolder, std::size(settings.OutputFolder), dir.path().c_str());
    settings.EnableDiskGuard = 1;
    settings.MinFreeSpaceMB = 0xFFFFFFFFu; // more than any disk: the start is refused with a message box
    settings.ShowPreflight = 0;
    settings.StartDelaySec = 0;
    const bool saved_timed_out = encoder_stop_timed_out;
    encoder_stop_timed_out = true; // no background threads to join when the window goes
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = main_window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"vorlith_region_start_test";
    RegisterClassExW(&wc);
    main_window = CreateWindowExW(0, wc.lpszClassName, L"Vorlith", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    ASSERT_NE(main_window, nullptr);
    start_in_progress = false;

    // A user who presses the monitor shortcut while the refusal is shown, then answers every box.
    std::vector<HWND> boxes;
    std::thread user([&] {
        const ULONGLONG deadline = GetTickCount64() + 20000;
        ULONGLONG quiet_since = 0;
        while (GetTickCount64() < deadline) {
            std::vector<HWND> now;
            EnumWindows(collect_refusal_box, reinterpret_cast<LPARAM>(&now));
            bool first_box = false;
            for (HWND box : now) {
                if (std::find(boxes.begin(), boxes.end(), box) != boxes.end()) continue;
                boxes.push_back(box);
                first_box = boxes.size() == 1;
            }
            if (first_box) {
                PostMessageW(main_window, WM_HOTKEY, capture_monitor, 0);
                Sleep(600); // the box's loop handles the shortcut; the next round sees what it opened
                continue;
            }
            for (auto it = now.rbegin(); it != now.rend(); ++it) // the newest first
                PostMessageW(*it, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            if (!boxes.empty() && now.empty()) {
                if (quiet_since == 0) quiet_since = GetTickCount64();
                if (GetTickCount64() - quiet_since > 800) break;
            } else {
                quiet_since = 0;
            }
            Sleep(30);
        }
    });
    const HMONITOR primary = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
    start_region_capture(primary, RECT{10, 20, 110, 220}); // the overlay's Enter
    user.join();

    EXPECT_EQ(boxes.size(), 1u) << "the shortcut started a second recording inside the refused start";
    EXPECT_EQ(requested_capture_type, capture_region);
    EXPECT_FALSE(start_in_progress);
    EXPECT_FALSE(recording.active);
    EXPECT_EQ(hud.display_window, nullptr);
    DestroyWindow(main_window);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    } // the shutdown's WM_QUIT
    main_window = nullptr;
    encoder_stop_timed_out = saved_timed_out;
    settings.EnableDiskGuard = 0;
    settings.MinFreeSpaceMB = 0;
}

// The user clicked the "Recording Saved" window (or a message box of ours is in front) and presses the
// window shortcut: the capture takes the user's window below it, never the program's own.
TEST_F(CaptureStart, WindowShortcutWithOurWindowInFrontRecordsTheUsersWindow) {
    if (!have_device()) GTEST_SKIP() << "no Direct3D 11 device (no display?)";
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    test_support::RunningProcess notepad(std::wstring(system) + L"\\notepad.exe", L"");
    if (!notepad.started()) GTEST_SKIP() << "no notepad.exe to stand for the user's application";
    const HWND app = test_support::wait_for_window(notepad.id(), L"Notepad", 15000);
    if (!app) GTEST_SKIP() << "notepad.exe showed no window";
    manifest_info = ManifestInfo{};
    manifest_info.recording_path = L"C:\\Videos\\20250131_142501.mp4";
    show_saved_dialog(true);
    const HWND saved = saved_dialog_window;
    ASSERT_NE(saved, nullptr);
    // The user's click on its caption (another process has the foreground, so a call could not take it).
    RECT frame{};
    GetWindowRect(saved, &frame);
    SetCursorPos((frame.left + frame.right) / 2, frame.top + GetSystemMetrics(SM_CYCAPTION) / 2 + 2);
    INPUT click[2] = {};
    click[0].type = click[1].type = INPUT_MOUSE;
    click[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    click[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, click, sizeof(INPUT));
    MSG msg;
    for (int i = 0; i < 150 && GetForegroundWindow() != saved; ++i) {
        if (i % 25 == 0) SetForegroundWindow(saved);
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            process_message(msg);
        Sleep(20);
    }
    if (GetForegroundWindow() != saved) GTEST_SKIP() << "the saved window could not be brought to the front";

    begin_capture(capture_window);
    ASSERT_TRUE(item_interop->last_item) << "a window was chosen";
    const HWND target = item_interop->last_item->window;
    DWORD pid = 0;
    GetWindowThreadProcessId(target, &pid);
    EXPECT_NE(pid, GetCurrentProcessId()) << "the program's own window was chosen";
    EXPECT_TRUE(IsWindowVisible(target));
    expect_start_refused_cleanly();
    close_saved_dialog();
}

} // namespace
