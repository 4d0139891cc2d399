// The pre-flight dialog under Wine: the real dialog on the Xvfb monitor, real top-level windows of
// another process for the target list, the real microphone client on the PulseAudio null sink (system
// audio is "Unavailable": Wine has no loopback), the real free-space query, and the start and test
// paths up to the message the dialog posts to the main window.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/app.h"
#include "shell/preflight_start.h"
#include "core/settings.h"
#include "core/settings_store.h"
#include "core/text_format.h"
#include "shell/tray.h"
#include "audio/microphones.h"
#include "output/manifest_file.h"
#include "core/recording.h"
#include "replay/replay_audio.h"
#include "support/win_test_support.h"
#include "ui/dialog_test_support.h"
#include "ui/overlays/region_overlay.h"
#include "ui/preflight/preflight_dialog.h"

using namespace test_support;

namespace {

// Runs the real pre-flight dialog on Wine's Win32 stack and checks what its controls show by
// dialog id and what it posts to the main window. SetUp resets the shared globals the dialog reads
// and writes the settings to a temporary INI whose bytes are kept, so a test can prove the file
// was never rewritten. It also creates a hidden popup as main_window, whose procedure records
// every WM_REC_PREFLIGHT_START. Each test opens the dialog, drives it with WM_COMMAND, pumps
// messages so posted work runs, then reads control texts, combo items and the shared state.
constexpr wchar_t main_class[] = L"vorlith_preflight_test_main";
// Cleared in SetUp. Entries arrive only while messages are pumped, because the dialog posts the
// start instead of sending it.
std::vector<WPARAM> start_posts; // wParam of every WM_REC_PREFLIGHT_START the main window received

LRESULT CALLBACK main_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_REC_PREFLIGHT_START) {
        start_posts.push_back(wparam);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Replaces tray_notify_icon so no tray icon is created during a test; returning TRUE reports
// success to the caller.
BOOL WINAPI no_tray(DWORD, NOTIFYICONDATAW*) {
    return TRUE;
}

// Texts longer than 2047 units come back cut, which is enough for the longest status texts checked
// here.
std::wstring item_text(HWND dialog, int id) {
    wchar_t text[2048];
    GetDlgItemTextW(dialog, id, text, 2048);
    return text;
}

// CB_GETLBTEXT takes no size, so the 300-unit buffer must hold each item; the window labels are
// cut at 255 units by their rule.
std::vector<std::wstring> combo_items(HWND dialog, int id) {
    std::vector<std::wstring> items;
    const HWND combo = GetDlgItem(dialog, id);
    const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t text[300];
        SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        items.push_back(text);
    }
    return items;
}

bool contains(const std::wstring& text, const wchar_t* part) {
    return text.find(part) != std::wstring::npos;
}

// A Notepad of its own process: a real top-level window of another program.
struct OtherProgram {
    PROCESS_INFORMATION process{};
    HWND window = nullptr;
    // Returns false if the process does not start or no window titled Notepad appears within 15 s.
    // The handles stay in process either way, so end() or the destructor still closes them.
    bool start() {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        wchar_t command[] = L"notepad.exe";
        if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &process))
            return false;
        window = wait_for_window(process.dwProcessId, L"Notepad", 15000);
        return window != nullptr;
    }
    // Clearing process and window makes a second call do nothing. A test can therefore end a
    // program early and let the destructor run afterwards.
    void end() {
        if (process.hProcess) {
            TerminateProcess(process.hProcess, 0);
            WaitForSingleObject(process.hProcess, 5000);
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
        process = {};
        window = nullptr;
    }
    ~OtherProgram() { end(); }
};

std::wstring window_title(HWND window) {
    wchar_t title[200] = L"";
    GetWindowTextW(window, title, 200);
    return title;
}

