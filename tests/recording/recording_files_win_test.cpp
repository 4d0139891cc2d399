// The recording's files and folder on the real file system under Wine, and the disk guard and pause
// on a real window with a free-space double and a recorded notification area.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app.h"
#include "core/command_line.h"
#include "shell/main_window.h"
#include "core/settings.h"
#include "core/settings_store.h"
#include "shell/tray.h"
#include "core/recording.h"
#include "recording/recording_control.h"
#include "recording/recording_files.h"
#include "support/win_test_support.h"

using namespace test_support;

namespace {

// Missing parents are created along the way; an existing folder still counts as success, while a
// plain file at the path, an empty path or null is refused.
TEST(RecordingFolder, EnsureDirectory) {
    TempDir dir;
    const std::wstring nested = dir.file(L"a\\b\\c");
    EXPECT_TRUE(ensure_directory(nested.c_str()));
    EXPECT_TRUE(GetFileAttributesW(nested.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(ensure_directory(nested.c_str())) << "an existing directory";
    ASSERT_TRUE(write_file(dir.file(L"plain"), "x"));
    EXPECT_FALSE(ensure_directory(dir.file(L"plain").c_str())) << "a file is not a folder";
    EXPECT_FALSE(ensure_directory(L""));
    EXPECT_FALSE(ensure_directory(nullptr));
}

TEST(RecordingFolder, ProbeWritableLeavesNothingBehind) {
    TempDir dir;
    // Starting `error` at 1 shows that success writes 0 instead of leaving it alone.
    DWORD error = 1;
    EXPECT_TRUE(probe_folder_writable(dir.path().c_str(), error));
    EXPECT_EQ(error, 0u);
    WIN32_FIND_DATAW data;
    // The folder must be empty afterwards except for "." and "..", proving the probe's own file
    // was deleted.
    HANDLE find = FindFirstFileW(dir.file(L"*").c_str(), &data);
    int entries = 0;
    if (find != INVALID_HANDLE_VALUE) {
        do
            if (wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0) ++entries;
        while (FindNextFileW(find, &data));
        FindClose(find);
    }
    EXPECT_EQ(entries, 0) << "the probe file is deleted";

    EXPECT_FALSE(probe_folder_writable(dir.file(L"missing").c_str(), error));
    EXPECT_NE(error, 0u);
    EXPECT_FALSE(probe_folder_writable(L"", error));
    // An empty path reports ERROR_PATH_NOT_FOUND rather than whatever the system would say about
    // the current folder.
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(RecordingFolder, FreeSpace) {
    TempDir dir;
    uint64_t bytes = 0;
    // Same contract as the probe: nonzero bytes and true for a real folder, and a nonzero error
    // for a missing one or ERROR_PATH_NOT_FOUND for empty text.
    DWORD error = 1;
    EXPECT_TRUE(query_free_space(dir.path().c_str(), bytes, error));
    EXPECT_GT(bytes, 0u);
    EXPECT_FALSE(query_free_space(dir.file(L"missing").c_str(), bytes, error));
    EXPECT_NE(error, 0u);
    EXPECT_FALSE(query_free_space(L"", bytes, error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

// Each test starts with default settings, no recording and no --output text, and leaves those the
// same way for the next test, because all three are process-wide.
class OutputNames : public ::testing::Test {
  protected:
    void SetUp() override {
        settings_set_defaults(settings);
        reset_recording();
        command_line.output_path[0] = L'\0';
    }
    void TearDown() override {
        command_line.output_path[0] = L'\0';
        reset_recording();
    }
    bool resolve(const std::wstring& output) {
        // Fills the command-line buffer exactly as argument parsing would, then resolves it.
        wcscpy(command_line.output_path, output.c_str());
        return resolve_output_option();
    }
    TempDir dir;
};

TEST_F(OutputNames, TimestampedNamesSkipALeftoverTemporaryFile) {
    wcscpy(settings.OutputFolder, dir.path().c_str());
    // The third field of SYSTEMTIME is the day of the week; the name is built from year, month,
    // day, hour, minute and second.
    const SYSTEMTIME t{2025, 1, 5, 31, 14, 25, 1, 0};
    ASSERT_TRUE(make_timestamped_paths(t));
    EXPECT_EQ(std::wstring(recording.final_path), dir.file(L"20250131_142501.mp4"));
    EXPECT_EQ(std::wstring(recording.temp_path), dir.file(L"20250131_142501.tmp.mp4"));
    // A temporary file left by an earlier run makes the plain name taken, so the second choice
    // moves to _001 for both names.
    ASSERT_TRUE(write_file(dir.file(L"20250131_142501.tmp.mp4"), "crashed"));
    ASSERT_TRUE(make_timestamped_paths(t));
    EXPECT_EQ(std::wstring(recording.final_path), dir.file(L"20250131_142501_001.mp4"));
    EXPECT_EQ(std::wstring(recording.temp_path), dir.file(L"20250131_142501_001.tmp.mp4"));
}

TEST_F(OutputNames, OutputOptionForms) {
    wcscpy(settings.OutputFolder, L"C:\\untouched");
    // A directory: a timestamped name in it; OutputFolder stays as it was.
    ASSERT_TRUE(resolve(dir.path()));
    const std::wstring final_path = recording.final_path;
    EXPECT_EQ(final_path.rfind(dir.path() + L"\\", 0), 0u) << narrow(final_path);
    // "YYYYMMDD_hhmmss.mp4" is 8 + 1 + 6 + 4 = 19 units after the separator, so no _NNN suffix was
    // needed in the new folder.
    EXPECT_EQ(final_path.size(), dir.path().size() + 1 + 19) << "YYYYMMDD_hhmmss.mp4";
    EXPECT_EQ(std::wstring(settings.OutputFolder), L"C:\\untouched");

    // A name without extension, in a folder that does not exist yet.
    ASSERT_TRUE(resolve(dir.file(L"new\\clip")));
    EXPECT_EQ(std::wstring(recording.final_path), dir.file(L"new\\clip.mp4"));
    EXPECT_EQ(std::wstring(recording.temp_path), dir.file(L"new\\clip.tmp.mp4"));
    // Resolving a file in a missing folder creates that folder.
    EXPECT_TRUE(GetFileAttributesW(dir.file(L"new").c_str()) & FILE_ATTRIBUTE_DIRECTORY);

    // An existing file, or its temporary name, is never overwritten.
    ASSERT_TRUE(write_file(dir.file(L"taken.mp4"), "mine"));
    EXPECT_FALSE(resolve(dir.file(L"taken.mp4")));
    ASSERT_TRUE(write_file(dir.file(L"half.tmp.mp4"), "crashed"));
    // "half" would need "half.tmp.mp4", which already exists, so it is refused just as an existing
    // final name is.
    EXPECT_FALSE(resolve(dir.file(L"half")));

    // A text that fits "--output" (at most 259 characters) whose names reach past 260: formed whole.
    const std::wstring long_name = dir.path() + L"\\" + std::wstring(255 - dir.path().size(), L'n');
    ASSERT_EQ(long_name.size(), 256u);
    ASSERT_TRUE(resolve(long_name));
    EXPECT_EQ(recording.final_path, long_name + L".mp4");
    EXPECT_EQ(recording.temp_path, long_name + L".tmp.mp4");
}

// The notification area as the shell would see it: the balloons' titles and texts.
std::vector<std::wstring> balloons;
// Only balloon updates (NIM_MODIFY with NIF_INFO) are kept, as "title|text"; returning TRUE makes
// every tray call look successful.
BOOL WINAPI record_notify(DWORD message, NOTIFYICONDATAW* data) {
    if (message == NIM_MODIFY && (data->uFlags & NIF_INFO))
        balloons.push_back(std::wstring(data->szInfoTitle) + L"|" + data->szInfo);
    return TRUE;
}

uint64_t fake_free_bytes = 0;
// Ignores the folder and fills only the caller's available-bytes field, so `fake_free_bytes` alone
// drives the guard.
BOOL WINAPI fake_free_space(LPCWSTR, PULARGE_INTEGER available, PULARGE_INTEGER, PULARGE_INTEGER) {
    available->QuadPart = fake_free_bytes;
    return TRUE;
}

class DiskGuard : public ::testing::Test {
  protected:
    // The guard is on with a 512 MB floor; the tray and free-space seams point at the doubles, and
    // a hidden window receives the stop requests.
    void SetUp() override {
        settings_set_defaults(settings);
        settings.EnableDiskGuard = 1;
        settings.MinFreeSpaceMB = 512;
        reset_recording();
        tray_clear_problem();
        cli_mode = false;
        balloons.clear();
        tray_notify_icon = record_notify;
        free_space_function = fake_free_space;
        main_window =
            CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(main_window, nullptr);
        recording.active = true;
        recording.disk_folder = dir.path();
    }
    void TearDown() override {
        DestroyWindow(main_window);
        main_window = nullptr;
        // Restores the real system functions so later tests in the process see the real tray and
        // disk.
        free_space_function = GetDiskFreeSpaceExW;
        tray_notify_icon = Shell_NotifyIconW;
        reset_recording();
        tray_clear_problem();
    }
    // Removes each WM_REC_STOP posted to the window and counts them; because the queue is emptied,
    // each call counts only the requests made since the previous call.
    int stop_requests() {
        int n = 0;
        MSG msg;
        while (PeekMessageW(&msg, main_window, WM_REC_STOP, WM_REC_STOP, PM_REMOVE))
            ++n;
        return n;
    }
    void check_at_mib(uint64_t mib) {
        // Whole MiB: 900 becomes 943718400 bytes.
        fake_free_bytes = mib * 1048576;
        disk_check();
    }
    TempDir dir;
};

TEST_F(DiskGuard, WarnsOnceClearsAboveTheMarginAndStopsAtTheGuard) {
    // 2048 MiB is far above the floor, so nothing is shown; 900 MiB warns once and lights the HUD
    // flag.
    check_at_mib(2048);
    EXPECT_TRUE(balloons.empty());
    EXPECT_FALSE(recording.hud_low_space);
    check_at_mib(900);
    ASSERT_EQ(balloons.size(), 1u);
    EXPECT_EQ(balloons[0],
              L"Low disk space|Low disk space: 900 MB free in " + dir.path() +
                  L".\n\nRecording will stop automatically at 512 MB. Free some space, or stop and "
                  L"choose another output folder.");
    EXPECT_TRUE(recording.low_space_warned);
    EXPECT_TRUE(recording.hud_low_space);
    check_at_mib(800);
    EXPECT_EQ(balloons.size(), 1u) << "warned once";
    // The warning clears only above a higher level, so a reading that wavers near the warning
    // point does not warn again and again.
    check_at_mib(1050);
    EXPECT_TRUE(recording.low_space_warned) << "1050 MiB is below the clearing level of 1088 MiB";
    check_at_mib(1100);
    EXPECT_FALSE(recording.low_space_warned);
    EXPECT_EQ(stop_requests(), 0);
    // Reaching exactly the 512 MB floor fires the guard: a second balloon, a tray problem and one
    // stop request.
    check_at_mib(512);
    EXPECT_TRUE(recording.guard_fired);
    ASSERT_EQ(balloons.size(), 2u);
    EXPECT_EQ(balloons[1],
              L"Low disk space|Free disk space has reached the recording guard, so recording is "
              L"stopping now.\n\nFolder: " +
                  dir.path() +
                  L"\nFree space: 512 MB\nGuard: 512 MB\n\nFree some space before recording again, "
                  L"or choose another output folder.");
    EXPECT_EQ(std::wstring(tray_problem_text), L"low disk space");
    EXPECT_EQ(stop_requests(), 1);
    // A lower reading after the guard has fired posts no further stop.
    check_at_mib(100);
    EXPECT_EQ(stop_requests(), 0) << "the guard stops once";
}

TEST_F(DiskGuard, VanishedFolderStopsTheRecording) {
    // Uses the real free-space call so that removing the folder makes the check itself fail.
    free_space_function = GetDiskFreeSpaceExW;
    const std::wstring folder = dir.file(L"gone");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    recording.disk_folder = folder;
    disk_check();
    EXPECT_TRUE(recording.free_known);
    ASSERT_TRUE(RemoveDirectoryW(folder.c_str()));
    disk_check();
    EXPECT_FALSE(recording.free_known);
    // The failure gives two balloons in turn, first the failed check and then the stop notice, and
    // exactly one stop request.
    ASSERT_EQ(balloons.size(), 2u);
    EXPECT_EQ(balloons[0].substr(0, balloons[0].find(L'|')), L"Disk space check failed");
    EXPECT_NE(balloons[0].find(L"The folder is no longer available, so recording is stopping."),
              std::wstring::npos);
    EXPECT_EQ(balloons[1],
              L"Output folder unavailable|The output folder is no longer available, so recording is "
              L"stopping now.\n\nFolder: " +
                  folder + L"\n\nThe recording will be saved if Vorlith can still write it.");
    EXPECT_EQ(std::wstring(tray_problem_text), L"output folder unavailable");
    EXPECT_EQ(stop_requests(), 1);
}

TEST_F(DiskGuard, GuardOffOnlyFeedsTheHud) {
    // With the guard off the reading still reaches the HUD fields, but there is no warning, no HUD
    // flag and no stop, even at 100 MiB.
    settings.EnableDiskGuard = 0;
    check_at_mib(100);
    EXPECT_TRUE(recording.free_known);
    EXPECT_EQ(recording.free_bytes, 100u * 1048576);
    EXPECT_FALSE(recording.hud_low_space);
    EXPECT_TRUE(balloons.empty());
    EXPECT_EQ(stop_requests(), 0);
    // Reset forgets the folder and marks the free space unknown.
    reset_disk_guard();
    EXPECT_EQ(recording.disk_folder, L"");
    EXPECT_FALSE(recording.free_known);
}

TEST_F(DiskGuard, CommandLineStopSetsExitCode3) {
    cli_mode = true;
    app_exit_code = 0;
    // 300 MiB is below the 512 floor; in command-line mode the stop sets exit code 3 and shows no
    // balloon.
    check_at_mib(300);
    EXPECT_EQ(app_exit_code, 3);
    EXPECT_TRUE(balloons.empty()) << "no balloons in command-line mode";
    EXPECT_EQ(stop_requests(), 1);
    app_exit_code = 0;
    cli_mode = false;
}

TEST_F(DiskGuard, PauseShiftsTimeByThePausedSpan) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    // The pause span is kept in performance-counter ticks, so the frequency must be set before
    // toggling.
    qpc_frequency = f.QuadPart;
    toggle_pause();
    EXPECT_TRUE(recording.paused);
    const int64_t began = recording.pause_started;
    EXPECT_NE(began, 0);
    Sleep(50);
    toggle_pause();
    EXPECT_FALSE(recording.paused);
    EXPECT_EQ(recording.pause_started, 0);
    // The lower bound is 40 ms for a 50 ms sleep, which allows for timer slack; the upper bound of
    // 5 s only catches a span in the wrong unit or a runaway.
    EXPECT_GE(recording.paused_ticks, qpc_frequency * 40 / 1000);
    EXPECT_LT(recording.paused_ticks, qpc_frequency * 5);
}

} // namespace
