// The main window procedure under Wine, in this process: the notification icon (every call to the
// shell is recorded through the tray's function pointer), timers, stop requests, suspend queries,
// shortcuts, the tray menu and the drawn paused icon.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/app.h"
#include "shell/main_window.h"
#include "core/settings_store.h"
#include "core/modeless_dialogs.h"
#include "shell/tray.h"
#include "core/ui_resources.h"
#include "core/recording.h"
#include "base/utf8.h"
#include "base/web_address.h"
#include "support/win_test_support.h"
#include "ui/dialogs/product_info.h"
#include "update/dialog_answerer.h"
#include "recording/capture_request.h"
#include "recording/manifest_saving.h"
#include "recording/session_end.h"
#include "encode/encoder.h"
#include "output/file_hash.h"
#include "output/manifest_file.h"

using namespace test_support;

namespace {

// One recorded shell call. The NOTIFYICONDATAW is copied by value, so the checks see the fields
// exactly as they were passed, even if the tray later reuses and changes its own structure.
struct NotifyCall {
    DWORD message;
    NOTIFYICONDATAW data;
};
// Filled by record_notify in call order. Tests clear it before the step they check, so indexes,
// back() and last_call refer only to calls made since that point.
std::vector<NotifyCall> notify_calls;

// Installed through tray_notify_icon in place of Shell_NotifyIconW. Returning TRUE makes every
// call look accepted, so the tray code carries on as if the shell had taken it.
BOOL WINAPI record_notify(DWORD message, NOTIFYICONDATAW* data) {
    notify_calls.push_back({message, *data});
    return TRUE;
}

// Searches from newest to oldest, so the most recent match wins. The flag is tested with a bitwise
// and, so a call that carries NIF_TIP alongside other flags still matches. Returns null when no
// call matches.
const NotifyCall* last_call(DWORD message, UINT flag) {
    for (auto it = notify_calls.rbegin(); it != notify_calls.rend(); ++it)
        if (it->message == message && (it->data.uFlags & flag)) return &*it;
    return nullptr;
}

std::string last_tooltip() {
    const NotifyCall* call = last_call(NIM_MODIFY, NIF_TIP);
    return call ? narrow(call->data.szTip) : std::string("<none>");
}

// Loads the executable named by VORLITH_EXE as a data and image-resource file, so none of its code
// runs. The static keeps one handle for the whole test process. The result is null when the
// variable or the file is missing, which the fixture's first assertion reports.
HMODULE exe_module() {
    static const HMODULE module = LoadLibraryExW(environment(L"VORLITH_EXE").c_str(), nullptr,
                                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    return module;
}

// Registered with the real main_window_proc in every SetUp. The return of RegisterClassExW is not
// checked, so after the first test the registration that is already in place is reused.
constexpr wchar_t test_class[] = L"vorlith_main_window_test";

// Each test gets a new main window running the real procedure over freshly reset globals, with
// tray calls redirected to record_notify.
class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(exe_module(), nullptr);
        // Fills ui_resources from the executable's resources. The three icon assertions below stop
        // the test before any tray call could pass a null icon.
        load_ui_resources(exe_module());
        ASSERT_NE(ui_resources.idle_icon, nullptr);
        ASSERT_NE(ui_resources.recording_icon, nullptr);
        ASSERT_NE(ui_resources.paused_icon, nullptr);
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        // Stored so that pretend_recording_since converts seconds to counter ticks at the rate the
        // shell uses to turn elapsed ticks back into the displayed time.
        qpc_frequency = f.QuadPart;
        // Resets the shared globals that an earlier test may have changed, so each test starts
        // from idle, normal mode, with no pending start and no requested capture.
        settings_set_defaults(settings);
        reset_recording();
        tray_clear_problem();
        cli_mode = false;
        app_exiting = false;
        start_in_progress = false;
        requested_capture_type = -1;
        // No background threads exist in this process: the shutdown must not try to join them.
        encoder_stop_timed_out = true;
        notify_calls.clear();
        // The redirection has to happen before CreateWindowExW, because creating the window adds
        // the icon. That NIM_ADD is the single call CreationAddsTheIdleIconWithReadyTooltip
        // expects.
        tray_notify_icon = record_notify;

        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = main_window_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = test_class;
        RegisterClassExW(&wc);
        // WS_POPUP with no parent keeps the window hidden. Its handle goes into the global
        // main_window, which the tray and the procedure read.
        main_window = CreateWindowExW(0, test_class, L"Vorlith", WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
                                      CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(main_window, nullptr);
    }

    void TearDown() override {
        // Some tests have already destroyed the window, for example through Exit or DestroyWindow,
        // so IsWindow guards against destroying it a second time.
        if (main_window && IsWindow(main_window)) DestroyWindow(main_window);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        } // the shutdown's WM_QUIT and anything left posted
        main_window = nullptr;
        reset_recording();
        cli_mode = false;
        app_exiting = false;
        encoder_stop_timed_out = false;
        preflight_dialog_window = nullptr;
        // Puts the real shell function back, so TrayShell and any code outside the fixture talk to
        // the notification area.
        tray_notify_icon = Shell_NotifyIconW;
    }

    // A recording that started `seconds` ago (not really capturing: only the state the shell reads).
    void pretend_recording_since(double seconds) {
        recording.active = true;
        // Backdates the start by seconds times frequency. For example, 3723.5 s at 10,000,000
        // ticks per second puts the start 37,235,000,000 ticks before now.
        recording.start_counter = performance_counter() - static_cast<int64_t>(seconds * qpc_frequency);
    }

    // PM_REMOVE takes the request off the queue. A second call therefore returns false unless
    // another stop was posted, and a removed request never runs.
    bool stop_request_queued() {
        MSG msg;
        return PeekMessageW(&msg, main_window, WM_REC_STOP, WM_REC_STOP, PM_REMOVE) != 0;
    }
};