class PreflightDialog : public ::testing::Test {
  protected:
    // The result is ignored, so an apartment left from an earlier test does not fail SetUp. Audio
    // and the HUD are turned off, and the limits get the distinct values 0, 60 and 1, so any swap
    // by the test path and its restore can be seen. The output folder is the temp folder.
    void SetUp() override {
        (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        settings_set_defaults(settings);
        settings.CaptureAudio = 0;
        settings.CaptureMicrophone = 0;
        settings.ShowRecordingHUD = 0;
        settings.EnableLimitLength = 0;
        settings.LimitLength = 60;
        settings.EnableLimitSize = 1;
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        copy_text(settings.OutputFolder, output_folder_capacity, temp);
        // The INI is deleted, then saved fresh, and its bytes are kept in saved_file for the
        // "saves nothing" checks.
        ini_path = std::wstring(temp) + L"vorlith-preflight-test.ini";
        DeleteFileW(ini_path.c_str());
        settings_save_to(settings, ini_path.c_str());
        saved_file = read_file(ini_path);
        reset_recording();
        preflight = {};
        cli_mode = false;
        app_exiting = false;
        tray_notify_icon = no_tray;
        start_posts.clear();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = main_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = main_class;
        // The result is not checked. In later tests the registration fails because the class
        // already exists, and the first registration stays in use.
        RegisterClassExW(&wc);
        main_window = CreateWindowExW(0, main_class, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                      wc.hInstance, nullptr);
        ASSERT_NE(main_window, nullptr);
        install_preflight_hooks();
    }
    void TearDown() override {
        // The dialog is closed before main_window is destroyed, because the dialog posts to that
        // window.
        close_preflight_dialog();
        DestroyWindow(main_window);
        main_window = nullptr;
        DeleteFileW(ini_path.c_str());
    }
    // The 200 ms pump lets the work the dialog queues on opening run before a test reads it. The
    // returned handle is null when the dialog did not open.
    HWND open() {
        open_preflight_dialog();
        dialog_test::pump_messages(200);
        return preflight_dialog_window;
    }
    std::string saved_file;
};

TEST_F(PreflightDialog, OpensWithItsControlsLaidOutAndTheMonitorPreviewed) {
    settings.VideoMaxFramerate = 0; // the display's rate
    const HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(window_title(dialog), L"Pre-flight check");
    // These ids cover the list used below: 2100 is the mode list, 2101 the target list, 2105 the
    // summary, 2113 the disk text, 2114 the encoder text, 2109 and 2112 the two meter statuses,
    // and 2117 the default button.
    for (int id : {2119, 2120, 2100, 2101, 2103, 2102, 2104, 2105, 2106, 2107, 2108,
                   2109, 2110, 2111, 2112, 2113, 2114, 2115, 2116, 2118, 2117, 2121})
        EXPECT_NE(GetDlgItem(dialog, id), nullptr) << id;
    EXPECT_EQ(combo_items(dialog, 2100), (std::vector<std::wstring>{L"Monitor", L"Window", L"Region"}));
    // Xvfb has one monitor, the primary one.
    EXPECT_EQ(combo_items(dialog, 2101), std::vector<std::wstring>{L"Monitor 1 (primary)"});
    EXPECT_EQ(item_text(dialog, 2105), L"Target: Monitor 1 (primary)\nWhole-monitor capture.");
    EXPECT_TRUE(contains(item_text(dialog, 2114), L"1280x800 at automatic (display"))
        << narrow(item_text(dialog, 2114));
    // The real free-space query of the output folder (the Videos folder of the prefix).
    EXPECT_TRUE(contains(item_text(dialog, 2113), L"\nEstimated recording time: about "))
        << narrow(item_text(dialog, 2113));
    EXPECT_EQ(item_text(dialog, 2112), L"Off");
    EXPECT_EQ(item_text(dialog, 2109), L"Off");
    // DM_GETDEFID returns the default id in the low word and DC_HASDEFID in the high word, so the
    // default button is 2117, the Start command used in the window test.
    EXPECT_EQ(SendMessageW(dialog, DM_GETDEFID, 0, 0), MAKELRESULT(2117, DC_HASDEFID));
    dialog_test::expect_dialog_layout(dialog);
    // Centred on the work area.
    RECT r{}, work{};
    GetWindowRect(dialog, &r);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Only horizontal centring is checked, within one pixel to allow for an odd leftover.
    EXPECT_LE(std::abs((r.left - work.left) - (work.right - r.right)), 1);
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(saved_file, read_file(ini_path)) << "opening saves nothing";
}

// Three Notepads are excluded in three ways: one is minimised with SW_MINIMIZE, one gets
// WS_EX_TOOLWINDOW, and "Own window" is a window of this test's process. The 300 ms pump lets the
// title and style changes settle before the dialog lists windows. Mode 1 with the listed window
// preselects it.
TEST_F(PreflightDialog, WindowListLeavesOutMinimisedToolAndOwnWindows) {
    OtherProgram listed, minimised, tool;
    if (!listed.start() || !minimised.start() || !tool.start())
        GTEST_SKIP() << "notepad.exe did not start in this prefix";
    SetWindowTextW(listed.window, L"Listed notes");
    SetWindowTextW(minimised.window, L"Minimised notes");
    SetWindowTextW(tool.window, L"Tool notes");
    ShowWindow(minimised.window, SW_MINIMIZE);
    SetWindowLongPtrW(tool.window, GWL_EXSTYLE,
                      GetWindowLongPtrW(tool.window, GWL_EXSTYLE) | WS_EX_TOOLWINDOW);
    const HWND own = CreateWindowExW(0, L"STATIC", L"Own window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                                     200, 100, nullptr, nullptr, nullptr, nullptr);
    dialog_test::pump_messages(300);
    preflight.mode = 1;
    preflight.window = listed.window;
    const HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    const std::vector<std::wstring> items = combo_items(dialog, 2101);
    std::wstring all;
    for (const std::wstring& i : items)
        all += i + L"|";
    // The trailing bar proves the item is exactly the window label, with no further text after the
    // exe name.
    EXPECT_TRUE(contains(all, L"Listed notes  (notepad.exe)|")) << narrow(all);
    EXPECT_FALSE(contains(all, L"Minimised notes")) << narrow(all);
    EXPECT_FALSE(contains(all, L"Tool notes")) << narrow(all);
    EXPECT_FALSE(contains(all, L"Own window")) << narrow(all);
    EXPECT_FALSE(contains(all, L"Pre-flight check")) << narrow(all);
    EXPECT_EQ(item_text(dialog, 2105), L"Target: Listed notes  (notepad.exe)\nWindow capture.");

    // The window closes after it was listed: the start refuses with its message and posts nothing.
    listed.end();
    // 2117 runs the start check. Because the window is gone, the refusal message goes to the
    // status text 2115, the dialog stays and nothing is posted.
    SendMessageW(dialog, WM_COMMAND, 2117, 0);
    dialog_test::pump_messages(100);
    EXPECT_EQ(preflight_dialog_window, dialog) << "the dialog stays open";
    EXPECT_EQ(item_text(dialog, 2115),
              L"The selected window is no longer available. Choose Refresh and pick another window.");
    EXPECT_TRUE(start_posts.empty());
    // Refresh replaces it by the rules (the foreground or the first listed window; here none is left).
    const HWND closed = preflight.window;
    // 2102 is Refresh; it must drop the closed window from both the list and the selection.
    SendMessageW(dialog, WM_COMMAND, 2102, 0);
    EXPECT_NE(preflight.window, closed);
    for (const std::wstring& i : combo_items(dialog, 2101))
        EXPECT_FALSE(contains(i, L"Listed notes"));
    EXPECT_FALSE(contains(item_text(dialog, 2105), L"Listed notes"));
    DestroyWindow(own);
}

TEST_F(PreflightDialog, RegionChecksAndARegionWhoseMonitorIsGone) {
    // A region chosen on a monitor that is no longer there counts as not chosen.
    preflight.mode = 3;
    // A handle that names no attached monitor. Opening the dialog must clear region_chosen,
    // disable the target list and move focus to Select region (2103).
    preflight.monitor = reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x7ff0));
    preflight.region_chosen = true;
    preflight.region = {0, 0, 320, 200};
    HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(preflight.region_chosen);
    EXPECT_EQ(combo_items(dialog, 2101), std::vector<std::wstring>{L"No region selected"});
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 2101)));
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 2103));
    // 2118 starts the test. Because no region is chosen, it is refused with the region message
    // before any limit is replaced.
    SendMessageW(dialog, WM_COMMAND, 2118, 0);
    EXPECT_EQ(item_text(dialog, 2115),
              L"Choose Select region, drag the area, then press Enter before starting.");
    EXPECT_TRUE(start_posts.empty());
    EXPECT_EQ(settings.LimitLength, 60u) << "a refused test replaces no limit";
    // Closed before preflight is reset, so the second open starts from clean state.
    close_preflight_dialog();

    // A region on the real monitor: outlined on the monitor's picture.
    preflight = {};
    preflight.mode = 3;
    preflight.monitor = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
    preflight.region_chosen = true;
    // The left, top, right and bottom edges give a 640 × 400 region, which the summary and the
    // encoder size must both report.
    preflight.region = {320, 200, 960, 600};
    dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(combo_items(dialog, 2101), std::vector<std::wstring>{L"Region selected (see preview)"});
    EXPECT_EQ(item_text(dialog, 2105), L"Target: region 640x400 on Monitor 1 (primary).");
    EXPECT_TRUE(contains(item_text(dialog, 2114), L"640x400 at ")) << narrow(item_text(dialog, 2114));
    // The outline is red inside the preview: read the preview control's pixels from the screen.
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    dialog_test::pump_messages(200);
    RECT preview{};
    GetWindowRect(GetDlgItem(dialog, 2104), &preview);
    const HDC screen = GetDC(nullptr);
    int red = 0;
    for (int x = preview.left; x < preview.right; ++x)
        for (int y = preview.top; y < preview.bottom; ++y) {
            const COLORREF c = GetPixel(screen, x, y);
            if (GetRValue(c) > 200 && GetGValue(c) < 80 && GetBValue(c) < 80) ++red;
        }
    ReleaseDC(nullptr, screen);
    EXPECT_GT(red, 100) << "the region's red outline";
    dialog_test::save_screenshot(dialog, L"preflight-region-wine");
}

