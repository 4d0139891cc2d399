// The start-up recovery's worker under Wine, in this process, with its steps held on an event: the main
// window answers and the tray tooltip shows the step meanwhile, the exit waits for the worker (answering
// what is sent to it), Settings opens meanwhile (the worker has its own folder), and after the end of the
// Windows session the wait keeps to the session's deadline.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/app.h"
#include "core/recording.h"
#include "core/settings_store.h"
#include "core/ui_resources.h"
#include "recording/session_end.h"
#include "shell/main_window.h"
#include "shell/startup_recovery.h"
#include "shell/tray.h"
#include "ui/dialog_test_support.h"
#include "ui/dialogs/settings_dialog.h"
#include "support/win_test_support.h"

using namespace test_support;

namespace {

std::vector<NOTIFYICONDATAW> notified; // NIM_ADD and NIM_MODIFY calls, in order
std::vector<DWORD> notify_messages;

BOOL WINAPI record_notify(DWORD message, NOTIFYICONDATAW* data) {
    notify_messages.push_back(message);
    notified.push_back(*data);
    return TRUE;
}

std::string last_tooltip() {
    for (size_t i = notified.size(); i-- > 0;)
        if (notified[i].uFlags & NIF_TIP) return narrow(notified[i].szTip);
    return "<none>";
}

bool balloon_shown(const std::string& part) {
    for (const NOTIFYICONDATAW& d : notified)
        if ((d.uFlags & NIF_INFO) && narrow(d.szInfo).find(part) != std::string::npos) return true;
    return false;
}

// The held steps: the first waits for `release`; both record what they saw.
HANDLE release = nullptr;
std::atomic<DWORD> recover_thread{0};
std::atomic<int> steps_done{0};
std::wstring recover_folder, manifests_folder;

void held_recover(const wchar_t* folder) {
    recover_folder = folder;
    recover_thread = GetCurrentThreadId();
    WaitForSingleObject(release, 30000);
    ++steps_done;
}

void recorded_manifests(const wchar_t* folder) {
    manifests_folder = folder;
    ++steps_done;
}

// Runs the window's messages until `done` holds or 10 s have passed.
template <typename Done>
bool pump_until(Done done) {
    const ULONGLONG deadline = GetTickCount64() + 10000;
    MSG msg;
    while (!done() && GetTickCount64() < deadline) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        Sleep(5);
    }
    return done();
}

constexpr wchar_t test_class[] = L"vorlith_startup_recovery_test";

class StartupRecoveryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const HMODULE exe = LoadLibraryExW(environment(L"VORLITH_EXE").c_str(), nullptr,
                                           LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(exe, nullptr);
        load_ui_resources(exe);
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        qpc_frequency = f.QuadPart;
        settings_set_defaults(settings);
        reset_recording();
        cli_mode = false;
        app_exiting = false;
        encoder_stop_timed_out = true; // no background threads in this process
        notified.clear();
        notify_messages.clear();
        tray_notify_icon = record_notify;
        release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        recover_thread = 0;
        steps_done = 0;
        recover_folder.clear();
        manifests_folder.clear();
        saved_steps_ = startup_recovery_steps;
        startup_recovery_steps = {held_recover, recorded_manifests};

        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = main_window_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = test_class;
        RegisterClassExW(&wc);
        main_window = CreateWindowExW(0, test_class, L"Vorlith", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                      wc.hInstance, nullptr);
        ASSERT_NE(main_window, nullptr);
    }

    void TearDown() override {
        SetEvent(release);
        session_end_cancelled();
        startup_recovery_wait(); // never leaves a worker behind for the next test
        if (main_window && IsWindow(main_window)) DestroyWindow(main_window);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        main_window = nullptr;
        app_exiting = false;
        encoder_stop_timed_out = false;
        tray_notify_icon = Shell_NotifyIconW;
        startup_recovery_steps = saved_steps_;
        CloseHandle(release);
    }

    StartupRecoverySteps saved_steps_{};
};

