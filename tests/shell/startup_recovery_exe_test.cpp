// The real vorlith.exe under Wine with a slow start-up recovery: a pending manifest whose recording is
// large (a sparse file of a few GiB, so its hash takes seconds). The main window exists and a command-line
// start tries its recording while the hash still runs, and every run that ends waits for the manifest.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "output/manifest.h"
#include "output/pending_manifest.h"
#include "support/win_test_support.h"

using namespace test_support;

namespace {

constexpr uint64_t recording_bytes = 1ull << 30; // hashed in seconds under Wine, never in a moment
constexpr DWORD run_timeout_ms = 180000;

uint64_t last_write_of(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 |
           data.ftLastWriteTime.dwLowDateTime;
}

// A program folder whose settings name `out` as the output folder (run trace on), with a recording
// in it whose save the end of a session cut short: its pending marker, no manifest.
class StartupRecoveryExe : public ::testing::Test {
  protected:
    void SetUp() override {
        exe_ = copy_vorlith_to(dir_.path());
        out_ = dir_.file(L"out");
        ASSERT_TRUE(CreateDirectoryW(out_.c_str(), nullptr));
        ASSERT_TRUE(
            write_file(dir_.file(L"vorlith.ini"), "[vorlith]\r\nWriteDiagnostics=1\r\nShowPreflight=0\r\n"
                                                  "StartDelaySec=0\r\nOutputFolder=" +
                                                      narrow(out_) + "\r\n"));
        recording_ = out_ + L"\\20250131_142501.mp4";
        HANDLE file = CreateFileW(recording_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        LARGE_INTEGER end;
        end.QuadPart = static_cast<LONGLONG>(recording_bytes);
        const bool sized = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
        CloseHandle(file);
        ASSERT_TRUE(sized);
        ManifestInfo info{};
        info.recording_path = recording_;
        info.size_bytes = recording_bytes;
        info.result = manifest_result_ok;
        std::string marker;
        ASSERT_TRUE(build_pending_marker(info, last_write_of(recording_), marker));
        ASSERT_TRUE(write_file(marker_path(), marker));
    }

    std::wstring marker_path() const { return recording_ + pending_marker_suffix; }
    std::wstring manifest_path() const { return recording_ + L".json"; }
    std::string trace() const { return read_file(dir_.file(L"vorlith-runtrace.txt")); }

    TempDir dir_;
    std::wstring exe_, out_, recording_;
};

TEST_F(StartupRecoveryExe, TheWindowAndTheHandOverComeWhileTheHashRunsAndTheExitWaitsForIt) {
    RunningProcess process(exe_, L"");
    ASSERT_TRUE(process.started());
    const HWND window = wait_for_window(process.id(), L"vorlith_window_class", 20000);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(file_exists(manifest_path())) << "the window (and its tray icon) came before the manifest";
    EXPECT_TRUE(file_exists(marker_path()));
    // A second start hands over to the running one and leaves, while the hash still runs.
    DWORD_PTR answer = 1;
    EXPECT_NE(SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer), 0)
        << "the window answers while the hash runs";
    const ProcessResult second = run_process(exe_, L"", 20000);
    EXPECT_TRUE(second.finished);
    EXPECT_EQ(second.exit_code, 0u);
    EXPECT_FALSE(file_exists(manifest_path())) << "the hand-over did not wait for the hash";

    PostMessageW(window, WM_CLOSE, 0, 0);
    DWORD code = 0xDEAD;
    ASSERT_TRUE(process.wait(run_timeout_ms, code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(file_exists(manifest_path())) << "the exit waited for the manifest";
    EXPECT_FALSE(file_exists(marker_path()));
}

TEST_F(StartupRecoveryExe, ACommandLineStartDoesNotWaitAndItsEndWaitsForTheRecovery) {
    const ProcessResult run = run_process(exe_, L"--mode monitor --duration 5", run_timeout_ms);
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_TRUE(file_exists(manifest_path())) << "the run ended only after the manifest was written";
    EXPECT_FALSE(file_exists(marker_path()));
    // Under Wine the capture cannot be created (code 2): its failure is the recording's attempt, and it
    // came while the hash still ran.
    if (run.exit_code != 2) GTEST_SKIP() << "the capture started here: Wine's failed attempt marks the start";
    const std::string log = trace();
    const size_t attempt = log.find("capture.create_failed");
    const size_t written = log.find("manifest.pending_written");
    ASSERT_NE(attempt, std::string::npos) << log;
    ASSERT_NE(written, std::string::npos) << log;
    EXPECT_LT(attempt, written) << "the recording's start came before the manifest\n" << log;
}

} // namespace