TEST_F(PreflightDialog, TestReplacesLimitsInMemoryAndRestoresThemOnEveryWayOut) {
    HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    // The dialog closes at once and the limits are already replaced, but the start message is only
    // delivered by the pump. Its wParam is 1, the value the test later passes to
    // preflight_deferred_start.
    SendMessageW(dialog, WM_COMMAND, 2118, 0);
    EXPECT_EQ(preflight_dialog_window, nullptr) << "the dialog closes before the start";
    ASSERT_EQ(start_posts, std::vector<WPARAM>{});
    dialog_test::pump_messages(100);
    ASSERT_EQ(start_posts, std::vector<WPARAM>{1}) << "the start is posted, never run by the dialog";
    EXPECT_TRUE(preflight.test_pending);
    EXPECT_EQ(settings.EnableLimitLength, 1u);
    EXPECT_EQ(settings.LimitLength, 5u);
    EXPECT_EQ(settings.EnableLimitSize, 0u);

    // Exiting before the posted start ran: the limits come back, nothing starts.
    app_exiting = true;
    // With app_exiting set, the deferred start only clears test_pending and restores the three
    // limits.
    preflight_deferred_start(1);
    app_exiting = false;
    EXPECT_FALSE(preflight.test_pending);
    EXPECT_EQ(settings.EnableLimitLength, 0u);
    EXPECT_EQ(settings.LimitLength, 60u);
    EXPECT_EQ(settings.EnableLimitSize, 1u);

    // The start fails (Wine has no screen capture): limits back, the dialog reopens with the failure.
    dialog = open();
    ASSERT_NE(dialog, nullptr);
    // The second 2118 replaces the limits again. The failed start then restores them and reopens
    // the dialog with the failure message in 2115.
    SendMessageW(dialog, WM_COMMAND, 2118, 0);
    EXPECT_EQ(settings.LimitLength, 5u);
    preflight_deferred_start(1);
    dialog_test::pump_messages(100);
    EXPECT_FALSE(recording.active);
    EXPECT_FALSE(preflight.test_pending);
    EXPECT_EQ(settings.EnableLimitLength, 0u);
    EXPECT_EQ(settings.LimitLength, 60u);
    EXPECT_EQ(settings.EnableLimitSize, 1u);
    ASSERT_NE(preflight_dialog_window, nullptr);
    EXPECT_EQ(item_text(preflight_dialog_window, 2115),
              L"Recording did not start. Check the target and audio devices, then try again.");

    // The stop's result: limits back, the result in the reopened dialog.
    SendMessageW(preflight_dialog_window, WM_COMMAND, 2118, 0);
    dialog_test::pump_messages(50);
    EXPECT_EQ(settings.LimitLength, 5u);
    // These facts feed the result text: a kept file name, a microphone peak of 0.25 (−12 dBFS),
    // system audio asked for but not running, and no manifest path.
    copy_text(preflight.test_file, MAX_PATH, L"C:\\videos\\20261214_010203-preflight-test.mp4");
    settings.CaptureMicrophone = 1;
    recording.microphone = true;
    recording.mic_peak_level = 0.25f;
    settings.CaptureAudio = 1;
    recording.system_audio = false;
    manifest_info.manifest_path.clear();
    // The result restores the limits and reopens the dialog; the pump lets the reopening finish
    // before 2115 is read.
    preflight_test_result();
    dialog_test::pump_messages(200);
    EXPECT_EQ(settings.EnableLimitLength, 0u);
    EXPECT_EQ(settings.LimitLength, 60u);
    EXPECT_EQ(settings.EnableLimitSize, 1u);
    ASSERT_NE(preflight_dialog_window, nullptr) << "the result reopens the dialog";
    EXPECT_EQ(item_text(preflight_dialog_window, 2115),
              L"5-second test saved as 20261214_010203-preflight-test.mp4.\nMicrophone: signal detected (-12 "
              L"dBFS). System audio: did not start. Manifest was not written. Test file kept.");
    dialog_test::expect_dialog_layout(preflight_dialog_window);
    dialog_test::save_screenshot(preflight_dialog_window, L"preflight-test-result-wine");
    EXPECT_EQ(saved_file, read_file(ini_path)) << "the test never writes the settings file";
}

