// The run-trace log, notices and error texts against real files (under Wine).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/app.h"
#include "core/command_line.h"
#include "core/settings.h"
#include "core/trace.h"
#include "core/recording.h"
#include "support/win_test_support.h"

using test_support::file_exists;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

// Each test starts with diagnostics on, no sidecar and no log beside the test binary.
class Trace : public ::testing::Test {
  protected:
    // settings, recording and cli_mode are globals shared by all tests. SetUp puts them in a known
    // state and deletes any log an earlier test left, so log() shows only this test's lines.
    void SetUp() override {
        settings_fill_defaults(settings);
        settings.WriteDiagnostics = 1;
        reset_recording();
        // If trace_log_path fails to fill log_path_, the ASSERT ends the test before anything is
        // written.
        ASSERT_TRUE(trace_log_path(log_path_));
        DeleteFileW(log_path_.c_str());
    }
    // Turns diagnostics off and clears the globals again, so tests outside this fixture run with
    // tracing off and outside command-line mode.
    void TearDown() override {
        DeleteFileW(log_path_.c_str());
        settings.WriteDiagnostics = 0;
        reset_recording();
        cli_mode = false;
    }
    // Reads the whole log file as raw bytes.
    std::string log() const { return read_file(log_path_); }
    std::wstring log_path_;
};

