// The recording HUD under Wine with real windows. Wine refuses WDA_EXCLUDEFROMCAPTURE (error 8), so
// the refusal path runs for real; the shown panel is reached through hud_set_display_affinity with a
// double that grants the exclusion, as Windows 10 2004 and later do.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/settings.h"
#include "core/trace.h"
#include "shell/main_window.h"
#include "shell/tray.h"
#include "core/recording.h"
#include "support/win_test_support.h"
#include "ui/dialog_test_support.h"
#include "ui/hud/hud.h"

using namespace test_support;
using dialog_test::pump_messages;

namespace {

// Records every call the HUD makes through hud_set_display_affinity, so tests can check which
// windows were asked for which affinity, in what order and how often.
std::vector<std::pair<HWND, DWORD>> affinity_calls;
// Answers TRUE without touching the window, as a system that grants WDA_EXCLUDEFROMCAPTURE does.
BOOL WINAPI grant_affinity(HWND window, DWORD affinity) {
    affinity_calls.push_back({window, affinity});
    return TRUE;
}
// Takes the place of tray_notify_icon and reports success without doing anything.
BOOL WINAPI quiet_notify(DWORD, NOTIFYICONDATAW*) {
    return TRUE;
}

// Stands for RtlGetVersion: the Windows build the HUD is shown on.
WindowsVersion stood_for_version{10, 19045, 0};
// Reports success with stood_for_version. SetUp resets it to build 19045, and a test may change it
// before showing the HUD.
bool read_stood_for_version(WindowsVersion& version) {
    version = stood_for_version;
    return true;
}
// Makes the version read fail, as if the build could not be known.
bool version_unreadable(WindowsVersion&) {
    return false;
}

// Both sources start as meter_off_sample. samples_taken counts every poll, so a test can see
// whether the HUD took samples at all.
HudMeterSamples fed_samples{meter_off_sample, meter_off_sample};
int samples_taken = 0;
HudMeterSamples take_fed_samples() {
    ++samples_taken;
    return fed_samples;
}

// Stands in for the main window: owns the display window, counts WM_REC_STOP and hands the Pause
// button's WM_REC_PAUSE to the main window's own handler.
int stop_requests = 0;
// WM_REC_PAUSE goes on to main_window_proc, so a Pause click really toggles recording.paused.
// WM_REC_STOP is only counted.
LRESULT CALLBACK stand_in_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_REC_STOP) ++stop_requests;
    if (message == WM_REC_PAUSE) return main_window_proc(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

// Saves what a person sees of the panel, the display window with the controls window over it, as a
// 24-bit BMP in <VORLITH_BUILD_DIR>\screenshots\<name>.bmp. Each window's pixels are read from its own
// DC (Wine keeps each top-level window's pixels; its screen DC reads black).
bool save_hud_picture(const wchar_t* name) {
    // Without the build directory there is nowhere to write, so no picture is taken.
    const std::wstring build = environment(L"VORLITH_BUILD_DIR");
    if (build.empty()) return false;
    // Both windows are repainted and messages are pumped first, so their DCs hold the current
    // texts and meters before any pixels are copied.
    RedrawWindow(hud.display_window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    RedrawWindow(hud.controls_window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    pump_messages(200);
    RECT d, c;
    GetWindowRect(hud.display_window, &d);
    GetWindowRect(hud.controls_window, &c);
    // The picture has the display window's size. The controls window is copied over it at its
    // offset from the display window.
    const int w = d.right - d.left, h = d.bottom - d.top;
    BITMAPINFO info{};
    // A positive height makes the rows bottom-up, the order a BMP file stores them in, so the
    // section's bits can be written out unchanged.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    HDC display_dc = GetWindowDC(hud.display_window);
    HDC controls_dc = GetWindowDC(hud.controls_window);
    HDC memory = CreateCompatibleDC(display_dc);
    void* bits = nullptr;
    // A DIB section gives direct access to the copied pixels through `bits`.
    HBITMAP bitmap = CreateDIBSection(display_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, display_dc, 0, 0, SRCCOPY);
    BitBlt(memory, c.left - d.left, c.top - d.top, c.right - c.left, c.bottom - c.top, controls_dc, 0, 0,
           SRCCOPY);
    // GdiFlush makes sure both copies have finished before `bits` is read.
    GdiFlush();
    // BMP rows are padded to a multiple of 4 bytes. For example w = 263 needs 789 bytes, which
    // rounds up to 792.
    const DWORD stride = (static_cast<DWORD>(w) * 3 + 3) & ~3u;
    BITMAPFILEHEADER file{};
    // The file-type marker that BMP readers check.
    file.bfType = 0x4D42;
    // A 24-bit image has no colour table, so the pixels follow the two headers directly.
    file.bfOffBits = sizeof file + sizeof(BITMAPINFOHEADER);
    file.bfSize = file.bfOffBits + stride * h;
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
    bytes.append(reinterpret_cast<const char*>(&info.bmiHeader), sizeof(BITMAPINFOHEADER));
    bytes.append(static_cast<const char*>(bits), stride * h);
    // The bitmap has to be deselected from the memory DC before it can be deleted. Both window DCs
    // go back to their own windows.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(hud.controls_window, controls_dc);
    ReleaseDC(hud.display_window, display_dc);
    // CreateDirectoryW just fails when the directory already exists, and its result is not needed.
    CreateDirectoryW((build + L"\\screenshots").c_str(), nullptr);
    return write_file(build + L"\\screenshots\\" + name + L".bmp", bytes);
}

class HudPanel : public ::testing::Test {
  protected:
    // Saves the global settings for TearDown. It switches the HUD and both sources on, and clears
    // cli_mode and app_exiting, each of which keeps the HUD from showing.
    void SetUp() override {
        saved_settings_ = settings;
        settings.ShowRecordingHUD = 1;
        settings.CaptureMicrophone = 1;
        settings.CaptureAudio = 1;
        cli_mode = false;
        app_exiting = false;
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        // start_recording_state turns seconds into counter ticks with this frequency.
        qpc_frequency = f.QuadPart;
        reset_recording();
        hud.hud_monitor = nullptr;
        saved_notify_ = tray_notify_icon;
        tray_notify_icon = quiet_notify;
        WNDCLASSW wc{};
        wc.lpfnWndProc = stand_in_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"hud_test_main_window";
        // From the second test on, registration fails because the class already exists, and the
        // earlier registration keeps working.
        RegisterClassW(&wc);
        // The HUD's display window is owned by main_window, so main_window must exist before the
        // HUD is shown.
        main_window = CreateWindowExW(0, wc.lpszClassName, L"main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                      wc.hInstance, nullptr);
        stop_requests = 0;
        affinity_calls.clear();
        // The system functions are replaced with doubles, and TearDown puts the real ones back.
        hud_set_display_affinity = grant_affinity;
        stood_for_version = {10, 19045, 0};
        hud_read_windows_version = read_stood_for_version;
        hud_take_meter_samples = take_fed_samples;
        fed_samples = {meter_off_sample, meter_off_sample};
        samples_taken = 0;
    }
    void TearDown() override {
        // The HUD is hidden before its owner goes away. The pump lets the destroy messages run
        // before main_window is destroyed.
        hide_recording_hud();
        pump_messages(50);
        DestroyWindow(main_window);
        main_window = nullptr;
        hud_set_display_affinity = SetWindowDisplayAffinity;
        hud_read_windows_version = read_windows_version;
        tray_notify_icon = saved_notify_;
        reset_recording();
        settings = saved_settings_;
    }
    // Starts a recording's state `seconds` ago (no capture exists; the HUD reads only the state).
    void start_recording_state(double seconds) {
        recording.active = true;
        // The start is backdated by seconds × frequency ticks. For example 3723.5 s reads as
        // 01:02:03.
        recording.start_counter = performance_counter() - static_cast<int64_t>(seconds * qpc_frequency);
    }
    static void set_free_space(bool known, uint64_t bytes, bool low) {
        recording.free_known = known;
        recording.free_bytes = bytes;
        recording.hud_low_space = low;
    }
    // A real mouse click at the centre of `window`.
    static void click(HWND window) {
        RECT r;
        GetWindowRect(window, &r);
        // SendInput clicks wherever the cursor is, so the cursor is moved to the window's centre
        // first.
        SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        INPUT input[2] = {};
        input[0].type = input[1].type = INPUT_MOUSE;
        input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
        SendInput(2, input, sizeof(INPUT));
        // The 300 ms pump delivers the button-down and button-up so the click's effect is visible
        // to the checks that follow.
        pump_messages(300);
    }
    Settings saved_settings_{};
    NotifyIconFunction saved_notify_ = nullptr;
};

// What the run trace gained since it was `before` bytes long.
std::string trace_added_since(const std::wstring& log_path, size_t before) {
    const std::string log = read_file(log_path);
    // If the log got shorter than `before`, the whole log counts as new.
    return log.size() >= before ? log.substr(before) : log;
}

std::wstring window_title(HWND window) {
    wchar_t text[128] = L"";
    GetWindowTextW(window, text, 128);
    return text;
}

TEST_F(HudPanel, RefusedCaptureExclusionLeavesNoHudAndTracesTheError) {
    // With the real function Wine refuses the exclusion. On a system that grants it, this path
    // cannot be reached, so the test is skipped.
    hud_set_display_affinity = SetWindowDisplayAffinity; // the system's own answer
    settings.WriteDiagnostics = 1;
    std::wstring log_path;
    ASSERT_TRUE(trace_log_path(log_path));
    // Only trace lines written after this size count, so lines from earlier tests cannot match.
    const size_t before = read_file(log_path).size();
    show_recording_hud();
    if (hud.display_window) GTEST_SKIP() << "this system grants WDA_EXCLUDEFROMCAPTURE";
    EXPECT_EQ(hud.controls_window, nullptr);
    EXPECT_EQ(FindWindowW(hud_window_class_name, nullptr), nullptr) << "a HUD window is left";
    const std::string added = trace_added_since(log_path, before);
    EXPECT_NE(added.find("hud.exclude_failed error=8\r\n"), std::string::npos) << added;
    EXPECT_EQ(added.find("hud.shown"), std::string::npos);
}

// Windows 10 1903 and 1909 grant WDA_EXCLUDEFROMCAPTURE (as the double here does) but record the
// window as a black box: there the HUD is not shown and the trace says why.
TEST_F(HudPanel, NoHudBeforeBuild19041WhereTheExclusionRecordsABlackBox) {
    settings.WriteDiagnostics = 1;
    std::wstring log_path;
    ASSERT_TRUE(trace_log_path(log_path));
    // On each of these builds the HUD must give up before asking for any affinity, and it must
    // trace the build number.
    for (const uint32_t build : {18362u, 18363u, 19040u}) {
        stood_for_version = {10, build, 0};
        affinity_calls.clear();
        const size_t before = read_file(log_path).size();
        show_recording_hud();
        EXPECT_EQ(hud.display_window, nullptr) << "shown on build " << build;
        EXPECT_EQ(FindWindowW(hud_window_class_name, nullptr), nullptr) << "a HUD window is left, " << build;
        EXPECT_TRUE(affinity_calls.empty()) << build;
        const std::string added = trace_added_since(log_path, before);
        EXPECT_NE(added.find("hud.exclude_unavailable build=" + std::to_string(build) + "\r\n"),
                  std::string::npos)
            << added;
        EXPECT_EQ(added.find("hud.shown"), std::string::npos) << build;
    }

    // When the version cannot be read, no panel is shown.
    hud_read_windows_version = version_unreadable; // nothing known: no panel that might be recorded
    show_recording_hud();
    EXPECT_EQ(hud.display_window, nullptr) << "shown without a known version";

    hud_read_windows_version = read_stood_for_version;
    stood_for_version = {10, 19041, 0};
    show_recording_hud();
    EXPECT_NE(hud.display_window, nullptr) << "not shown on build 19041";
    // At 19041 exactly the panel is shown, with one affinity call for the display window and one
    // for the controls window.
    EXPECT_EQ(affinity_calls.size(), 2u);
}

// Each of the three conditions alone keeps the panel hidden, and none of them gets as far as
// asking for an affinity.
TEST_F(HudPanel, NotShownWhenSwitchedOffInCommandLineModeOrWhileExiting) {
    settings.ShowRecordingHUD = 0;
    show_recording_hud();
    EXPECT_EQ(hud.display_window, nullptr);
    settings.ShowRecordingHUD = 1;
    cli_mode = true;
    show_recording_hud();
    EXPECT_EQ(hud.display_window, nullptr);
    cli_mode = false;
    app_exiting = true;
    show_recording_hud();
    EXPECT_EQ(hud.display_window, nullptr);
    EXPECT_TRUE(affinity_calls.empty());
}

TEST_F(HudPanel, ShownStartingInTheBottomRightOfTheWorkArea) {
    settings.WriteDiagnostics = 1;
    std::wstring log_path;
    ASSERT_TRUE(trace_log_path(log_path));
    const size_t before = read_file(log_path).size();
    show_recording_hud();
    EXPECT_NE(trace_added_since(log_path, before).find("hud.shown\r\n"), std::string::npos);
    const HWND display = hud.display_window, controls = hud.controls_window;
    ASSERT_NE(display, nullptr);
    ASSERT_NE(controls, nullptr);
    ASSERT_EQ(affinity_calls.size(), 2u);
    // The display window is excluded first and the controls window second.
    EXPECT_EQ(affinity_calls[0], std::make_pair(display, DWORD{WDA_EXCLUDEFROMCAPTURE}));
    EXPECT_EQ(affinity_calls[1], std::make_pair(controls, DWORD{WDA_EXCLUDEFROMCAPTURE}));

    EXPECT_EQ(window_title(display), L"Vorlith recording HUD");
    EXPECT_EQ(window_title(controls), L"Vorlith recording HUD controls");
    const LONG_PTR display_ex = GetWindowLongPtrW(display, GWL_EXSTYLE);
    const LONG_PTR want_display_ex =
        WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST;
    // The display window is layered and click-through.
    EXPECT_EQ(display_ex & want_display_ex, want_display_ex);
    const LONG_PTR want_controls_ex = WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
    // The controls window must take clicks, so WS_EX_LAYERED is included in the mask and expected
    // to be absent.
    EXPECT_EQ(GetWindowLongPtrW(controls, GWL_EXSTYLE) & (want_controls_ex | WS_EX_LAYERED),
              want_controls_ex);
    // The ownership runs main window → display window → controls window.
    EXPECT_EQ(GetWindow(display, GW_OWNER), main_window);
    EXPECT_EQ(GetWindow(controls, GW_OWNER), display);
    EXPECT_TRUE(IsWindowVisible(display));
    EXPECT_TRUE(IsWindowVisible(controls));
    // Pause stays disabled until hud_recording_running is called.
    EXPECT_FALSE(IsWindowEnabled(hud.pause_button)) << "Pause waits for the running recording";
    EXPECT_EQ(window_title(hud.pause_button), L"Pause recording");
    EXPECT_EQ(window_title(hud.stop_button), L"Stop recording");
    EXPECT_EQ(std::wstring(hud.elapsed_text), L"00:00:00");
    EXPECT_EQ(std::wstring(hud.free_text), L"Free: unknown");
    // HTTRANSPARENT sends mouse input on to the windows beneath the display window.
    EXPECT_EQ(SendMessageW(display, WM_NCHITTEST, 0, 0), HTTRANSPARENT);

    MONITORINFO info{sizeof info, {}, {}, 0};
    GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    RECT d, c;
    GetWindowRect(display, &d);
    GetWindowRect(controls, &c);
    // The 16 px margin is scaled with MulDiv from 96 DPI. This assumes the primary monitor runs at
    // 96 DPI.
    EXPECT_EQ(d.right, info.rcWork.right - MulDiv(16, 96, 96));
    EXPECT_EQ(d.bottom, info.rcWork.bottom - 16);
    EXPECT_EQ(d.right - d.left, hud.layout.width);
    EXPECT_EQ(d.bottom - d.top, hud.layout.height);
    // The controls strip sits 12 px in from the display window's left edge and 12 px up from its
    // bottom.
    EXPECT_EQ(c.left, d.left + 12);
    EXPECT_EQ(c.bottom, d.bottom - 12) << "the controls strip sits on the bottom margin";
    EXPECT_EQ(c.right - c.left, hud.layout.controls_width);
}

// Every text the panel can show fits the place the layout gave it, measured with the panel's fonts.
TEST_F(HudPanel, EveryTextFitsItsPlace) {
    show_recording_hud();
    ASSERT_NE(hud.display_window, nullptr);
    HDC dc = GetDC(hud.display_window);
    const auto width_of = [&](HFONT font, const wchar_t* text) {
        SelectObject(dc, font);
        SIZE s{};
        GetTextExtentPoint32W(dc, text, lstrlenW(text), &s);
        return s.cx;
    };
    const HudLayout& l = hud.layout;
    for (const wchar_t* badge : {L"STARTING", L"REC", L"PAUSED"})
        EXPECT_LE(width_of(hud.bold_font, badge), l.badge.width() - 2 * 10) << narrow(badge);
    // Both two- and three-digit hour counts must fit.
    for (const wchar_t* time : {L"00:00:00", L"99:59:59", L"100:00:00", L"000:00:00"})
        EXPECT_LE(width_of(hud.bold_font, time), l.time.width()) << narrow(time);
    EXPECT_LE(width_of(hud.normal_font, L"Mic off"), l.mic_label.width());
    EXPECT_LE(width_of(hud.normal_font, L"System off"), l.system_label.width());
    // The widest free-space texts the format can produce, in each unit and with the low mark.
    for (const wchar_t* free :
         {L"Free: 1023.9 TB (low)", L"Free: 9999.9 GB (low)", L"Free: 1023 MB (low)", L"Free: unknown"})
        EXPECT_LE(width_of(hud.normal_font, free), l.free.width()) << narrow(free);
    TEXTMETRICW tm{};
    SelectObject(dc, hud.normal_font);
    GetTextMetricsW(dc, &tm);
    EXPECT_LE(tm.tmHeight, l.free.height());
    EXPECT_LE(tm.tmHeight, l.mic_label.height());
    SelectObject(dc, hud.bold_font);
    GetTextMetricsW(dc, &tm);
    EXPECT_LE(tm.tmHeight, l.badge.height());
    ReleaseDC(hud.display_window, dc);

    // The buttons: their longest text inside the client area less the push button's edges.
    for (HWND button : {hud.pause_button, hud.stop_button}) {
        RECT client;
        GetClientRect(button, &client);
        HDC bdc = GetDC(button);
        SelectObject(bdc, reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0)));
        const wchar_t* text = button == hud.pause_button ? L"Resume recording" : L"Stop recording";
        SIZE s{};
        GetTextExtentPoint32W(bdc, text, lstrlenW(text), &s);
        ReleaseDC(button, bdc);
        EXPECT_LE(s.cx, client.right - 8) << narrow(text);
        EXPECT_LE(s.cy, client.bottom - 4) << narrow(text);
    }
    RECT pause, stop;
    GetWindowRect(hud.pause_button, &pause);
    GetWindowRect(hud.stop_button, &stop);
    // A strict comparison, so the buttons neither touch nor overlap.
    EXPECT_LT(pause.right, stop.left) << "the buttons overlap";
}

TEST_F(HudPanel, ButtonsNeverTakeTheFocusAndReachPauseAndStop) {
    // Another window is made the foreground first, so the test can see whether a HUD click takes
    // the foreground away from it.
    const HWND previous =
        CreateWindowExW(0, L"STATIC", L"previously active", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 300,
                        200, nullptr, nullptr, nullptr, nullptr);
    SetForegroundWindow(previous);
    pump_messages(200);
    ASSERT_EQ(GetForegroundWindow(), previous);

    start_recording_state(5);
    show_recording_hud();
    ASSERT_NE(hud.display_window, nullptr);
    // hud_recording_running enables Pause. The pump lets that take effect before the click.
    hud_recording_running();
    pump_messages(200);
    EXPECT_TRUE(IsWindowEnabled(hud.pause_button));

    click(hud.pause_button);
    // The click reaches toggle_pause through stand_in_proc, which passes WM_REC_PAUSE on to
    // main_window_proc.
    EXPECT_TRUE(recording.paused) << "Pause reached toggle_pause";
    EXPECT_EQ(window_title(hud.pause_button), L"Resume recording");
    EXPECT_EQ(GetForegroundWindow(), previous) << "a click on Pause took the foreground";
    EXPECT_EQ(GetActiveWindow(), previous);
    EXPECT_NE(GetFocus(), hud.pause_button);

    click(hud.pause_button);
    EXPECT_FALSE(recording.paused) << "Resume reached toggle_pause";
    EXPECT_EQ(window_title(hud.pause_button), L"Pause recording");

    click(hud.stop_button);
    EXPECT_EQ(stop_requests, 1) << "Stop posts WM_REC_STOP to the main window";
    EXPECT_EQ(GetForegroundWindow(), previous) << "a click on Stop took the foreground";
    EXPECT_EQ(GetActiveWindow(), previous);
    DestroyWindow(previous);
}

TEST_F(HudPanel, MetersFollowTheSettingsUntilTheRecordingRunsThenItsSources) {
    // Before the recording runs, which meters are on comes from the settings: the microphone is
    // off and system audio is on but at 0, because no samples are taken.
    settings.CaptureMicrophone = 0;
    settings.CaptureAudio = 1;
    fed_samples = {0.5f, 0.5f};
    show_recording_hud();
    ASSERT_NE(hud.display_window, nullptr);
    pump_messages(250); // a couple of meter timer ticks
    EXPECT_TRUE(hud.mic.off);
    EXPECT_FALSE(hud.system.off);
    EXPECT_EQ(hud.system.percent, 0);
    EXPECT_EQ(samples_taken, 0) << "peaks taken while nothing records would be lost";

    hide_recording_hud();
    start_recording_state(1);
    recording.microphone = true;
    recording.system_audio = false;
    fed_samples = {0.25f, meter_off_sample};
    show_recording_hud();
    ASSERT_NE(hud.display_window, nullptr);
    // Once the recording runs, show_recording_hud samples straight away, with no pump needed. A
    // microphone sample of 0.25 reads as 50 %.
    EXPECT_GE(samples_taken, 1);
    EXPECT_FALSE(hud.mic.off) << "the recording's own sources count now, not the settings";
    EXPECT_EQ(hud.mic.percent, 50);
    EXPECT_TRUE(hud.system.off);
}

TEST_F(HudPanel, StopDuringStartingStopsOnceTheRecordingRuns) {
    show_recording_hud();
    ASSERT_NE(hud.display_window, nullptr);
    // Both clicks are sent as WM_COMMAND straight to the controls window, skipping the mouse.
    SendMessageW(hud.controls_window, WM_COMMAND, MAKEWPARAM(hud_pause_button_id, BN_CLICKED), 0);
    EXPECT_FALSE(recording.paused) << "Pause does nothing before the recording runs";
    SendMessageW(hud.controls_window, WM_COMMAND, MAKEWPARAM(hud_stop_button_id, BN_CLICKED), 0);
    pump_messages(50);
    EXPECT_EQ(stop_requests, 0);
    // A Stop while starting posts nothing yet. It only sets stop_during_start.
    EXPECT_TRUE(recording.stop_during_start);

    start_recording_state(0);
    // Once the recording runs, the postponed stop is sent once and the flag is cleared, so a
    // second running call sends nothing more.
    hud_recording_running();
    pump_messages(50);
    EXPECT_EQ(stop_requests, 1);
    EXPECT_FALSE(recording.stop_during_start);
    hud_recording_running();
    pump_messages(50);
    EXPECT_EQ(stop_requests, 1) << "one stop only";
}

TEST_F(HudPanel, UpdatesRepaintOnlyWhatChanged) {
    start_recording_state(3723.5);
    show_recording_hud();
    const HWND display = hud.display_window;
    ASSERT_NE(display, nullptr);
    // UpdateWindow carries out any pending paint. After that, an empty update region means nothing
    // has been invalidated since.
    const auto settle = [&] {
        UpdateWindow(display);
        RECT dirty;
        return GetUpdateRect(display, &dirty, FALSE) == FALSE;
    };
    EXPECT_EQ(std::wstring(hud.elapsed_text), L"01:02:03");
    ASSERT_TRUE(settle());

    fed_samples = {0.25f, meter_off_sample};
    hud_update_meters(display);
    EXPECT_EQ(hud.mic.percent, 50);
    EXPECT_FALSE(hud.mic.off);
    EXPECT_TRUE(hud.system.off);
    RECT dirty;
    EXPECT_TRUE(GetUpdateRect(display, &dirty, FALSE)) << "a meter moved";
    ASSERT_TRUE(settle());
    fed_samples = {0.0f, meter_off_sample};
    // 17 updates take a full-scale level to zero, so 0.25 has surely decayed to nothing by then.
    for (int i = 0; i < 17; ++i)
        hud_update_meters(display);
    EXPECT_EQ(hud.mic.percent, 0) << "silence decays to nothing in 17 updates";
    ASSERT_TRUE(settle());
    // A meter that stays at zero invalidates nothing.
    hud_update_meters(display);
    EXPECT_FALSE(GetUpdateRect(display, &dirty, FALSE)) << "a steady meter repainted";

    set_free_space(true, 1024ull << 20, true);
    hud_update_free_space(display);
    EXPECT_EQ(std::wstring(hud.free_text), L"Free: 1.0 GB (low)");
    EXPECT_TRUE(hud.free_low);
    ASSERT_TRUE(settle());
    // Free space that is the same again invalidates nothing.
    set_free_space(true, 1024ull << 20, true);
    hud_update_free_space(display);
    EXPECT_FALSE(GetUpdateRect(display, &dirty, FALSE)) << "the same free space repainted";
    // An unknown free space clears free_low even though low is passed as true.
    set_free_space(false, 0, true);
    hud_update_free_space(display);
    EXPECT_EQ(std::wstring(hud.free_text), L"Free: unknown");
    EXPECT_FALSE(hud.free_low);

    // Pausing changes nothing until hud_update_time runs. That call then invalidates the panel and
    // switches the button to Resume.
    recording.paused = true;
    recording.pause_started = performance_counter();
    ASSERT_TRUE(settle());
    hud_update_time(display);
    EXPECT_TRUE(GetUpdateRect(display, &dirty, FALSE)) << "the pause state changed";
    EXPECT_EQ(window_title(hud.pause_button), L"Resume recording");
}

TEST_F(HudPanel, HideDestroysBothWindowsAndFreesThePaintBuffer) {
    show_recording_hud();
    const HWND display = hud.display_window, controls = hud.controls_window;
    ASSERT_NE(display, nullptr);
    // The first paint creates back_dc, and hiding the HUD must free it.
    UpdateWindow(display);
    EXPECT_NE(hud.back_dc, nullptr) << "the first paint keeps a buffer";
    hide_recording_hud();
    EXPECT_FALSE(IsWindow(display));
    EXPECT_FALSE(IsWindow(controls));
    EXPECT_EQ(hud.display_window, nullptr);
    EXPECT_EQ(hud.back_dc, nullptr);
    EXPECT_EQ(hud.normal_font, nullptr);
    hide_recording_hud(); // twice is harmless
}

TEST_F(HudPanel, DpiChangeRecreatesTheFontsAndPlacesThePanelAgainItself) {
    show_recording_hud();
    const HWND display = hud.display_window;
    ASSERT_NE(display, nullptr);
    RECT before;
    GetWindowRect(display, &before);
    const HFONT old_font = hud.normal_font;
    // The panel is moved and shrunk, so EqualRect later proves both its place and its size were
    // set again.
    SetWindowPos(display, nullptr, 5, 5, 50, 50, SWP_NOZORDER | SWP_NOACTIVATE); // somewhere else
    RECT suggested{100, 100, 300, 200};
    // The DPI stays 96, and the suggested rectangle is not where the panel belongs, so landing
    // back in the corner shows the suggestion was ignored.
    SendMessageW(display, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
    RECT after;
    GetWindowRect(display, &after);
    EXPECT_TRUE(EqualRect(&before, &after)) << "not back in the corner, or the suggested rectangle was used";
    EXPECT_NE(hud.normal_font, nullptr);
    // GetObjectType returns 0 for a handle that no longer exists.
    EXPECT_EQ(GetObjectType(old_font), 0u) << "the old font was not deleted";
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(hud.pause_button, WM_GETFONT, 0, 0)), hud.normal_font);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(hud.stop_button, WM_GETFONT, 0, 0)), hud.normal_font);
}

