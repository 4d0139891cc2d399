// Starts the real vorlith.exe in normal mode over an output folder that holds an unfinished recording:
// start-up recovers it before the main window exists and says so in a message box, which the test
// reads and dismisses. Listed in VORLITH_SERIAL_SUITES (a normal-mode instance).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "support/win_test_support.h"

using namespace test_support;

namespace {

struct Search {
    DWORD process_id;
    const wchar_t* class_name;
    HWND found;
};

BOOL CALLBACK find_window_of_process(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<Search*>(context);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t class_name[64] = L"";
    GetClassNameW(window, class_name, 64);
    if (pid == search->process_id && lstrcmpW(class_name, search->class_name) == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND wait_for_window(DWORD process_id, const wchar_t* class_name, DWORD timeout_ms) {
    for (DWORD waited = 0; waited < timeout_ms; waited += 100) {
        Search search{process_id, class_name, nullptr};
        EnumWindows(find_window_of_process, reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        Sleep(100);
    }
    return nullptr;
}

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

TEST(RecoveryAtStartup, NormalModeRenamesAndShowsTheMessageBox) {
    TempDir dir;
    const std::wstring exe = copy_vorlith_to(dir.path());
    const std::wstring out = dir.file(L"out");
    ASSERT_TRUE(CreateDirectoryW(out.c_str(), nullptr));
    ASSERT_TRUE(write_file(dir.file(L"vorlith.ini"), "[vorlith]\r\nOutputFolder=" + narrow(out) + "\r\n"));
    const std::string sample = read_file(environment(L"VORLITH_TEST_DATA") + L"\\fragmented.mp4");
    ASSERT_FALSE(sample.empty());
    const std::wstring unfinished = out + L"\\20250131_142501.tmp.mp4";
    ASSERT_TRUE(write_file(unfinished, sample));
    age_file(unfinished);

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
    EXPECT_FALSE(file_exists(unfinished));
    EXPECT_NE(read_file(out + L"\\20250131_142501.mp4.json").find("\"result\": \"recovered\""),
              std::string::npos);
    EXPECT_NE(read_file(out + L"\\RECOVERED-RECORDINGS.txt").find("  recovered  " + narrow(out)),
              std::string::npos);
}

} // namespace