TEST_F(MainWindowTest, CreationAddsTheIdleIconWithReadyTooltip) {
    ASSERT_EQ(notify_calls.size(), 1u);
    const NotifyCall& add = notify_calls[0];
    EXPECT_EQ(add.message, static_cast<DWORD>(NIM_ADD));
    // The size is pinned to an exact number, so a change in the structure the tray fills in shows
    // up here.
    EXPECT_EQ(add.data.cbSize, 976u);
    EXPECT_EQ(add.data.hWnd, main_window);
    EXPECT_EQ(add.data.uID, 0u);
    EXPECT_EQ(add.data.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    EXPECT_EQ(add.data.uCallbackMessage, WM_REC_TRAY);
    EXPECT_EQ(add.data.hIcon, ui_resources.idle_icon);
    EXPECT_EQ(narrow(add.data.szTip), "Vorlith - Ready");
}

TEST_F(MainWindowTest, DestroyRemovesTheIcon) {
    DestroyWindow(main_window);
    ASSERT_EQ(notify_calls.back().message, static_cast<DWORD>(NIM_DELETE));
    EXPECT_EQ(notify_calls.back().data.uID, 0u);
    EXPECT_TRUE(app_exiting);
}

TEST_F(MainWindowTest, TaskbarCreatedAddsTheIconAgainInTheCurrentState) {
    pretend_recording_since(65);
    recording.paused = true;
    // The pause started 61.5 s after the start. The tooltip shows the time up to the pause with
    // the half second dropped, giving 00:01:01, not the 65 s that have passed.
    recording.pause_started = recording.start_counter + 61 * qpc_frequency + qpc_frequency / 2;
    notify_calls.clear();
    ASSERT_NE(ui_resources.taskbar_created_message, 0u);
    // The registered TaskbarCreated message re-adds the icon. It must use the paused icon and
    // tooltip of the current state, not the idle ones from creation.
    EXPECT_EQ(SendMessageW(main_window, ui_resources.taskbar_created_message, 0, 0), 0);
    ASSERT_EQ(notify_calls.size(), 1u);
    EXPECT_EQ(notify_calls[0].message, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(notify_calls[0].data.hIcon, ui_resources.paused_icon);
    EXPECT_EQ(narrow(notify_calls[0].data.szTip), "Paused 00:01:01");
}

TEST_F(MainWindowTest, SecondInstanceMessageShowsTheAlreadyRunningBalloon) {
    notify_calls.clear();
    // The second-instance message produces exactly one NIM_MODIFY, carrying the balloon and a
    // plain "Vorlith" tooltip together.
    EXPECT_EQ(SendMessageW(main_window, WM_REC_ACTIVATE, 0, 0), 0);
    ASSERT_EQ(notify_calls.size(), 1u);
    const NOTIFYICONDATAW& d = notify_calls[0].data;
    EXPECT_EQ(notify_calls[0].message, static_cast<DWORD>(NIM_MODIFY));
    EXPECT_EQ(d.uFlags, static_cast<UINT>(NIF_INFO | NIF_TIP));
    EXPECT_EQ(narrow(d.szInfo), "Vorlith is already running!");
    EXPECT_EQ(narrow(d.szInfoTitle), "Vorlith");
    EXPECT_EQ(d.dwInfoFlags, static_cast<DWORD>(NIIF_INFO));
    EXPECT_EQ(narrow(d.szTip), "Vorlith");
    EXPECT_EQ(d.uTimeout, 0u);
}

TEST_F(MainWindowTest, BalloonTextsAreCutToTheirFields) {
    notify_calls.clear();
    // 300 and 100 characters exceed the shell's fixed fields. szInfo holds 256 wide characters and
    // szInfoTitle 64, so they become 255 and 63 characters plus the terminator.
    const std::wstring text(300, L't');
    const std::wstring title(100, L'h');
    tray_balloon(text.c_str(), title.c_str(), NIIF_WARNING);
    tray_balloon(L"x", nullptr, NIIF_ERROR);
    ASSERT_EQ(notify_calls.size(), 2u);
    EXPECT_EQ(wcslen(notify_calls[0].data.szInfo), 255u);
    EXPECT_EQ(wcslen(notify_calls[0].data.szInfoTitle), 63u);
    EXPECT_EQ(notify_calls[0].data.dwInfoFlags, static_cast<DWORD>(NIIF_WARNING));
    EXPECT_EQ(narrow(notify_calls[1].data.szInfoTitle), "Vorlith") << "no title gives the caption";
    EXPECT_EQ(notify_calls[1].data.dwInfoFlags, static_cast<DWORD>(NIIF_ERROR));
}

TEST_F(MainWindowTest, StatusTimerShowsElapsedTimeAndLowSpace) {
    // 3723.5 s = 3600 + 120 + 3 + 0.5. The half second is dropped, so the tooltip reads 01:02:03.
    pretend_recording_since(3723.5); // 1 h 2 min 3 s
    recording.low_space_warned = true;
    notify_calls.clear();
    SendMessageW(main_window, WM_TIMER, main_timer_status, 0);
    EXPECT_EQ(last_tooltip(), "Recording 01:02:03 - low disk space");

    recording.low_space_warned = false;
    SendMessageW(main_window, WM_TIMER, main_timer_status, 0);
    EXPECT_EQ(last_tooltip(), "Recording 01:02:03");

    // Paused, or in command-line mode, the timer leaves the tooltip alone.
    notify_calls.clear();
    recording.paused = true;
    recording.pause_started = performance_counter();
    SendMessageW(main_window, WM_TIMER, main_timer_status, 0);
    recording.paused = false;
    cli_mode = true;
    SendMessageW(main_window, WM_TIMER, main_timer_status, 0);
    // Both the paused timer tick and the command-line tick must leave the recorder empty.
    EXPECT_TRUE(notify_calls.empty());
}

TEST_F(MainWindowTest, FirstProblemSticksAndIsCutTo96Characters) {
    notify_calls.clear();
    // The second report is ignored while the first one stands. Only tray_clear_problem makes room
    // for a new text.
    tray_report_problem(L"recording did not start");
    tray_report_problem(L"low disk space");
    EXPECT_EQ(last_tooltip(), "Problem - recording did not start");
    pretend_recording_since(10);
    // With a problem set, the status timer keeps the problem tooltip instead of writing the
    // recording time.
    SendMessageW(main_window, WM_TIMER, main_timer_status, 0);
    EXPECT_EQ(last_tooltip(), "Problem - recording did not start") << "the problem outranks the time";

    tray_clear_problem();
    const std::wstring long_text(200, L'q');
    tray_report_problem(long_text.c_str());
    // A 200-character report is stored cut to 96 characters in the global tray_problem_text.
    EXPECT_EQ(wcslen(tray_problem_text), 96u);

    cli_mode = true;
    tray_clear_problem();
    tray_report_problem(L"manifest not written");
    // In command-line mode a report leaves the text empty.
    EXPECT_STREQ(tray_problem_text, L"") << "no problem text in command-line mode";
}

TEST_F(MainWindowTest, AudioAndVideoTimersWakeTheThreadsOnlyWhileRecording) {
    // FALSE makes these auto-reset events. Waiting on one with a zero timeout both tests the
    // signal and clears it, so each check below sees only the signal from the preceding tick.
    audio_wake_event.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    video_wake_event.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    audio_tick_pending = 0;
    video_tick_pending = 0;

    SendMessageW(main_window, WM_TIMER, main_timer_audio, 0);
    SendMessageW(main_window, WM_TIMER, main_timer_video, 0);
    // While idle, the timers neither count a tick nor signal the threads.
    EXPECT_EQ(audio_tick_pending.load(), 0u);
    EXPECT_EQ(video_tick_pending.load(), 0u);
    EXPECT_EQ(WaitForSingleObject(audio_wake_event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(video_wake_event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

    pretend_recording_since(1);
    SendMessageW(main_window, WM_TIMER, main_timer_audio, 0);
    SendMessageW(main_window, WM_TIMER, main_timer_video, 0);
    // While recording, each timer message adds one pending tick and sets its thread's event.
    EXPECT_EQ(audio_tick_pending.load(), 1u);
    EXPECT_EQ(video_tick_pending.load(), 1u);
    EXPECT_EQ(WaitForSingleObject(audio_wake_event.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(video_wake_event.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));

    // The video counter is reset so the paused check can see that no tick was added.
    video_tick_pending = 0;
    recording.paused = true;
    SendMessageW(main_window, WM_TIMER, main_timer_video, 0);
    EXPECT_EQ(video_tick_pending.load(), 0u) << "no video ticks while paused";
    EXPECT_EQ(WaitForSingleObject(video_wake_event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

    // reset() with no argument leaves both globals empty for later tests.
    audio_wake_event.reset();
    video_wake_event.reset();
}

TEST_F(MainWindowTest, LengthLimitPostsAStopRequest) {
    settings.EnableLimitLength = 1;
    // The limit is 5 s. The recording began 6 s ago but its first frame came 2 s after the start,
    // so only 4 s count and no stop is posted.
    settings.LimitLength = 5;
    pretend_recording_since(6);
    recording.first_frame_time = recording.start_counter + 2 * qpc_frequency; // 4 s since the first frame
    SendMessageW(main_window, WM_TIMER, main_timer_video, 0);
    EXPECT_FALSE(stop_request_queued()) << "the limit counts from the first frame";

    // With the first frame at the start, 6 s have passed, which is at least the 5 s limit, so a
    // stop is queued. Start_counter is atomic, hence load().
    recording.first_frame_time = recording.start_counter.load();
    SendMessageW(main_window, WM_TIMER, main_timer_video, 0);
    EXPECT_TRUE(stop_request_queued());

    // With the limit switched off, the same 6 s queue nothing.
    settings.EnableLimitLength = 0;
    SendMessageW(main_window, WM_TIMER, main_timer_video, 0);
    EXPECT_FALSE(stop_request_queued());
}

TEST_F(MainWindowTest, StopRequestEndsARecordingAndShowsTheIdleIcon) {
    SendMessageW(main_window, WM_REC_STOP, 0, 0);
    // The one call is the NIM_ADD from creation. A stop while idle changes nothing in the tray.
    EXPECT_EQ(notify_calls.size(), 1u) << "idle: nothing happens";

    pretend_recording_since(3);
    // Gives the stop a running timer to kill. KillTimer returning FALSE afterwards proves that the
    // stop removed it.
    SetTimer(main_window, main_timer_video, 100, nullptr);
    SendMessageW(main_window, WM_REC_STOP, 0, 0);
    EXPECT_FALSE(recording.active);
    const NotifyCall* icon = last_call(NIM_MODIFY, NIF_ICON);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->data.hIcon, ui_resources.idle_icon);
    EXPECT_EQ(last_tooltip(), "Vorlith - Ready");
    EXPECT_FALSE(KillTimer(main_window, main_timer_video)) << "the stop killed the recording's timers";
}

TEST_F(MainWindowTest, SuspendQueryAnswers) {
    // Bit 0 of lParam set means the system may ask the user. While idle the query is allowed.
    EXPECT_EQ(SendMessageW(main_window, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 1), TRUE) << "idle";

    pretend_recording_since(3);
    // While recording, a query that may involve the user is refused, and the recording is left
    // running.
    EXPECT_EQ(SendMessageW(main_window, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 1), 0x424D5144)
        << "the user may be asked: refused";
    EXPECT_TRUE(recording.active);
    // A resume notice changes nothing: the recording stays active.
    EXPECT_EQ(SendMessageW(main_window, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 1), TRUE);
    EXPECT_TRUE(recording.active);

    // With lParam 0 the suspend happens regardless, so the handler allows it and first stops the
    // recording.
    EXPECT_EQ(SendMessageW(main_window, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), TRUE)
        << "the suspend will happen anyway: allowed";
    EXPECT_FALSE(recording.active) << "after the recording was stopped";
}

TEST_F(MainWindowTest, ShortcutsWhileRecordingPauseResumeAndStop) {
    pretend_recording_since(10);
    // Shortcut id 4 toggles the pause while recording.
    SendMessageW(main_window, WM_HOTKEY, 4, 0);
    EXPECT_TRUE(recording.paused);
    const NotifyCall* icon = last_call(NIM_MODIFY, NIF_ICON);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->data.hIcon, ui_resources.paused_icon);
    // rfind with position 0 is a prefix test. About ten seconds plus the test's own run time have
    // passed, so only the tens digit of the seconds is checked.
    EXPECT_EQ(last_tooltip().rfind("Paused 00:00:1", 0), 0u) << last_tooltip();
    EXPECT_FALSE(stop_request_queued());

    // Lets measurable time pass, so the resume adds a positive amount to paused_ticks.
    Sleep(20);
    SendMessageW(main_window, WM_HOTKEY, 4, 0);
    EXPECT_FALSE(recording.paused);
    EXPECT_GT(recording.paused_ticks, 0);
    EXPECT_EQ(last_call(NIM_MODIFY, NIF_ICON)->data.hIcon, ui_resources.recording_icon);
    // KillTimer returns TRUE only for a timer that exists, which proves that the resume set the
    // status timer.
    EXPECT_TRUE(KillTimer(main_window, main_timer_status)) << "resume sets the status timer again";

    // Shortcut id 1 only posts WM_REC_STOP. stop_request_queued then removes it, so the recording
    // stays active.
    SendMessageW(main_window, WM_HOTKEY, 1, 0);
    EXPECT_TRUE(stop_request_queued());
    EXPECT_TRUE(recording.active) << "the stop runs from the posted request";
}

TEST_F(MainWindowTest, ShortcutsWhileIdle) {
    // A plain STATIC popup is put in preflight_dialog_window, so the test can see whether a
    // shortcut destroys the window that global names.
    preflight_dialog_window = CreateWindowExW(0, L"STATIC", L"pre-flight", WS_POPUP, 0, 0, 10, 10, nullptr,
                                              nullptr, nullptr, nullptr);
    ASSERT_NE(preflight_dialog_window, nullptr);
    const HWND dialog = preflight_dialog_window;

    // While a start is in progress, capture shortcuts are ignored: the dialog survives and no
    // capture type is recorded.
    start_in_progress = true;
    SendMessageW(main_window, WM_HOTKEY, 2, 0);
    EXPECT_TRUE(IsWindow(dialog)) << "ignored while a start is in progress";
    EXPECT_EQ(requested_capture_type, -1);
    start_in_progress = false;

    SendMessageW(main_window, WM_HOTKEY, 4, 0);
    EXPECT_FALSE(IsWindow(dialog)) << "the pause shortcut closes the pre-flight dialog";
    EXPECT_EQ(preflight_dialog_window, nullptr);
    EXPECT_EQ(requested_capture_type, -1) << "and does nothing else";

    // A capture shortcut requests a capture; this process has no screen capture, so the start ends
    // with a balloon and leaves the problem text.
    notify_calls.clear();
    // Shortcut id 2 sets requested_capture_type to 2 and runs the start synchronously. By the time
    // SendMessageW returns, start_in_progress has been cleared again.
    SendMessageW(main_window, WM_HOTKEY, 2, 0);
    EXPECT_EQ(requested_capture_type, 2);
    EXPECT_FALSE(start_in_progress);
    EXPECT_FALSE(recording.active);
    bool balloon = false;
    // Accumulates over every recorded call, so a balloon anywhere in the start's calls counts,
    // provided it is a NIM_MODIFY with NIF_INFO and non-empty text.
    for (const NotifyCall& call : notify_calls)
        balloon =
            balloon || (call.message == NIM_MODIFY && (call.data.uFlags & NIF_INFO) && call.data.szInfo[0]);
    EXPECT_TRUE(balloon) << "the start says why it did not start";
    EXPECT_EQ(last_tooltip(), "Problem - recording did not start");
}

TEST_F(MainWindowTest, TrayMenuItemsAndStates) {
    // One expected menu entry by position. Id 0 marks a separator. The flag says whether the item
    // is disabled while recording.
    struct Want {
        UINT id;
        const char* text;
        bool disabled_while_recording;
    };
    const Want want[] = {{1, "Vorlith", false},
                         {0, "", false},
                         {5, "Pre-flight check...", true},
                         {6, "Create diagnostic report...", true},
                         {3, "Settings", true},
                         {4, "Donate", false},
                         {2, "Exit", false}};
    // The menu is built for both states, and each built menu is destroyed after it has been
    // checked.
    for (bool recording_now : {false, true}) {
        HMENU menu = build_tray_menu(recording_now);
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(GetMenuItemCount(menu), 7);
        for (int i = 0; i < 7; ++i) {
            const UINT state = GetMenuState(menu, i, MF_BYPOSITION);
            if (want[i].id == 0) {
                EXPECT_TRUE(state & MF_SEPARATOR) << i;
                continue;
            }
            EXPECT_EQ(GetMenuItemID(menu, i), want[i].id) << i;
            wchar_t text[64] = {};
            GetMenuStringW(menu, i, text, 64, MF_BYPOSITION);
            EXPECT_EQ(narrow(text), want[i].text);
            const bool disabled = (state & MF_DISABLED) != 0;
            EXPECT_EQ(disabled, recording_now && want[i].disabled_while_recording) << want[i].text;
            // MF_DISABLED and MF_GRAYED are separate bits. Items are made unselectable while still
            // drawn normally.
            EXPECT_FALSE(state & MF_GRAYED) << want[i].text << ": disabled items are not greyed";
        }
        DestroyMenu(menu);
    }
}

// Sends keys to the popup menu once it is shown, from another thread, as a user would press them.
std::thread press_menu_keys(std::vector<WPARAM> keys) {
    // Captures the keys by value, because the thread outlives the caller's argument. It polls for
    // up to 200 × 25 ms = 5 s for a visible window of the system popup-menu class and returns
    // without pressing anything if none appears.
    return std::thread([keys] {
        HWND menu = nullptr;
        for (int i = 0; i < 200 && !(menu && IsWindowVisible(menu)); ++i) {
            Sleep(25);
            menu = FindWindowW(L"#32768", nullptr);
        }
        if (!menu) return;
        for (WPARAM key : keys) {
            PostMessageW(menu, WM_KEYDOWN, key, 0);
            // 0xC0000000 sets lParam bits 30 and 31, the previous-state and transition bits that a
            // real key release carries.
            PostMessageW(menu, WM_KEYUP, key, 0xC0000000);
            // The pause gives the menu's modal loop time to handle each key before the next one
            // arrives.
            Sleep(50);
        }
    });
}

// The end of the session. Windows ends a program without a visible window about 5 s after it sent
// WM_ENDSESSION (and as soon as the handler returns): a slow encoder and a long hash stand in for a
// long recording, and each holds out far longer than that unless released.
HANDLE hash_release = nullptr;
// Atomic because slow_hash runs on the manifest save's worker thread while the test thread reads
// both values.
std::atomic<int> hash_calls{0};
std::atomic<bool> hash_finished{false};

// Installed as manifest_hasher. It records that a hash began, holds for up to 20 s unless
// hash_release is set, then runs the real SHA-256 and marks the hash finished.
bool slow_hash(const wchar_t* path, char* hex, std::atomic<uint64_t>* hashed_bytes) {
    ++hash_calls;
    WaitForSingleObject(hash_release, 20000);
    const bool ok = hash_file_sha256(path, hex, hashed_bytes);
    hash_finished = true;
    return ok;
}

// The encoder's worker: its Finalize takes `finish_after_ms` unless released sooner.
DWORD finish_after_ms = 0;
// The encoder's worker waits on this event for at most finish_after_ms, then sets finalize_ok, so
// Finalize counts as having succeeded.
HANDLE worker_release = nullptr;
DWORD WINAPI slow_encoder_worker(void*) noexcept {
    WaitForSingleObject(worker_release, finish_after_ms);
    encoder.finalize_ok = 1;
    return 0;
}

// What after_end_session_proc sees right after WM_ENDSESSION. Each default is the opposite of what
// the test expects, so if WM_APP is never handled, the checks fail.
struct SessionEndProbe {
    std::wstring manifest, marker;
    bool manifest_after = true, marker_after = false, hash_finished_after = true;
} session_probe;

LRESULT CALLBACK after_end_session_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // WM_APP is posted after WM_ENDSESSION. Since the save pumps messages in order, it is handled
    // only once the WM_ENDSESSION handler has returned.
    if (message == WM_APP) { // handled right after WM_ENDSESSION returned
        session_probe.manifest_after = file_exists(session_probe.manifest);
        session_probe.marker_after = file_exists(session_probe.marker);
        session_probe.hash_finished_after = hash_finished.load();
        SetEvent(hash_release); // the process lives on here: the hash may finish
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Adds a controllable encoder worker and hash on top of MainWindowTest. TearDown releases both and
// restores the real hasher before the base teardown runs.
class SessionEndTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // Manual-reset events (TRUE): once set, every present and later wait passes at once,
        // including the waits that run after TearDown sets them.
        hash_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        worker_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        hash_calls = 0;
        hash_finished = false;
        manifest_hasher = slow_hash;
        settings.OpenFolder = 0;
        final_ = dir_.file(L"20250131_142501.mp4");
        temp_ = dir_.file(L"20250131_142501.tmp.mp4");
    }
    void TearDown() override {
        // Releases the hash and the worker before joining, so the INFINITE wait below ends quickly
        // instead of lasting up to 30 s.
        SetEvent(hash_release);
        SetEvent(worker_release);
        if (encoder.worker) {
            WaitForSingleObject(encoder.worker, INFINITE);
            CloseHandle(encoder.worker);
            encoder.worker = nullptr;
        }
        encoder.worker_abandoned = 0;
        encoder.stop_timed_out = 0;
        encoder.finalize_ok = 0;
        encoder.have_video = 0;
        manifest_hasher = hash_file_sha256;
        // Clears the session-end state set by the query or by WM_ENDSESSION, so later tests get
        // their normal wait limits.
        session_end_cancelled();
        if (saved_dialog_window) DestroyWindow(saved_dialog_window);
        saved_dialog_window = nullptr;
        CloseHandle(hash_release);
        CloseHandle(worker_release);
        MainWindowTest::TearDown();
    }
    // A recording whose encoder has written a picture and whose worker finishes after `ms`.
    void record_with_encoder_finishing_after(DWORD ms) {
        // A 1u << 20 = 1,048,576-byte file serves as the picture the encoder has written under the
        // temporary name.
        ASSERT_TRUE(write_file(temp_, std::string(1u << 20, 'v')));
        recording.temp_path = temp_;
        recording.final_path = final_;
        pretend_recording_since(30);
        finish_after_ms = ms;
        encoder.have_video = 1;
        // The stop waits on encoder.worker, so its finish time controls how long Finalize takes.
        encoder.worker = CreateThread(nullptr, 0, slow_encoder_worker, nullptr, 0, nullptr);
        ASSERT_NE(encoder.worker, nullptr);
    }
    // WM_ENDSESSION as a sign-out sends it; returns how long its handler took.
    ULONGLONG end_session_ms(LPARAM flags = ENDSESSION_LOGOFF) {
        const ULONGLONG before = GetTickCount64();
        // wParam TRUE means the session really ends. The handler must return 0, and the elapsed
        // ticks around the call measure how long it held.
        EXPECT_EQ(SendMessageW(main_window, WM_ENDSESSION, TRUE, flags), 0);
        return GetTickCount64() - before;
    }
    TempDir dir_;
    std::wstring final_, temp_;
};

// A slow Finalize leaves no time for the hash of a long recording: the file is saved under its name,
// and its manifest is left to the pending marker, which the next start finishes.
TEST_F(SessionEndTest, SignOutDuringARecordingLeavesTheHashToTheNextStart) {
    // Finalize takes 2.5 s, which is within the 5 s but leaves no time to hash the file, so the
    // hash is never begun.
    record_with_encoder_finishing_after(2500);
    const ULONGLONG took = end_session_ms();
    EXPECT_LT(took, 5000u) << "Windows ends the program 5 s after sending WM_ENDSESSION";
    EXPECT_FALSE(recording.active);
    EXPECT_TRUE(file_exists(final_)) << "Finalize came within the deadline: the file has its name";
    EXPECT_TRUE(file_exists(final_ + L".manifest-pending"))
        << "the manifest's facts are kept for the next start";
    EXPECT_FALSE(file_exists(final_ + L".json"));
    EXPECT_EQ(hash_calls.load(), 0) << "no hash is begun that cannot end in time";
    EXPECT_FALSE(manifest_saving());
    EXPECT_EQ(saved_dialog_window, nullptr) << "nothing is shown at the end of the session";
}

// An encoder that does not finish is given up at the deadline; the crash-safe file keeps its temporary
// name for the next start's recovery, and no box holds the end of the session.
TEST_F(SessionEndTest, SignOutWithAStuckEncoderReturnsWithoutANotice) {
    record_with_encoder_finishing_after(30000);
    // Watches for up to 6 s for the early-stop box, so a box shown at any point during the handler
    // would be found.
    DialogAnswerer answers({{L"Recording Stopped Early", IDOK}}, 6000);
    const ULONGLONG took = end_session_ms();
    EXPECT_LT(took, 5000u) << "Windows ends the program 5 s after sending WM_ENDSESSION";
    // A zero-timeout wait that still times out proves the handler returned while the worker kept
    // running.
    EXPECT_EQ(WaitForSingleObject(encoder.worker, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "returned while the encoder still held out";
    EXPECT_FALSE(answers.results()[0].found) << "no message box at the end of the session";
    EXPECT_TRUE(file_exists(temp_));
    // The recording's path now names the temporary file, which keeps it for recovery at the next
    // start.
    EXPECT_EQ(std::wstring(recording.final_path), temp_);
    EXPECT_FALSE(file_exists(final_ + L".json"));
}

// Sign-out while the stop saves a long recording's manifest: the handler does not wait for the hash
// (the marker is on disk for the next start); if the process lives on, the save still completes.
TEST_F(SessionEndTest, SignOutDuringTheManifestSaveLeavesItPending) {
    // The finished file is written directly. The test then runs only the manifest save, with no
    // recording.
    ASSERT_TRUE(write_file(final_, std::string(1u << 20, 'v')));
    session_probe = SessionEndProbe{};
    session_probe.manifest = final_ + L".json";
    session_probe.marker = final_ + L".manifest-pending";
    // A separate window whose procedure records the state as soon as WM_ENDSESSION has been
    // handled.
    const HWND probe = probe_window(L"vorlith_end_session_probe", after_end_session_proc);
    ASSERT_NE(probe, nullptr);
    ManifestInfo info{};
    info.recording_path = final_;
    info.size_bytes = 1u << 20;
    info.result = manifest_result_ok;
    // The save pumps these in order while its worker hashes.
    PostMessageW(main_window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    PostMessageW(probe, WM_APP, 0, 0);
    // Returns only after the probe has set hash_release, which lets the slow hash finish and the
    // manifest be written.
    EXPECT_TRUE(write_manifest_while_pumping(info));
    EXPECT_FALSE(session_probe.hash_finished_after) << "WM_ENDSESSION returned without waiting for the hash";
    EXPECT_TRUE(session_probe.marker_after) << "the marker was on disk for the next start";
    EXPECT_FALSE(session_probe.manifest_after);
    EXPECT_TRUE(file_exists(final_ + L".json")) << "the process lived on: the save went on to the end";
    EXPECT_FALSE(file_exists(final_ + L".manifest-pending"));
    DestroyWindow(probe);
}

// The query's deadline covers the stop it requests; a session end that never came (cancelled without
// WM_ENDSESSION) leaves later waits their own limits once it has passed.
TEST_F(SessionEndTest, AQueryWithoutAnEndLeavesLaterWaitsTheirLimits) {
    // With no session end, the requested limit comes back unchanged.
    EXPECT_EQ(session_wait_limit(4000), 4000u) << "no session end";
    session_end_queried();
    EXPECT_LT(session_wait_limit(4000), 4000u) << "the requested stop keeps to the query's deadline";
    // Waits past the session-end deadline plus a 200 ms margin. After that, the expired query no
    // longer shortens waits.
    Sleep(session_end_limit_ms + 200);
    EXPECT_EQ(session_wait_limit(4000), 4000u);
}

// The query is answered at once and the stop begins right after it; a cancelled session leaves the
// rest alone; an installer's close (ENDSESSION_CLOSEAPP) makes the program exit after the stop.
TEST_F(SessionEndTest, QueryStartsTheStopAndCloseAppExits) {
    pretend_recording_since(5);
    // The query is answered TRUE at once, before anything stops; the stop is only posted.
    EXPECT_EQ(SendMessageW(main_window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE) << "never vetoed";
    EXPECT_TRUE(recording.active) << "answered before anything waits";
    EXPECT_TRUE(stop_request_queued()) << "the stop begins right after the answer";
    // wParam FALSE means the session end was cancelled, so the queued stop is not run here.
    EXPECT_EQ(SendMessageW(main_window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF), 0);
    EXPECT_TRUE(recording.active) << "cancelled: nothing more happens";
    session_end_queried(); // asked again: the stop request is taken off the queue here instead
    EXPECT_TRUE(stop_request_queued());
    // The queued stop runs inside WM_ENDSESSION, so the recording is over when the handler
    // returns.
    end_session_ms();
    EXPECT_FALSE(recording.active) << "a stop that had not run yet runs within WM_ENDSESSION";
    MSG msg;
    // After a sign-out no WM_CLOSE is posted, because the system ends the process.
    EXPECT_FALSE(PeekMessageW(&msg, main_window, WM_CLOSE, WM_CLOSE, PM_REMOVE))
        << "a sign-out ends the process itself";

    pretend_recording_since(5);
    // With ENDSESSION_CLOSEAPP the stop runs and a WM_CLOSE is queued, so the program exits
    // afterwards.
    end_session_ms(ENDSESSION_CLOSEAPP);
    EXPECT_FALSE(recording.active) << "the stop ran within the message";
    EXPECT_TRUE(PeekMessageW(&msg, main_window, WM_CLOSE, WM_CLOSE, PM_REMOVE)) << "and Exit follows";
}

TEST_F(MainWindowTest, RightClickMenuExitDestroysTheWindow) {
    std::thread keys = press_menu_keys({VK_UP, VK_RETURN}); // up from nothing selects the last item
    // The tray callback carries the mouse message in lParam. SendMessageW blocks inside the popup
    // menu's modal loop until the helper thread's keys choose Exit.
    SendMessageW(main_window, WM_REC_TRAY, 0, WM_RBUTTONUP);
    // Joined after the menu has closed, so the thread has finished before the checks run.
    keys.join();
    EXPECT_FALSE(IsWindow(main_window)) << "Exit destroyed the main window";
    EXPECT_EQ(notify_calls.back().message, static_cast<DWORD>(NIM_DELETE));
}

TEST_F(MainWindowTest, RightClickMenuEscapeDoesNothing) {
    pretend_recording_since(1);
    // Escape closes the menu without choosing an item, so the window and the recording are left
    // untouched.
    std::thread keys = press_menu_keys({VK_ESCAPE});
    SendMessageW(main_window, WM_REC_TRAY, 0, WM_RBUTTONUP);
    keys.join();
    EXPECT_TRUE(IsWindow(main_window));
    EXPECT_TRUE(recording.active);
}

TEST_F(MainWindowTest, PausedIconIsDrawnFromTheRecordingIcon) {
    const UniqueIcon paused_owner = make_paused_icon();
    const HICON paused = paused_owner.get();
    ASSERT_NE(paused, nullptr);
    // Reads an icon's colour bitmap as 32-bit pixels. GetIconInfo hands the caller new colour and
    // mask bitmaps, which the lambda deletes.
    auto pixels_of = [](HICON icon, int& w, int& h, std::vector<uint32_t>& px) {
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bm{};
        ASSERT_TRUE(GetObjectW(info.hbmColor, sizeof bm, &bm));
        w = bm.bmWidth;
        h = bm.bmHeight;
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = w;
        // A negative height asks for top-down rows, so index y * w + x in at() counts from the
        // top-left pixel.
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        px.assign(static_cast<size_t>(w) * h, 0);
        HDC dc = GetDC(nullptr);
        EXPECT_EQ(GetDIBits(dc, info.hbmColor, 0, h, px.data(), &bi, DIB_RGB_COLORS), h);
        ReleaseDC(nullptr, dc);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    };
    int w = 0, h = 0, bw = 0, bh = 0;
    std::vector<uint32_t> px, base;
    pixels_of(paused, w, h, px);
    pixels_of(ui_resources.recording_icon, bw, bh, base);
    ASSERT_EQ(w, bw);
    ASSERT_EQ(h, bh);
    // Any non-zero top byte means the recording icon carries alpha.
    const bool has_alpha = std::any_of(base.begin(), base.end(), [](uint32_t p) { return (p >> 24) != 0; });
    ASSERT_TRUE(has_alpha) << "the program's icons are 32-bit with alpha, so the sign must be made opaque";
    // Uses the paused icon's width. Both sizes were asserted equal, so the same indexing serves
    // both bitmaps.
    auto at = [&](const std::vector<uint32_t>& v, int x, int y) { return v[static_cast<size_t>(y) * w + x]; };

    // For each bar the test checks white across its middle row and on its top and bottom rows, and
    // black one pixel outside every edge.
    const PausedIconGeometry g = paused_icon_geometry(w, h);
    for (const IconRect& bar : g.bars) {
        const int mid_y = (bar.top + bar.bottom) / 2;
        for (int x = bar.left; x < bar.right; ++x)
            EXPECT_EQ(at(px, x, mid_y) & 0xFFFFFF, 0xFFFFFFu) << "white bar at " << x << "," << mid_y;
        EXPECT_EQ(at(px, (bar.left + bar.right) / 2, bar.top) & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_EQ(at(px, (bar.left + bar.right) / 2, bar.bottom - 1) & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_EQ(at(px, bar.left - 1, mid_y) & 0xFFFFFF, 0u) << "black outline left";
        EXPECT_EQ(at(px, bar.right, mid_y) & 0xFFFFFF, 0u) << "black outline right";
        EXPECT_EQ(at(px, (bar.left + bar.right) / 2, bar.top - 1) & 0xFFFFFF, 0u) << "black outline top";
        EXPECT_EQ(at(px, (bar.left + bar.right) / 2, bar.bottom) & 0xFFFFFF, 0u) << "black outline bottom";
        if (has_alpha) {
            EXPECT_EQ(at(px, (bar.left + bar.right) / 2, mid_y) >> 24, 0xFFu) << "the sign is opaque";
        }
    }
    // Outside the sign the recording icon is unchanged.
    EXPECT_EQ(at(px, 0, 0), at(base, 0, 0));
    EXPECT_EQ(at(px, w - 1, h - 1), at(base, w - 1, h - 1));
    EXPECT_EQ(at(px, w / 2, 1), at(base, w / 2, 1));

    // Without a recording icon, make_paused_icon returns an empty handle. The next SetUp reloads
    // the resources.
    ui_resources.recording_icon = nullptr;
    EXPECT_FALSE(make_paused_icon()) << "no recording icon, no paused icon";
}

// The notification area shows small icons: they are loaded at that size, not shrunk from large ones.
TEST_F(MainWindowTest, TrayIconsAreLoadedAtTheSmallIconSize) {
    for (HICON icon : {ui_resources.idle_icon, ui_resources.recording_icon, ui_resources.paused_icon}) {
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bm{};
        // A monochrome icon has no colour bitmap, so its mask is measured instead. Only the width
        // is checked, and it is the same in both bitmaps.
        ASSERT_TRUE(GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm));
        // GetIconInfo's bitmaps belong to the caller and are deleted here.
        if (info.hbmColor) DeleteObject(info.hbmColor);
        if (info.hbmMask) DeleteObject(info.hbmMask);
        EXPECT_EQ(bm.bmWidth, GetSystemMetrics(SM_CXSMICON));
        EXPECT_EQ(bm.bmWidth, 16) << "96 DPI under Wine: the small size is 16 pixels";
    }
}

TEST_F(MainWindowTest, ReservedMessageAndEraseAreAnswered) {
    pretend_recording_since(1);
    notify_calls.clear();
    // The reserved message answers 0 with no effect.
    EXPECT_EQ(SendMessageW(main_window, WM_USER + 3, 7, 7), 0);
    // WM_ERASEBKGND answers 1, which marks the background as erased.
    EXPECT_EQ(SendMessageW(main_window, WM_ERASEBKGND, 0, 0), 1) << "erased by the window itself (no brush)";
    // Mouse moves over the icon answer 0.
    EXPECT_EQ(SendMessageW(main_window, WM_REC_TRAY, 0, 0x0200 /* WM_MOUSEMOVE */), 0);
    // None of them may act: no tray change, nothing posted, the recording untouched.
    EXPECT_TRUE(notify_calls.empty());
    MSG msg;
    // PM_NOREMOVE with no filter: any message posted to the window would be seen.
    EXPECT_FALSE(PeekMessageW(&msg, main_window, 0, 0, PM_NOREMOVE));
    EXPECT_TRUE(recording.active);
}

std::wstring settings_caption() {
    wchar_t caption[256];
    // The settings dialog's caption is build_label converted from UTF-8 into a 256-character
    // buffer.
    utf8_to_wide(build_label, caption, 256);
    return caption;
}

TEST_F(MainWindowTest, DoubleClickOpensSettingsOnlyWhenIdle) {
    {
        // The answerer is set up before the message, so it can find and cancel the dialog that the
        // message opens.
        DialogAnswerer answers({{settings_caption(), IDCANCEL}});
        EXPECT_EQ(SendMessageW(main_window, WM_REC_TRAY, 0, WM_LBUTTONDBLCLK), 0);
        EXPECT_TRUE(answers.results()[0].found) << "idle: the settings dialog opens";
    }
    pretend_recording_since(1);
    // Waits 1.5 s. While recording, the double-click must not open the dialog at all.
    DialogAnswerer answers({{settings_caption(), IDCANCEL}}, 1500);
    EXPECT_EQ(SendMessageW(main_window, WM_REC_TRAY, 0, WM_LBUTTONDBLCLK), 0);
    EXPECT_FALSE(answers.results()[0].found) << "never while recording";
}

std::vector<std::wstring> opened_addresses;
void record_opened_address(HWND, const wchar_t* address) {
    opened_addresses.push_back(address);
}

std::vector<std::wstring> opened_folders;
void record_opened_folder(const wchar_t* path) {
    opened_folders.push_back(path);
}

TEST_F(MainWindowTest, BalloonClickOpensTheLastRecordingsFolder) {
    // Records the opened path instead of opening a folder. The real opener is restored before the
    // checks.
    tray_folder_opener = record_opened_folder;
    opened_folders.clear();
    recording.final_path = L"C:\\Videos\\clip.mp4";
    EXPECT_EQ(SendMessageW(main_window, WM_REC_TRAY, 0, NIN_BALLOONUSERCLICK), 0);
    // A balloon that timed out opens nothing, so only the click's path is recorded.
    SendMessageW(main_window, WM_REC_TRAY, 0, NIN_BALLOONTIMEOUT); // a balloon that went by itself
    tray_folder_opener = open_folder_and_select;
    EXPECT_EQ(opened_folders, (std::vector<std::wstring>{L"C:\\Videos\\clip.mp4"}));
}

TEST_F(MainWindowTest, MenuCommandsWebsiteSettingsAndDonate) {
    const WebAddressOpener saved = web_address_opener;
    web_address_opener = record_opened_address;
    opened_addresses.clear();
    tray_menu_command(tray_command_website);
    web_address_opener = saved;
    // L"" joined to the macro makes one wide literal that can be compared with the recorded wide
    // string.
    EXPECT_EQ(opened_addresses, (std::vector<std::wstring>{L"" VORLITH_WEBSITE_URL}));

    {
        DialogAnswerer answers({{settings_caption(), IDCANCEL}});
        tray_menu_command(tray_command_settings);
        EXPECT_TRUE(answers.results()[0].found) << "Settings opens the settings dialog";
    }
    {
        DialogAnswerer answers({{L"Donate to Vorlith", IDCANCEL}});
        tray_menu_command(tray_command_donate);
        EXPECT_TRUE(answers.results()[0].found) << "Donate opens the Donate dialog";
    }
    // While recording, Settings is not allowed; Donate and the web site still are.
    pretend_recording_since(1);
    // Settings is refused while recording, so the answerer, waiting 1.5 s, finds no dialog.
    DialogAnswerer answers({{settings_caption(), IDCANCEL}}, 1500);
    tray_menu_command(tray_command_settings);
    EXPECT_FALSE(answers.results()[0].found);
}

// The real shell under Wine takes the program's add, modify, balloon and delete calls.
TEST(TrayShell, RealNotificationAreaAcceptsTheCalls) {
    // Static, because the lambda has no captures. That lets it convert to the function pointer
    // tray_notify_icon holds, and it can still reach a static local.
    static std::vector<std::pair<DWORD, BOOL>> results;
    results.clear();
    tray_notify_icon = [](DWORD message, NOTIFYICONDATAW* data) -> BOOL {
        const BOOL ok = Shell_NotifyIconW(message, data);
        results.emplace_back(message, ok);
        return ok;
    };
    load_ui_resources(exe_module());
    cli_mode = false;
    // Without the fixture, a STATIC window owns the icon. No main_window_proc is involved.
    main_window =
        CreateWindowExW(0, L"STATIC", L"Vorlith", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    tray_add(main_window);
    tray_refresh_tooltip();
    tray_balloon(L"Vorlith is already running!", L"Vorlith", NIIF_INFO);
    tray_set_icon(ui_resources.recording_icon);
    tray_remove(main_window);
    DestroyWindow(main_window);
    main_window = nullptr;
    tray_notify_icon = Shell_NotifyIconW;
    // Five calls: add, tooltip, balloon, icon change and delete. The size shows that each tray
    // function made exactly one call.
    ASSERT_EQ(results.size(), 5u);
    for (const auto& [message, ok] : results)
        EXPECT_TRUE(ok) << "Shell_NotifyIconW message " << message;
}

} // namespace