TEST_F(PreflightDialog, MicrophoneMeterHearsTheNullSinkAndSystemAudioIsUnavailable) {
    // Zero capture endpoints means the null sink is missing, so there is nothing to hear.
    if (list_microphones(nullptr, nullptr, 8) == 0)
        GTEST_SKIP() << "PulseAudio is not reachable: no capture endpoint";
    settings.CaptureMicrophone = 1;
    settings.CaptureAudio = 1;
    // Saving the audio settings first makes the later INI check read the value the checkbox
    // writes, not the SetUp value.
    settings_save_to(settings, ini_path.c_str());
    const HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    const std::vector<std::wstring> mics = combo_items(dialog, 2107);
    // Expects the "Default microphone" entry first, plus at least one device.
    ASSERT_GE(mics.size(), 2u);
    EXPECT_EQ(mics[0], L"Default microphone");
    EXPECT_EQ(SendMessageW(GetDlgItem(dialog, 2107), CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(item_text(dialog, 2112), L"Unavailable") << "Wine has no loopback capture";
    // A tone into the null sink, whose monitor is the default microphone; the status follows it.
    std::vector<float> pcm(48000 * 2 * 4);
    for (size_t i = 0; i < pcm.size() / 2; ++i)
        pcm[2 * i] = pcm[2 * i + 1] =
            0.5f * static_cast<float>(std::sin(2 * 3.14159265358979 * 440 * i / 48000));
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    ASSERT_TRUE(
        replay_audio_start(pcm.data(), pcm.size() / 2, 48000, 2, now.QuadPart + frequency.QuadPart / 5));
    std::wstring status;
    bool heard = false;
    // Polls up to 60 times at 100 ms. A reading of −60 dBFS alone does not count as hearing the
    // tone, since a nearly silent meter shows it.
    for (int i = 0; i < 60 && !heard; ++i) {
        dialog_test::pump_messages(100);
        status = item_text(dialog, 2109);
        heard = contains(status, L"dBFS") && !contains(status, L"-60 dBFS");
    }
    EXPECT_TRUE(heard) << narrow(status);
    if (heard) {
        dialog_test::pump_messages(150);
        dialog_test::save_screenshot(dialog, L"preflight-monitor-wine");
    }
    replay_audio_stop();
    // Silence for 2 s afterwards reads as no sound.
    bool quiet = false;
    // The hint needs 2 s without a loud sample; 6 s of polling leaves room for the audio still
    // queued.
    for (int i = 0; i < 60 && !quiet; ++i) {
        dialog_test::pump_messages(100);
        quiet = item_text(dialog, 2109) == L"No sound detected - check the microphone";
    }
    EXPECT_TRUE(quiet) << narrow(item_text(dialog, 2109));
    // Turning system audio off shows "Off" at once and saves the setting.
    CheckDlgButton(dialog, 2110, BST_UNCHECKED);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(2110, BN_CLICKED), 0);
    EXPECT_EQ(item_text(dialog, 2112), L"Off");
    // The default of −1 tells a missing key apart from a saved 0.
    EXPECT_EQ(GetPrivateProfileIntW(L"vorlith", L"CaptureAudio", -1, ini_path.c_str()), 0);
}

} // namespace