TEST_F(StartupRecoveryTest, TheWindowAnswersAndTheTooltipShowsTheStepWhileTheWorkerIsHeld) {
    ASSERT_EQ(notify_messages.size(), 1u);
    EXPECT_EQ(notify_messages[0], static_cast<DWORD>(NIM_ADD)) << "the icon exists before recovery starts";
    wchar_t folder[] = L"C:\\Clips";
    ASSERT_TRUE(startup_recovery_start(main_window, folder));
    folder[3] = L'X'; // the worker took its own copy
    EXPECT_TRUE(startup_recovery_running());
    EXPECT_FALSE(startup_recovery_start(main_window, folder)) << "one worker at a time";

    ASSERT_TRUE(pump_until([] { return last_tooltip().find("Recovering") != std::string::npos; }))
        << last_tooltip();
    EXPECT_EQ(last_tooltip(), "Vorlith - Recovering unfinished recordings of the last run");
    EXPECT_NE(recover_thread.load(), 0u);
    EXPECT_NE(recover_thread.load(), GetCurrentThreadId()) << "the steps run off this thread";
    // A second start's hand-over is answered while the worker is held.
    EXPECT_EQ(SendMessageW(main_window, WM_REC_ACTIVATE, 0, 0), 0);
    EXPECT_TRUE(balloon_shown("already running"));
    EXPECT_EQ(steps_done.load(), 0);

    SetEvent(release);
    ASSERT_TRUE(pump_until([] { return !startup_recovery_running(); })) << "joined after its last step";
    EXPECT_EQ(steps_done.load(), 2);
    EXPECT_EQ(recover_folder, L"C:\\Clips");
    EXPECT_EQ(manifests_folder, L"C:\\Clips");
    EXPECT_EQ(last_tooltip(), "Vorlith - Ready") << "the program's own status again";
}

TEST_F(StartupRecoveryTest, ARecordingKeepsItsTooltipWhileTheWorkerRuns) {
    ASSERT_TRUE(startup_recovery_start(main_window, L"C:\\Clips"));
    recording.active = true;
    notified.clear();
    SetEvent(release);
    ASSERT_TRUE(pump_until([] { return !startup_recovery_running(); })); // every step's message handled
    EXPECT_EQ(last_tooltip(), "<none>") << "the recording's status is not replaced";
    recording.active = false;
}

TEST_F(StartupRecoveryTest, TheExitWaitsForTheWorkerAndAnswersWhatIsSentMeanwhile) {
    ASSERT_TRUE(startup_recovery_start(main_window, L"C:\\Clips"));
    std::atomic<bool> answered{false};
    std::thread other([&] {
        Sleep(200); // the exit is waiting by now
        DWORD_PTR result = 0;
        answered = SendMessageTimeoutW(main_window, WM_REC_ACTIVATE, 0, 0, SMTO_NORMAL, 5000, &result) != 0;
        SetEvent(release);
    });
    DestroyWindow(main_window); // the shutdown
    const int done_at_exit = steps_done.load();
    other.join();
    EXPECT_EQ(done_at_exit, 2) << "the exit returned only after both steps";
    EXPECT_FALSE(startup_recovery_running());
    EXPECT_TRUE(answered.load()) << "a message sent to the window during the wait was answered";
}

// The worker reads only its own copy of the folder, so Settings may open and change it meanwhile.
TEST_F(StartupRecoveryTest, SettingsOpenWhileTheWorkerKeepsTheFolderItWasGiven) {
    ASSERT_TRUE(startup_recovery_start(main_window, L"C:\\Clips"));
    bool opened = false;
    dialog_test::run_in_modal_loop([&opened] {
        const HWND dialog = settings_dialog_window();
        opened = dialog != nullptr;
        if (dialog) SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    wcscpy_s(settings.OutputFolder, L"D:\\Elsewhere");
    EXPECT_EQ(tray_open_settings(), 0) << "cancelled";
    EXPECT_TRUE(opened) << "Settings opened while the worker was held";
    EXPECT_FALSE(balloon_shown("recordings of the last run"));

    SetEvent(release);
    ASSERT_TRUE(pump_until([] { return !startup_recovery_running(); }));
    EXPECT_EQ(recover_folder, L"C:\\Clips");
    EXPECT_EQ(manifests_folder, L"C:\\Clips");
}

TEST_F(StartupRecoveryTest, AfterTheSessionEndedTheWaitKeepsToItsDeadline) {
    ASSERT_TRUE(startup_recovery_start(main_window, L"C:\\Clips"));
    session_end_confirmed(false);
    EXPECT_FALSE(startup_recovery_wait()) << "the held worker is left to end with the process";
    EXPECT_TRUE(startup_recovery_running());
    EXPECT_EQ(steps_done.load(), 0);
}

} // namespace
