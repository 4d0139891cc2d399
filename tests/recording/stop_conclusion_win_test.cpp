// The end of the stop on real files under Wine: the rename that never replaces a file, the file
// deleted when nothing was recorded, kept under its temporary name otherwise, the exit codes, and the
// manifest with the file's true SHA-256 beside a saved recording. Command-line mode, so that the
// messages go to the console instead of boxes.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "core/app.h"
#include "core/settings_store.h"
#include "shell/tray.h"
#include "core/recording.h"
#include "recording/stop_conclusion.h"
#include "recording/manifest_saving.h"
#include "core/modeless_dialogs.h"
#include "recording/session_end.h"
#include "support/win_test_support.h"
#include "update/dialog_answerer.h"

using namespace test_support;

namespace {

BOOL WINAPI quiet_notify(DWORD, NOTIFYICONDATAW*) {
    return TRUE;
}

class StopConclusionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        settings_set_defaults(settings);
        settings.OpenFolder = 0;
        reset_recording();
        cli_mode = true;
        app_exit_code = 0;
        tray_notify_icon = quiet_notify;
        final_ = dir_.file(L"20250131_142501.mp4");
        temp_ = dir_.file(L"20250131_142501.tmp.mp4");
        recording.final_path = final_;
        recording.temp_path = temp_;
        ASSERT_TRUE(write_file(temp_, "abc"));
    }
    void TearDown() override {
        reset_recording();
        cli_mode = false;
        app_exit_code = 0;
        tray_notify_icon = Shell_NotifyIconW;
    }
    bool conclude(bool stalled, bool has_video, bool write_failed, bool finalized) {
        ManifestFacts facts{};
        facts.qpc_frequency = 10000000;
        facts.have_video = has_video;
        return conclude_recording_file({stalled, has_video, write_failed, finalized}, facts);
    }
    TempDir dir_;
    std::wstring final_, temp_;
};

TEST_F(StopConclusionTest, SavedFileIsRenamedWithItsManifest) {
    EXPECT_TRUE(conclude(false, true, false, true));
    EXPECT_FALSE(file_exists(temp_));
    EXPECT_EQ(read_file(final_), "abc");
    EXPECT_EQ(std::wstring(recording.final_path), final_);
    EXPECT_EQ(recording.temp_path, L"");
    EXPECT_EQ(app_exit_code, 0);
    const std::string manifest = read_file(final_ + L".json");
    EXPECT_NE(manifest.find("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"),
              std::string::npos)
        << manifest;
}

TEST_F(StopConclusionTest, TakenFinalNameIsNeverReplaced) {
    ASSERT_TRUE(write_file(final_, "someone else's"));
    EXPECT_FALSE(conclude(false, true, false, true));
    EXPECT_EQ(read_file(final_), "someone else's") << "nothing is ever overwritten";
    EXPECT_EQ(read_file(temp_), "abc") << "the recording keeps its temporary name";
    EXPECT_EQ(std::wstring(recording.final_path), temp_) << "the name the file actually has";
    EXPECT_EQ(app_exit_code, 3);
    EXPECT_FALSE(file_exists(final_ + L".json"));
    EXPECT_FALSE(file_exists(temp_ + L".json"));
}