// A new resolution, a rotation or a moved taskbar: the panel goes back to the corner of the work area
// (here the messages the system sends its windows then, the panel having been moved meanwhile).
TEST_F(HudPanel, DisplayOrWorkAreaChangePlacesThePanelBackInItsCorner) {
    show_recording_hud();
    const HWND display = hud.display_window, controls = hud.controls_window;
    ASSERT_NE(display, nullptr);
    RECT corner, controls_corner;
    GetWindowRect(display, &corner);
    GetWindowRect(controls, &controls_corner);
    struct Change {
        UINT message;
        WPARAM wparam;
        LPARAM lparam;
        const char* name;
    };
    // The message arguments describe a 32-bit 1024 × 768 display. The panel goes back to the same
    // corner it had before.
    const Change changes[] = {{WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 768), "display change"},
                              {WM_SETTINGCHANGE, SPI_SETWORKAREA, 0, "work-area change"}};
    for (const Change& c : changes) {
        // Both windows are moved away, so each message has to bring both of them back.
        SetWindowPos(display, nullptr, 5, 5, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
        SetWindowPos(controls, nullptr, 5, 5, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
        SendMessageW(display, c.message, c.wparam, c.lparam);
        RECT d, k;
        GetWindowRect(display, &d);
        GetWindowRect(controls, &k);
        EXPECT_TRUE(EqualRect(&d, &corner)) << c.name << ": the panel stays at " << d.left << "," << d.top;
        EXPECT_TRUE(EqualRect(&k, &controls_corner)) << c.name << ": the buttons stay at " << k.left;
    }
}

// With VORLITH_SHOT_HOLD_MS set, each state stays on screen that long, so that the panel can also be
// photographed inside a Wine virtual desktop (`import -window root`), as a person would see it.
void hold_for_desktop_shot() {
    const std::wstring hold = environment(L"VORLITH_SHOT_HOLD_MS");
    // _wtoi gives 0 for text that is not a number, which makes the pump return at once.
    if (!hold.empty()) pump_messages(static_cast<DWORD>(_wtoi(hold.c_str())));
}

// Pictures of the three states with moving meters, for people to check by eye (docs/images).
TEST_F(HudPanel, PicturesOfTheThreeStates) {
    // The pictures are written under VORLITH_BUILD_DIR, so without it there is nothing for this
    // test to do.
    if (environment(L"VORLITH_BUILD_DIR").empty()) GTEST_SKIP() << "VORLITH_BUILD_DIR is not set";
    show_recording_hud();
    ASSERT_NE(hud.display_window, nullptr);
    const HWND display = hud.display_window;
    EXPECT_TRUE(save_hud_picture(L"hud-starting"));
    hold_for_desktop_shot();

    start_recording_state(3723.5);
    hud_recording_running();
    // Timer 1 keeps taking these while the pictures are taken.
    fed_samples = {0.3f, 0.1f};
    const HudMeterSamples later = fed_samples;
    // A peak comes first and the lower values after it. The microphone then shows the decayed 0.9
    // × 0.7 = 0.63, which reads as 79 %, and system audio shows the louder new 0.1, which reads as
    // 32 %.
    fed_samples = {0.9f, 0.05f};
    hud_update_meters(display);
    fed_samples = later;
    hud_update_meters(display); // the microphone falls back from a peak
    // 250 × 2^30 bytes, with no low mark.
    set_free_space(true, 268435456000ull, false);
    hud_update_free_space(display);
    hud_update_time(display);
    EXPECT_TRUE(save_hud_picture(L"hud-recording"));
    hold_for_desktop_shot();

    // 360000 s is 100 hours, the first time with three hour digits.
    start_recording_state(360000.0); // 100 hours: three hour digits
    recording.paused = true;
    recording.pause_started = performance_counter();
    fed_samples = {meter_off_sample, 0.05f};
    hud_update_meters(display);
    // 1023 MiB stays below the GB unit and carries the low mark.
    set_free_space(true, 1023ull << 20, true);
    hud_update_free_space(display);
    hud_update_time(display);
    EXPECT_EQ(std::wstring(hud.elapsed_text), L"100:00:00");
    EXPECT_TRUE(save_hud_picture(L"hud-paused"));
    hold_for_desktop_shot();
}

} // namespace