// The text after "<counter> " on every CR LF line.
std::vector<std::string> event_texts(const std::string& file) {
    std::vector<std::string> texts;
    size_t start = 0;
    // Each pass takes the text up to the next CR LF, then moves past its two bytes.
    for (size_t end; (end = file.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = file.substr(start, end - start);
        const size_t space = line.find(' ');
        EXPECT_NE(space, std::string::npos) << line;
        // The first non-digit must be the separating space, so each line opens with its counter.
        EXPECT_EQ(line.find_first_not_of("0123456789"), space) << "the counter comes first: " << line;
        texts.push_back(line.substr(space + 1));
    }
    // Anything left after the last CR LF is a line without its terminator, such as a cut line.
    EXPECT_EQ(start, file.size()) << "every line ends with CR LF";
    return texts;
}

TEST_F(Trace, OffWritesNothing) {
    TempDir dir;
    // With diagnostics off, the log, the sidecar and the command-line notice's log line must all
    // stay unwritten.
    settings.WriteDiagnostics = 0;
    set_stoptrace_path(dir.file(L"a.mp4").c_str());
    trace_event(L"stop.begin");
    trace_eventf(L"encoder.rate_start %u", 30u);
    cli_mode = true;
    show_notice(L"text", L"Vorlith", MB_ICONERROR);
    EXPECT_FALSE(file_exists(log_path_));
    EXPECT_FALSE(file_exists(recording.stoptrace_path));
}

TEST_F(Trace, FailedCallsCarryTheirNameAndCode) {
    trace_call_failed(L"startup.thread_failed", L"CreateEventW", 5);
    trace_call_failed_hr(L"startup.media_foundation_failed", L"MFStartup", static_cast<long>(0x80004005));
    // The Win32 error is written in decimal, and the HRESULT as 0x followed by eight hex digits.
    EXPECT_EQ(event_texts(log()),
              (std::vector<std::string>{"startup.thread_failed call=CreateEventW error=5",
                                        "startup.media_foundation_failed call=MFStartup hr=0x80004005"}));
}

TEST_F(Trace, AppendsToLogAndSidecarAsUtf8) {
    TempDir dir;
    trace_event(L"recording.started");
    // The sidecar is set after the first event, so it holds only the later two, while the log
    // holds all three.
    set_stoptrace_path(dir.file(L"clip.mp4").c_str());
    trace_eventf(L"encoder.rate_change %u->%u", 60u, 30u);
    trace_event(L"caf\u00e9 \u65e5\u672c");

    // The escaped bytes are the UTF-8 form of the wide text, so each line must be converted before
    // it is written.
    EXPECT_EQ(event_texts(log()), (std::vector<std::string>{"recording.started", "encoder.rate_change 60->30",
                                                            "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac"}));
    EXPECT_EQ(
        event_texts(read_file(recording.stoptrace_path)),
        (std::vector<std::string>{"encoder.rate_change 60->30", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac"}));
}

TEST_F(Trace, LongAndOversizedLines) {
    trace_event(std::wstring(300, L'x').c_str());
    const std::string cut = log();
    // 300 ASCII units are cut to 255, which here is also 255 bytes.
    EXPECT_EQ(cut.size(), 255u) << "a line is cut to 255 units";
    EXPECT_EQ(cut.find("\r\n"), std::string::npos) << "and loses its CR LF";

    DeleteFileW(log_path_.c_str());
    // 200 units fit the 255-unit cap, but at three UTF-8 bytes each they make 600 bytes, so the
    // whole line is dropped rather than cut.
    trace_event(std::wstring(200, L'\u65e5').c_str()); // 600 bytes of UTF-8
    EXPECT_EQ(log(), "") << "a line whose UTF-8 form exceeds 512 bytes is dropped";
    // A dropped line must not block the lines after it.
    trace_event(L"next");
    EXPECT_EQ(event_texts(log()), std::vector<std::string>{"next"});
}

// A "--report" run writes nothing to the log before its report has read it (a line could rotate the
// log); the held lines follow with their own counters, in order.
TEST_F(Trace, ReportRunHoldsItsLinesUntilTheLogWasRead) {
    command_line.report = true;
    trace_event(L"startup.first");
    trace_eventf(L"startup.second n=%d", 2);
    EXPECT_FALSE(file_exists(log_path_)) << "nothing written before the report read the log";
    // Releasing writes the held lines in order; later events then go straight to the log.
    release_held_trace_lines();
    trace_event(L"report.after");
    command_line.report = false;
    const std::string text = log();
    EXPECT_EQ(event_texts(text),
              (std::vector<std::string>{"startup.first", "startup.second n=2", "report.after"}));
    // rfind from size − 3 skips the final CR LF and finds the one before the last line. The first
    // line's counter must be smaller than the last line's.
    EXPECT_LT(std::stoull(text.substr(0, text.find(' '))),
              std::stoull(text.substr(text.rfind("\r\n", text.size() - 3) + 2)))
        << "the held lines keep the counters of their moment";
}

TEST_F(Trace, RotatesOnlyAboveFourMiB) {
    TempDir dir;
    const std::wstring path = dir.file(L"t.txt");
    const std::wstring old = path + L".old";
    // The file starts at exactly 0x400000 bytes, 4 MiB.
    ASSERT_TRUE(write_file(path, std::string(0x400000, 'a')));
    // At exactly the limit the line is appended without rotation, which leaves the file just past
    // 4 MiB.
    append_trace_line(path.c_str(), L"first");
    EXPECT_FALSE(file_exists(old)) << "exactly 4 MiB is not rotated";
    EXPECT_GT(read_file(path).size(), 0x400000u);

    ASSERT_TRUE(write_file(old, "older rotation"));
    // The file is now above the limit, so the log moves to .old before this line is written. The
    // move replaces the older rotation, and the new log starts with this line.
    append_trace_line(path.c_str(), L"second");
    EXPECT_GT(read_file(old).size(), 0x400000u);
    EXPECT_NE(read_file(old).find("first"), std::string::npos) << "the rotated file replaced the older one";
    EXPECT_EQ(read_file(old).find("older rotation"), std::string::npos);
    EXPECT_EQ(event_texts(read_file(path)), std::vector<std::string>{"second"})
        << "the new log starts with it";
}

TEST_F(Trace, ConcurrentEventsNeverInterleave) {
    // 6 threads × 150 events must give 900 whole lines.
    constexpr int threads = 6, events = 150;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t] {
            for (int i = 0; i < events; ++i)
                trace_eventf(L"worker.event thread=%d index=%03d", t, i);
        });
    }
    for (std::thread& w : workers)
        w.join();
    const std::vector<std::string> texts = event_texts(log());
    ASSERT_EQ(texts.size(), static_cast<size_t>(threads * events));
    for (const std::string& text : texts) {
        EXPECT_EQ(text.rfind("worker.event thread=", 0), 0u) << text;
        // The thread number has one digit and %03d pads the index, so every text has the same
        // length. Any interleaving shows up as a wrong length or prefix.
        EXPECT_EQ(text.size(), std::string("worker.event thread=0 index=000").size()) << text;
    }
}

TEST_F(Trace, CommandLineNoticeWithoutConsole) {
    cli_mode = true;
    // With no console, the notice returns IDOK and logs only its caption, not the message text.
    EXPECT_EQ(show_notice(L"Cannot start.", L"Vorlith", MB_ICONERROR), IDOK);
    EXPECT_EQ(event_texts(log()), std::vector<std::string>{"cli.message caption=Vorlith"});
}

TEST_F(Trace, ConsoleWarningToRedirectedStandardError) {
    TempDir dir;
    const std::wstring path = dir.file(L"stderr.txt");
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
    // Standard error points at the file only for this call; it is restored before the handle is
    // closed, so later output never goes to a closed handle.
    SetStdHandle(STD_ERROR_HANDLE, file);
    console_warning(L"low disk space on D:\\ \u00e9");
    SetStdHandle(STD_ERROR_HANDLE, saved);
    CloseHandle(file);
    // The warning carries the "Vorlith: warning: " prefix, UTF-8 text and a closing CR LF.
    EXPECT_EQ(read_file(path), "Vorlith: warning: low disk space on D:\\ \xc3\xa9\r\n");
}

TEST(SystemErrorText, NumberAndSystemText) {
    wchar_t text[300];
    // ERROR_FILE_NOT_FOUND is 2, so the text starts with "2 (" and ends with ")".
    system_error_text(ERROR_FILE_NOT_FOUND, text, 300);
    const std::wstring s = text;
    EXPECT_EQ(s.rfind(L"2 (", 0), 0u) << test_support::narrow(s);
    EXPECT_EQ(s.back(), L')');
    EXPECT_GT(s.size(), 5u) << "the system's own text sits in the parentheses";
    EXPECT_EQ(s.find(L'\r'), std::wstring::npos) << "trailing line breaks are removed";
    EXPECT_EQ(s.find(L'\n'), std::wstring::npos);

    // 0x2FFFFFFF is 805306367 in decimal; the system has no text for it, so the fallback fills the
    // parentheses.
    system_error_text(0x2FFFFFFF, text, 300);
    EXPECT_STREQ(text, L"805306367 (Unknown system error)");
}

} // namespace