TEST_F(StopConclusionTest, FinalNameHeldOpenKeepsTheTemporaryName) {
    ASSERT_TRUE(write_file(final_, ""));
    const HANDLE held = CreateFileW(final_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(conclude(false, true, false, true));
    CloseHandle(held);
    EXPECT_EQ(read_file(temp_), "abc");
    EXPECT_EQ(std::wstring(recording.final_path), temp_);
    EXPECT_EQ(app_exit_code, 3);
}

TEST_F(StopConclusionTest, NothingRecordedDeletesTheFile) {
    EXPECT_FALSE(conclude(false, false, false, true));
    EXPECT_FALSE(file_exists(temp_));
    EXPECT_FALSE(file_exists(final_)) << "deleted after its rename";
    EXPECT_EQ(recording.final_path, L"");
    EXPECT_EQ(app_exit_code, 3);
}

TEST_F(StopConclusionTest, StalledOrUnfinishedKeepsTheTemporaryFile) {
    struct Case {
        bool stalled, write_failed, finalized;
    };
    for (const Case c : {Case{true, false, false}, Case{false, true, false}, Case{false, false, false}}) {
        recording.final_path = final_;
        recording.temp_path = temp_;
        app_exit_code = 0;
        EXPECT_FALSE(conclude(c.stalled, !c.stalled, c.write_failed, c.finalized));
        EXPECT_EQ(read_file(temp_), "abc");
        EXPECT_FALSE(file_exists(final_));
        EXPECT_EQ(std::wstring(recording.final_path), temp_);
        EXPECT_EQ(app_exit_code, 3);
    }
}

// Exit chosen from the tray while a long manifest is saved: the program closes once the manifest is
// written, without opening the "Recording Saved" window for a moment first.
bool exit_chosen = false;
int concluded = 0;

LRESULT CALLBACK exit_probe_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_APP) {
        exit_chosen = manifest_saving();
        close_after_saving(); // as WM_CLOSE does during the save
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void count_conclusion() {
    ++concluded;
}

TEST_F(StopConclusionTest, ExitDuringTheSaveOpensNoSavedWindow) {
    cli_mode = false;
    ASSERT_TRUE(write_file(temp_, std::string(48u << 20, 'x')));
    main_window = probe_window(L"vorlith_exit_probe", exit_probe_proc);
    ASSERT_NE(main_window, nullptr);
    saved_dialog_window = nullptr;
    exit_chosen = false;
    concluded = 0;
    PostMessageW(main_window, WM_APP, 0, 0);
    ManifestFacts facts{};
    facts.qpc_frequency = 10000000;
    facts.have_video = true;
    EXPECT_TRUE(conclude_recording_file({false, true, false, true, false}, facts, count_conclusion));
    EXPECT_TRUE(exit_chosen) << "Exit came while the manifest was saved";
    EXPECT_TRUE(file_exists(final_ + L".json"));
    EXPECT_EQ(saved_dialog_window, nullptr) << "no saved window for a program that is closing";
    EXPECT_EQ(concluded, 1) << "the rest of the stop ran once";
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, main_window, WM_CLOSE, WM_CLOSE, PM_REMOVE)) << "and Exit follows";
    if (saved_dialog_window) DestroyWindow(saved_dialog_window);
    DestroyWindow(main_window);
    main_window = nullptr;
}

// The notice of a recording that ended early comes only once its manifest is on disk: a session that
// ends while the box waits for a user who has gone loses nothing. After WM_ENDSESSION no box is shown
// at all, and the manifest is left to its pending marker (there is no time for the hash).
bool manifest_while_box_shown = false;

TEST_F(StopConclusionTest, EarlyStopNoticeComesAfterTheManifest) {
    cli_mode = false;
    main_window = probe_window(L"vorlith_notice_probe", DefWindowProcW);
    ASSERT_NE(main_window, nullptr);
    saved_dialog_window = nullptr;
    recording.stalled_stop = true; // the stall watchdog ended it: saved, with "Recording Stopped Early"
    manifest_while_box_shown = false;
    {
        DialogAnswerer answers({{L"Recording Stopped Early", IDOK, [this](HWND) {
                                     manifest_while_box_shown = file_exists(final_ + L".json");
                                 }}});
        EXPECT_TRUE(conclude(false, true, false, true));
        ASSERT_TRUE(answers.results()[0].found);
    }
    EXPECT_TRUE(manifest_while_box_shown) << "the manifest was written before the notice";
    EXPECT_EQ(saved_dialog_window, nullptr) << "no saved window after an early stop";

    recording.final_path = final_ + L"2.mp4";
    recording.temp_path = temp_;
    ASSERT_TRUE(write_file(temp_, "abc"));
    session_end_confirmed(false);
    {
        DialogAnswerer answers({{L"Recording Stopped Early", IDOK}}, 3000);
        EXPECT_TRUE(conclude(false, true, false, true));
        EXPECT_FALSE(answers.results()[0].found) << "nothing is shown once the session has ended";
    }
    session_end_cancelled();
    EXPECT_TRUE(file_exists(final_ + L"2.mp4.manifest-pending")) << "the next start writes the manifest";
    EXPECT_FALSE(file_exists(final_ + L"2.mp4.json"));
    EXPECT_EQ(saved_dialog_window, nullptr);
    if (saved_dialog_window) DestroyWindow(saved_dialog_window);
    DestroyWindow(main_window);
    main_window = nullptr;
}

} // namespace