TEST_F(PreflightDialog, SelectRegionHandsTheRegionBackWithoutStartingAndEscReturnsUnchanged) {
    HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    // The stand-in main window is the overlay's surface; its messages go to the overlay as the real
    // main window's would.
    const auto mouse = [](UINT message, WPARAM keys, int x, int y) {
        // Feeds each mouse or key message to region_overlay_message with main_window as the
        // overlay's surface, so the overlay reacts without real input.
        region_overlay_message(main_window, message, keys, MAKELPARAM(x, y));
    };
    const auto key = [](WPARAM code) { region_overlay_message(main_window, WM_KEYDOWN, code, 0); };

    SendMessageW(dialog, WM_COMMAND, 2103, 0); // Select region...
    ASSERT_TRUE(region_overlay_open());
    EXPECT_FALSE(IsWindowVisible(dialog)) << "the dialog stays out of the overlay's picture";
    // Drags from (100, 80) to (420, 280) and confirms with Enter; the stored region must equal
    // those two corners exactly.
    mouse(WM_LBUTTONDOWN, MK_LBUTTON, 100, 80);
    mouse(WM_MOUSEMOVE, MK_LBUTTON, 420, 280);
    mouse(WM_LBUTTONUP, 0, 420, 280);
    key(VK_RETURN);
    dialog_test::pump_messages(200);
    EXPECT_FALSE(region_overlay_open());
    // Clearing region_hand_back shows the region went back to the dialog and not to a recording
    // start.
    EXPECT_EQ(region_hand_back, nullptr);
    EXPECT_FALSE(recording.active);
    EXPECT_TRUE(start_posts.empty()) << "a region handed back to the dialog starts nothing";
    EXPECT_EQ(preflight.mode, 3);
    EXPECT_TRUE(preflight.region_chosen);
    EXPECT_EQ(preflight.region.left, 100);
    EXPECT_EQ(preflight.region.top, 80);
    EXPECT_EQ(preflight.region.right, 420);
    EXPECT_EQ(preflight.region.bottom, 280);
    // The handle is read again because the dialog shown after the overlay may not be the window
    // that opened it.
    dialog = preflight_dialog_window;
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(combo_items(dialog, 2101), std::vector<std::wstring>{L"Region selected (see preview)"});

    // Esc returns to the dialog with the region it had.
    SendMessageW(dialog, WM_COMMAND, 2103, 0);
    ASSERT_TRUE(region_overlay_open());
    mouse(WM_LBUTTONDOWN, MK_LBUTTON, 10, 10);
    mouse(WM_MOUSEMOVE, MK_LBUTTON, 50, 50);
    mouse(WM_LBUTTONUP, 0, 50, 50);
    // Esc drops the new drag, and the dialog comes back with the earlier region and still nothing
    // posted.
    key(VK_ESCAPE);
    dialog_test::pump_messages(200);
    EXPECT_FALSE(region_overlay_open());
    EXPECT_EQ(region_hand_back, nullptr);
    ASSERT_NE(preflight_dialog_window, nullptr);
    EXPECT_TRUE(IsWindowVisible(preflight_dialog_window));
    EXPECT_EQ(preflight.region.left, 100);
    EXPECT_EQ(preflight.region.right, 420);
    EXPECT_TRUE(start_posts.empty());
}