namespace {

// "> NUL" gives a character device that is no console: output goes there, never to the screen.
TEST(ConsoleOutput, NulCountsAsRedirected) {
    HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(nul, INVALID_HANDLE_VALUE);
    // NUL is a character device like a console, yet it must count as redirected.
    EXPECT_EQ(GetFileType(nul), static_cast<DWORD>(FILE_TYPE_CHAR)) << "NUL is a character device";
    EXPECT_TRUE(output_is_redirected(nul));
    CloseHandle(nul);

    TempDir dir;
    HANDLE file =
        CreateFileW(dir.file(L"out.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(output_is_redirected(file));
    CloseHandle(file);
    HANDLE read_end = nullptr, write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
    EXPECT_TRUE(output_is_redirected(write_end));
    CloseHandle(read_end);
    CloseHandle(write_end);
    // Null and invalid handles are not treated as redirected.
    EXPECT_FALSE(output_is_redirected(nullptr));
    EXPECT_FALSE(output_is_redirected(INVALID_HANDLE_VALUE));
}

} // namespace

namespace {

// Two processes append to the same run-trace (a command-line run beside the tray): each append must
// land whole at the end. Threads calling the unlocked append stand in for the two processes.
TEST(TraceAppend, ConcurrentAppendsLoseNoLine) {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine is detected by the wine_get_version export of ntdll.dll.
    if (ntdll && GetProcAddress(ntdll, "wine_get_version"))
        GTEST_SKIP() << "Wine's append-only handles still lose a line now and then under load (237 of 240 "
                        "seen); atomic appends are checked on Windows";
    TempDir dir;
    const std::wstring path = dir.file(L"vorlith-runtrace.txt");
    // 4 writers × 60 lines must give 240 CR LF line ends if no append is lost.
    constexpr int writers = 4, lines_each = 60;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&path, w] {
            for (int i = 0; i < lines_each; ++i)
                append_trace_line(path.c_str(),
                                  (L"writer" + std::to_wstring(w) + L" line" + std::to_wstring(i)).c_str());
        });
    for (std::thread& t : threads)
        t.join();
    const std::string text = read_file(path);
    size_t lines = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
        ++lines;
    EXPECT_EQ(lines, static_cast<size_t>(writers * lines_each)) << "no append overwrote another";
    // Each writer's last line must be present whole, with its leading space and CR LF.
    for (int w = 0; w < writers; ++w)
        EXPECT_NE(
            text.find(" writer" + std::to_string(w) + " line" + std::to_string(lines_each - 1) + "\r\n"),
            std::string::npos);
}

} // namespace

TEST_F(Trace, StopTraceSidecarIsNeverCut) {
    // Past 260 units the sidecar is named whole (the Wine long-path round writes one).
    const std::wstring long_final = L"C:\\" + std::wstring(250, L'a') + L".mp4";
    // 3 + 250 + 4 = 257 units, plus the 14 of ".stoptrace.txt", gives 271, past 260; the name must
    // still be kept whole.
    EXPECT_TRUE(set_stoptrace_path(long_final.c_str()));
    EXPECT_EQ(recording.stoptrace_path, long_final + L".stoptrace.txt");
    // Past what Windows takes at all: no sidecar rather than a cut name.
    const std::wstring too_long = L"C:\\" + std::wstring(32750, L'a') + L".mp4";
    // 3 + 32750 + 4 = 32757 units, plus 14, gives 32771, past 32767, so the sidecar is refused and
    // its path cleared.
    EXPECT_FALSE(set_stoptrace_path(too_long.c_str()));
    EXPECT_EQ(recording.stoptrace_path, L"") << "a cut path would name another file";
    EXPECT_TRUE(set_stoptrace_path(L"C:\\v\\a.mp4"));
    EXPECT_EQ(recording.stoptrace_path, L"C:\\v\\a.mp4.stoptrace.txt");
    // A null path clears the sidecar path and still returns true.
    EXPECT_TRUE(set_stoptrace_path(nullptr));
    EXPECT_EQ(recording.stoptrace_path, L"");
}
