// The real vorlith.exe started with options under Wine: exit codes and what it prints, with its
// standard output and error redirected to files as a script would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/win_test_support.h"

using namespace test_support;

namespace {

// Text after the last backslash. Without one, npos + 1 wraps to 0 and the whole path comes back.
std::wstring file_name_of(const std::wstring& path) {
    return path.substr(path.find_last_of(L'\\') + 1);
}

// exit_code keeps 0xDEAD and finished stays false when the process never started.
struct RedirectedRun {
    bool finished = false;
    DWORD exit_code = 0xDEAD;
    std::string out, err;
};

// Inheritable so the child receives it through CreateProcessW's inherit flag. CREATE_ALWAYS
// empties any file left by an earlier run in the same folder.
HANDLE inheritable_file(const std::wstring& path) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
}

// Runs `exe arguments` with standard output and error going to two files (like "> out 2> err").
RedirectedRun run_redirected(const TempDir& dir, const std::wstring& exe, const std::wstring& arguments,
                             DWORD timeout_ms = 30000) {
    // The quoted exe path leads the command so the child sees it as argument zero. The child runs
    // in dir, so relative paths resolve there. The parent closes its file handles right after
    // CreateProcessW, leaving only the child's. After a timeout the child is terminated with 255
    // and waited on for up to 5 s before the exit code and both files are read.
    RedirectedRun run;
    const std::wstring out_path = dir.file(L"out.txt"), err_path = dir.file(L"err.txt");
    HANDLE out = inheritable_file(out_path), err = inheritable_file(err_path);
    std::wstring command = L"\"" + exe + L"\" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    const bool started = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        dir.path().c_str(), &si, &pi);
    CloseHandle(out);
    CloseHandle(err);
    if (!started) return run;
    run.finished = WaitForSingleObject(pi.hProcess, timeout_ms) == WAIT_OBJECT_0;
    if (!run.finished) TerminateProcess(pi.hProcess, 255);
    WaitForSingleObject(pi.hProcess, 5000);
    GetExitCodeProcess(pi.hProcess, &run.exit_code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    return run;
}

// Overlapping matches count, since each search resumes one character after the last hit: "aaa"
// holds "aa" twice.
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Each test gets a fresh temporary folder with its own copy of the executable, so the checks for
// vorlith.ini only ever see this test's files.
class CommandLineExe : public ::testing::Test {
  protected:
    void SetUp() override { exe_ = copy_vorlith_to(dir_.path()); }
    TempDir dir_;
    std::wstring exe_;
};

// Each case must end with code 1, print exactly one line on standard error containing the expected
// text, and print nothing on standard output. Only the first case spells out the full prefix.
// long_path is 260 characters, one over the stated 259 limit.
TEST_F(CommandLineExe, InvalidCommandLinesEndWithCodeOneAndOneErrorLine) {
    const std::wstring long_path(260, L'a');
    struct Case {
        std::wstring args;
        const char* want_err;
    };
    const Case cases[] = {
        {L"--duration 5",
         "Vorlith: invalid command line: --duration needs --mode monitor, window or region\r\n"},
        {L"--mode monitor --duration 86401", "--duration: \"86401\" is not a whole number of seconds"},
        {L"--mode monitor --duration 5s", "--duration: \"5s\" is not a whole number of seconds"},
        {L"--mode monitor --duration \"\"", "--duration: \"\" is not a whole number of seconds"},
        {L"--mode monitor --duration", "--duration: a value must follow this option"},
        {L"--mode window --audio yes", "--audio: \"yes\" is not on, off, 1 or 0"},
        {L"--mode window --output " + long_path, "--output: the path is longer than 259 characters"},
        {L"--mode monitor --frames 30", "unknown option \"--frames\""},
        {L"--frames 30 --mode monitor", "unknown option \"--frames\""},
        {L"--mode screen", "--mode: \"screen\" is not monitor, window or region"},
        {L"--help --bogus", "unknown option \"--bogus\""},
        {L"--version --mode monitor --duration 5s", "--duration: \"5s\" is not a whole number of seconds"},
        {L"--mode window --output clip.tmp.mp4", "--output: \"clip.tmp.mp4\" ends in .tmp.mp4 or .tmp"},
        {L"--keep kept", "--keep needs --self-test"},
        {L"--self-test --report r", "--report cannot be combined with --self-test"},
        {L"--self-test --keep no-such-folder", "--keep: \"no-such-folder\" is not an existing folder"},
    };
    for (const Case& c : cases) {
        const RedirectedRun run = run_redirected(dir_, exe_, c.args);
        // Shortened to 60 characters so the long-path case does not flood the failure messages.
        const std::string args = narrow(c.args).substr(0, 60);
        ASSERT_TRUE(run.finished) << args;
        EXPECT_EQ(run.exit_code, 1u) << args;
        EXPECT_NE(run.err.find(c.want_err), std::string::npos) << args << "\nstderr: " << run.err;
        EXPECT_EQ(count(run.err, "\r\n"), 1u) << args << ": exactly one line\n" << run.err;
        EXPECT_EQ(run.out, "") << args;
    }
    EXPECT_FALSE(file_exists(dir_.file(L"vorlith.ini"))) << "nothing was written";
}

TEST_F(CommandLineExe, HelpAndVersionPrintAndEndWithZero) {
    const RedirectedRun help = run_redirected(dir_, exe_, L"--help");
    ASSERT_TRUE(help.finished);
    EXPECT_EQ(help.exit_code, 0u);
    // rfind with position 0 matches only at the start, so this tests a prefix.
    EXPECT_EQ(help.out.rfind("Usage: vorlith.exe", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--duration SECONDS"), std::string::npos);
    EXPECT_NE(help.out.find("--report FOLDER"), std::string::npos);
    EXPECT_NE(help.out.find("--report-full-paths"), std::string::npos);
    EXPECT_NE(help.out.find("--self-test"), std::string::npos);
    EXPECT_NE(help.out.find("--keep FOLDER"), std::string::npos);
    EXPECT_EQ(help.err, "");

    // Written in capitals: the test expects options to be accepted in any case.
    const RedirectedRun version = run_redirected(dir_, exe_, L"--VERSION");
    ASSERT_TRUE(version.finished);
    EXPECT_EQ(version.exit_code, 0u);
    EXPECT_EQ(version.out, "Vorlith " VORLITH_VERSION_TEXT "\r\n")
        << "the version this tree was configured with";
}

TEST_F(CommandLineExe, CaptureThatCannotStartEndsWithCodeTwoAndOneMessage) {
    // All three are accepted by the parser: mixed case, --duration 0 and --minimize. Each must
    // therefore get as far as a capture start and fail there with code 2.
    const std::wstring valid[] = {
        L"--mode monitor --duration 5",
        L"--MODE WINDOW --AUDIO ON --Mic 0 --duration 0",
        L"--minimize --mode window",
    };
    for (const std::wstring& args : valid) {
        const RedirectedRun run = run_redirected(dir_, exe_, args, 20000);
        ASSERT_TRUE(run.finished) << narrow(args) << ": must not hang";
        EXPECT_EQ(run.exit_code, 2u) << narrow(args);
        // Wine has no screen capture: the start fails at the capture item or the device, whose
        // messages are balloons; nothing reaches the console streams.
        EXPECT_EQ(run.out.find("not available"), std::string::npos) << narrow(args);
        EXPECT_EQ(run.err, "") << narrow(args);
    }
}

// The region mode opens the selection overlay and waits for the user; Esc ends the run with code 2.
TEST_F(CommandLineExe, RegionOverlayCancelledEndsWithCodeTwo) {
    // The test waits up to 20 s for the overlay's window class in that process, then up to 100 x
    // 100 ms for the window to show.
    RunningProcess run(exe_, L"--mode region");
    ASSERT_TRUE(run.started());
    const HWND window = wait_for_window(run.id(), L"vorlith_cli_window_class", 20000);
    ASSERT_NE(window, nullptr);
    for (int i = 0; i < 100 && !IsWindowVisible(window); ++i)
        Sleep(100);
    EXPECT_TRUE(IsWindowVisible(window)) << "the overlay shows over the monitor";
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // Esc arrives as a posted key-down message, the way a key press reaches the overlay.
    PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
    DWORD code = 0xDEAD;
    ASSERT_TRUE(run.wait(20000, code)) << "Esc ends the run";
    EXPECT_EQ(code, 2u);
}

TEST_F(CommandLineExe, OverridesAreNeverSaved) {
    // The stored settings contradict the command line (CaptureAudio=0 against --audio on). The
    // file must come back byte for byte after the run.
    const std::string ini = "[vorlith]\r\nStartDelaySec=3\r\nCaptureAudio=0\r\nOpenFolder=1\r\n";
    ASSERT_TRUE(write_file(dir_.file(L"vorlith.ini"), ini));
    const RedirectedRun run = run_redirected(dir_, exe_, L"--mode monitor --audio on --duration 7");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 2u);
    EXPECT_EQ(read_file(dir_.file(L"vorlith.ini")), ini);
}

TEST_F(CommandLineExe, OutputThroughAPipeIsCapturedToo) {
    // run_process reads the output through a pipe rather than files. Even then no "Vorlith: "
    // message may appear.
    const ProcessResult run = run_process(exe_, L"--mode monitor --duration 5", 20000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 2u);
    EXPECT_EQ(count(run.output, "Vorlith: "), 0u) << run.output;
}

TEST_F(CommandLineExe, ReportPrintsItsFolderAndExitsZero) {
    ASSERT_TRUE(CreateDirectoryW(dir_.file(L"reports").c_str(), nullptr));
    const RedirectedRun run = run_redirected(dir_, exe_, L"--report reports");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 0u) << run.err;
    EXPECT_EQ(run.err, "");
    // The expected path is built from the test folder, because the child's current folder is dir_
    // and "reports" is relative.
    const std::string prefix = narrow(dir_.file(L"reports\\Vorlith-report-"));
    ASSERT_EQ(run.out.rfind(prefix, 0), 0u)
        << "a relative FOLDER is taken from the current folder: " << run.out;
    // Exactly one line ending in CRLF, so dropping the last two characters leaves the report
    // folder's path.
    ASSERT_EQ(count(run.out, "\r\n"), 1u);
    ASSERT_EQ(run.out.substr(run.out.size() - 2), "\r\n");
    const std::wstring folder = widen(run.out.substr(0, run.out.size() - 2));
    EXPECT_EQ(folder_entries(dir_.file(L"reports")), std::vector<std::wstring>{file_name_of(folder)});
    // Four entries, with no diagnostics file among them.
    EXPECT_EQ(folder_entries(folder).size(), 4u) << "diagnostics are off by default";
    const std::string system = read_file(folder + L"\\system.txt");
    EXPECT_NE(system.find("Computer name: [redacted]\n"), std::string::npos);

    const RedirectedRun full =
        run_redirected(dir_, exe_, L"--REPORT-FULL-PATHS --report \"" + dir_.file(L"reports") + L"\"");
    ASSERT_TRUE(full.finished);
    EXPECT_EQ(full.exit_code, 0u) << full.err;
    const std::wstring second = widen(full.out.substr(0, full.out.size() - 2));
    EXPECT_EQ(read_file(second + L"\\system.txt").find("Computer name: [redacted]"), std::string::npos);
    EXPECT_NE(read_file(second + L"\\report.txt").find("Full folder paths: included as written\n"),
              std::string::npos);
    EXPECT_FALSE(file_exists(dir_.file(L"vorlith.ini"))) << "a report saves no settings";
}

TEST_F(CommandLineExe, ReportArgumentErrorsEndWithCodeOne) {
    struct Case {
        std::wstring args;
        const char* want_err;
    };
    const Case cases[] = {
        {L"--report", "--report: a value must follow this option"},
        {L"--report \"\"", "--report: the folder is empty"},
        {L"--report missing-folder", "--report: \"missing-folder\" is not an existing folder"},
        {L"--report-full-paths", "--report-full-paths needs --report FOLDER"},
        {L"--report . --mode monitor", "--mode cannot be combined with --report"},
    };
    for (const Case& c : cases) {
        const RedirectedRun run = run_redirected(dir_, exe_, c.args);
        ASSERT_TRUE(run.finished) << narrow(c.args);
        EXPECT_EQ(run.exit_code, 1u) << narrow(c.args);
        // Here the complete prefix is required in front of each message.
        EXPECT_NE(run.err.find(std::string("Vorlith: invalid command line: ") + c.want_err),
                  std::string::npos)
            << narrow(c.args) << "\nstderr: " << run.err;
        EXPECT_EQ(count(run.err, "\r\n"), 1u) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(CommandLineExe, FailedReportPrintsTheBoxTextOnOneLineAndLeavesNothing) {
    // Builds a nested folder exactly 212 characters long from segments of up to 40 characters,
    // each adding name + 1. For example, at 170 characters the room is 41: 40 would leave 1, so 39
    // is used, giving 210, and a last 1-character segment gives 212. Without that step the last
    // segment could be empty, adding a bare backslash.
    std::wstring folder = dir_.path();
    while (folder.size() < 212) {
        size_t name = std::min<size_t>(40, 212 - folder.size() - 1);
        // Never leave room for a separator alone (the temporary folder's name varies in length).
        if (212 - folder.size() - 1 - name == 1) --name;
        folder += L"\\" + std::wstring(name, L'f');
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << narrow(folder);
    }
    ASSERT_EQ(folder.size(), 212u);
    const RedirectedRun run = run_redirected(dir_, exe_, L"--report \"" + folder + L"\"");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 2u);
    EXPECT_EQ(run.out, "");
    // The whole message box text must arrive on one line of standard error, starting with the
    // folder and error 206.
    const std::string want =
        "Could not create the diagnostic report. Folder: " + narrow(folder) + " Windows error: 206 (";
    EXPECT_EQ(run.err.rfind(want, 0), 0u) << run.err;
    EXPECT_NE(run.err.find(") No partial report was left behind. Vorlith is still running.\r\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(count(run.err, "\r\n"), 1u);
    // The failed run must leave the long folder empty.
    EXPECT_TRUE(folder_entries(folder).empty());
}

// A command-line run uses its own window class, so a running tray instance neither stops it nor is
// woken by it; a report run makes its report beside it.
TEST(CommandLineBesideTray, RunsBesideANormalInstance) {
    // Starting the tray instance with no arguments creates the normal window class, which the
    // command-line runs below must ignore.
    TempDir dir;
    const std::wstring exe = copy_vorlith_to(dir.path());
    RunningProcess tray(exe, L"");
    const HWND window = wait_for_window(tray.id(), L"vorlith_window_class", 20000);
    ASSERT_NE(window, nullptr);
    const RedirectedRun run = run_redirected(dir, exe, L"--mode window --duration 3", 20000);
    ASSERT_TRUE(run.finished);
    // Code 2 shows it tried the capture itself.
    EXPECT_EQ(run.exit_code, 2u) << "it tried to capture instead of handing over to the tray instance";
    const RedirectedRun report = run_redirected(dir, exe, L"--report .", 20000);
    ASSERT_TRUE(report.finished);
    EXPECT_EQ(report.exit_code, 0u) << report.err;
    EXPECT_EQ(report.out.rfind(narrow(dir.file(L"Vorlith-report-")), 0), 0u) << report.out;
    const RedirectedRun self_test = run_redirected(dir, exe, L"--self-test", 60000);
    ASSERT_TRUE(self_test.finished);
    EXPECT_EQ(self_test.exit_code, 2u) << "it ran its checks instead of handing over to the tray instance";
    // A summary line after the check lines shows the self-test ran in this process.
    EXPECT_NE(self_test.out.find("\r\nself-test: "), std::string::npos) << self_test.out;
    DWORD code = 0xDEAD;
    // A zero-timeout wait that fails means the tray process is still alive.
    EXPECT_FALSE(tray.wait(0, code)) << "the tray instance keeps running";
    // Closing its window is expected to end the tray instance with code 0.
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(tray.wait(20000, code));
    EXPECT_EQ(code, 0u);
}

// Under Wine, without any double: the checks of what Wine lacks read missing, each with its call and code,
// and a recording cannot work, so the exit code is 2. The output is kept beside the test recording.
TEST_F(CommandLineExe, SelfTestWithoutDoublesReportsWhatIsMissingAndEndsWithTwo) {
    ASSERT_TRUE(CreateDirectoryW(dir_.file(L"kept").c_str(), nullptr));
    const DWORD started = GetTickCount();
    const RedirectedRun run = run_redirected(dir_, exe_, L"--self-test --keep kept", 90000);
    ASSERT_TRUE(run.finished) << "the self-test must not hang";
    // The unsigned subtraction still gives the elapsed time if GetTickCount wraps. The 60-s limit
    // is tighter than the 90-s kill timeout.
    EXPECT_LT(GetTickCount() - started, 60000u) << "the whole run ends within a minute";
    EXPECT_EQ(run.exit_code, 2u) << run.out;
    EXPECT_EQ(run.err, "");

    // One line per check, "STATUS  CHECK  DETAIL", then the summary that counts them.
    std::vector<std::string> lines;
    // Splits on CRLF. Text after the last CRLF is not kept as a line.
    for (size_t at = 0, end; (end = run.out.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(run.out.substr(at, end - at));
    ASSERT_GE(lines.size(), 2u) << run.out;
    size_t counts[3] = {0, 0, 0};
    std::vector<std::string> checks;
    // All lines but the last are checks. The last line is the summary.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        const char* const statuses[] = {"ok  ", "missing  ", "failed  "};
        int status = -1;
        // The three prefixes cannot match the same line, so at most one status is found. No match
        // fails the line.
        for (int s = 0; s < 3; ++s)
            if (line.rfind(statuses[s], 0) == 0) status = s;
        ASSERT_GE(status, 0) << line;
        ++counts[status];
        const std::string rest = line.substr(strlen(statuses[status]));
        // The check name runs up to the first double space and must itself contain no single
        // space.
        const std::string check = rest.substr(0, rest.find("  "));
        EXPECT_EQ(check.find(' '), std::string::npos) << line;
        checks.push_back(check);
        // The call and its code: "CALL failed: 0x...", "CALL(FORMAT) answered 0x..." or "CALL hr=0x...".
        if (status != 0) {
            const bool names_call_and_code = line.find(" failed: 0x") != std::string::npos ||
                                             line.find(") answered 0x") != std::string::npos ||
                                             line.find(" hr=0x") != std::string::npos;
            EXPECT_TRUE(names_call_and_code) << line;
        }
    }
    // The summary must agree with the statuses counted above.
    EXPECT_EQ(lines.back(), "self-test: " + std::to_string(counts[0]) + " ok, " + std::to_string(counts[1]) +
                                " missing, " + std::to_string(counts[2]) + " failed");
    // Every one of these 20 checks must appear somewhere among the check lines.
    for (const char* check :
         {"windows.version",   "media_foundation",       "d3d11.device",       "d3d11.format.nv12",
          "d3d11.format.p010", "d3d11.format.scale",     "d3d11.format.bgra",  "capture.supported",
          "capture.item",      "capture.first_frame",    "capture.frame_time", "audio.loopback",
          "audio.microphone",  "audio.process_loopback", "audio.mmcss",        "gpu.compile.convert",
          "gpu.convert.nv12",  "encode.h264.hardware",   "encode.recording",   "encode.file"})
        EXPECT_NE(std::find(checks.begin(), checks.end(), check), checks.end()) << check;
    // What Wine lacks: the capture API (its class is not registered) and whole-system loopback.
    EXPECT_NE(run.out.find("missing  capture.supported  RoGetActivationFactory(GraphicsCaptureSession) "
                           "failed: 0x80040154 REGDB_E_CLASSNOTREG\r\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("missing  capture.first_frame  "), std::string::npos) << run.out;
    // ... its compiler builds no compute shader, and it has no video encoder.
    EXPECT_NE(run.out.find("missing  gpu.compile.convert  "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("missing  encode.recording  "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("ok  windows.version  Windows 10.0 build 19045"), std::string::npos) << run.out;

    // The kept file must match the printed output exactly, CRLFs included.
    EXPECT_EQ(read_file(dir_.file(L"kept\\self-test.txt")), run.out) << "the output is kept as printed";
    EXPECT_FALSE(file_exists(dir_.file(L"vorlith.ini"))) << "the self-test changes no setting";
}

} // namespace
