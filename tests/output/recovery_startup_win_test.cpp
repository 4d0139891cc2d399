// Starts the real vorlith.exe over an output folder that holds an unfinished recording: start-up
// recovers it before the main window exists. In normal mode it says so in a message box, which the
// test reads and dismisses (listed in VORLITH_SERIAL_SUITES: a normal-mode instance); a command-line
// run recovers silently and goes on to its capture.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "support/win_test_support.h"

using namespace test_support;

namespace {

void age_file(const std::wstring& path) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
    t.QuadPart -= 36000000000ull; // an hour ago
    const FILETIME old{t.LowPart, t.HighPart};
    HANDLE file =
        CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    SetFileTime(file, nullptr, nullptr, &old);
    CloseHandle(file);
}

// An exe in its own folder whose settings point at an output folder holding one aged, crash-safe
// "20250131_142501.tmp.mp4".
class RecoveryAtStartup : public ::testing::Test {
  protected:
    void SetUp() override {
        exe = copy_vorlith_to(dir.path());
        out = dir.file(L"out");
        ASSERT_TRUE(CreateDirectoryW(out.c_str(), nullptr));
        ASSERT_TRUE(
            write_file(dir.file(L"vorlith.ini"), "[vorlith]\r\nOutputFolder=" + narrow(out) + "\r\n"));
        const std::string sample = read_file(environment(L"VORLITH_TEST_DATA") + L"\\fragmented.mp4");
        ASSERT_FALSE(sample.empty());
        unfinished = out + L"\\20250131_142501.tmp.mp4";
        ASSERT_TRUE(write_file(unfinished, sample));
        age_file(unfinished);
    }
    void expect_recovered() const {
        EXPECT_FALSE(file_exists(unfinished));
        EXPECT_TRUE(file_exists(out + L"\\20250131_142501.mp4"));
        EXPECT_NE(read_file(out + L"\\20250131_142501.mp4.json").find("\"result\": \"recovered\""),
                  std::string::npos);
        EXPECT_NE(read_file(out + L"\\RECOVERED-RECORDINGS.txt").find("  recovered  " + narrow(out)),
                  std::string::npos);
    }
    TempDir dir;
    std::wstring exe, out, unfinished;
};

TEST_F(RecoveryAtStartup, NormalModeRenamesAndShowsTheMessageBox) {

    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring command = L"\"" + exe + L"\"";
    ASSERT_TRUE(CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               dir.path().c_str(), &si, &pi));

    const HWND box = wait_for_window(pi.dwProcessId, L"#32770", 20000);
    ASSERT_NE(box, nullptr) << "no message box from the starting program";
    // The box's window exists a moment before its texts are set and it is shown.
    wchar_t caption[128] = L"", text[4096] = L"";
    for (int waited = 0; waited < 10000 && !(IsWindowVisible(box) && text[0]); waited += 50) {
        Sleep(50);
        GetWindowTextW(box, caption, 128);
        GetDlgItemTextW(box, 0xFFFF, text, 4096); // the message box's text control
    }
    // The recording was renamed before the box appeared: start-up waits on the user here.
    const bool renamed_before_box = file_exists(out + L"\\20250131_142501.mp4");
    PostMessageW(box, WM_COMMAND, IDOK, 0);

    // Once the box is gone, start-up goes on to its main window; closing that ends the program.
    const HWND main = wait_for_window(pi.dwProcessId, L"vorlith_window_class", 20000);
    if (main) PostMessageW(main, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(pi.hProcess, 15000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    EXPECT_STREQ(caption, L"Recovered Recordings");
    const std::wstring want =
        L"Vorlith recovered 1 unfinished recording(s). They were renamed so they can be "
        L"played:\n\n  " +
        out + L"\\20250131_142501.mp4\n\nFolder: " + out +
        L"\n\nThe same list is in RECOVERED-RECORDINGS.txt in that folder.";
    EXPECT_EQ(narrow(text), narrow(want));
    EXPECT_TRUE(renamed_before_box);
    EXPECT_NE(main, nullptr) << "start-up went on after the box";
    expect_recovered();
}

// The instance is claimed before recovery: a second start while the first waits on its recovery
// message box (no main window yet) leaves after a short wait instead of becoming a second tray
// instance.
TEST_F(RecoveryAtStartup, SecondStartDuringRecoveryLeavesQuietly) {
    RunningProcess first(exe, L"");
    const HWND box = wait_for_window(first.id(), L"#32770", 20000);
    ASSERT_NE(box, nullptr) << "the first start waits on its recovery message box";
    const ProcessResult second = run_process(exe, L"", 15000);
    EXPECT_TRUE(second.finished) << "the second start must not stay as another instance";
    EXPECT_EQ(second.exit_code, 0u);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    const HWND main = wait_for_window(first.id(), L"vorlith_window_class", 20000);
    ASSERT_NE(main, nullptr);
    PostMessageW(main, WM_CLOSE, 0, 0);
    DWORD code = 0xDEAD;
    EXPECT_TRUE(first.wait(20000, code));
    EXPECT_EQ(code, 0u);
}

TEST_F(RecoveryAtStartup, CommandLineRunRecoversWithoutABox) {
    RunningProcess process(exe, L"--mode monitor");
    ASSERT_TRUE(process.started());
    // No box may wait for a person: the run goes on to its capture, which cannot start under Wine.
    EXPECT_EQ(wait_for_window(process.id(), L"#32770", 3000), nullptr) << "a message box blocks the run";
    DWORD code = 0xDEAD;
    ASSERT_TRUE(process.wait(20000, code));
    EXPECT_EQ(code, 2u) << "the capture did not start";
    expect_recovered();
}

} // namespace
