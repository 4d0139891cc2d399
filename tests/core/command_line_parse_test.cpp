// Parsing the command line from an argument vector, and the overrides it makes for one run.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "core/command_line_parse.h"

namespace {

struct Parsed {
    ParseOutcome outcome;
    CommandLineOptions options;
    std::wstring error;
};

// Builds an argv as main would see it, with the program name first, runs the parser and keeps its
// outcome, options and error text together. The name is inserted before any pointer is taken,
// since inserting later could move the strings and leave argv pointing at freed storage; `args` is
// held by value so the pointers stay valid for the whole call.
Parsed parse(std::vector<std::wstring> args) {
    args.insert(args.begin(), L"vorlith.exe");
    std::vector<const wchar_t*> argv;
    for (const std::wstring& a : args)
        argv.push_back(a.c_str());
    Parsed p{};
    // The buffer is read back as a string after every call, including successful ones, so these
    // tests rely on the parser always writing a terminated text; they expect it empty unless the
    // outcome is an error.
    wchar_t error[cli_error_capacity];
    p.outcome =
        parse_arguments(static_cast<int>(argv.size()), argv.data(), p.options, error, cli_error_capacity);
    p.error = error;
    return p;
}

// Narrows by casting each wide character to char, which is enough for the plain ASCII messages and
// arguments compared here.
std::string text(const std::wstring& w) {
    return std::string(w.begin(), w.end());
}

TEST(CommandLineParse, OutcomesForEachKindOfCommandLine) {
    // 260 characters is one more than the 259 the parser takes for --output, so these two strings
    // sit on either side of the limit.
    const std::wstring long_path(260, L'a');
    const std::wstring longest_path(259, L'a');
    struct Case {
        std::vector<std::wstring> args;
        ParseOutcome want;
        const char* why;
    };
    // Rules the table pins down: options are only valid with --mode, and so is --minimize;
    // --duration takes only decimal digits from 0 to 86400, with 0 meaning no limit; switch values
    // are on, off, 1 or 0, and option names and values ignore case; any bad argument makes the
    // whole line an error, even next to --help or --version, which otherwise win over a valid
    // recording line; output names may not end in .tmp.mp4 or .tmp once trailing dots and spaces
    // are dropped, nor be a device name, though a device name as a folder is allowed.
    const Case cases[] = {
        {{}, ParseOutcome::normal_mode, "no arguments: the tray program"},
        {{L"--mode", L"region"}, ParseOutcome::command_line, "region alone"},
        {{L"--duration", L"5"}, ParseOutcome::error, "options without --mode"},
        {{L"--minimize"}, ParseOutcome::error, "--minimize alone has no --mode"},
        {{L"--mode", L"monitor", L"--duration", L"86401"}, ParseOutcome::error, "above one day"},
        {{L"--mode", L"monitor", L"--duration", L"86400"}, ParseOutcome::command_line, "exactly one day"},
        {{L"--mode", L"monitor", L"--duration", L"5s"}, ParseOutcome::error, "unit suffix"},
        {{L"--mode", L"monitor", L"--duration", L""}, ParseOutcome::error, "empty duration"},
        {{L"--mode", L"monitor", L"--duration"}, ParseOutcome::error, "--duration as the last argument"},
        {{L"--mode", L"monitor", L"--duration", L"-1"}, ParseOutcome::error, "a sign is not a number"},
        {{L"--mode", L"monitor", L"--duration", L"+5"}, ParseOutcome::error, "a plus sign neither"},
        {{L"--mode", L"monitor", L"--duration", L" 5"}, ParseOutcome::error, "leading space"},
        {{L"--mode", L"monitor", L"--duration", L"99999999999999999999"},
         ParseOutcome::error,
         "overflowing digits"},
        {{L"--mode", L"monitor", L"--duration", L"0"}, ParseOutcome::command_line, "0 means no limit"},
        {{L"--mode", L"window", L"--audio", L"yes"}, ParseOutcome::error, "yes is not a switch value"},
        {{L"--MODE", L"WINDOW", L"--AUDIO", L"ON", L"--Mic", L"Off"},
         ParseOutcome::command_line,
         "upper case names and values"},
        {{L"--mode", L"window", L"--output", long_path}, ParseOutcome::error, "260-character output"},
        {{L"--mode", L"window", L"--output", longest_path}, ParseOutcome::command_line, "259 characters fit"},
        {{L"--mode", L"window", L"--output", L""}, ParseOutcome::error, "empty output"},
        {{L"--mode", L"monitor", L"--bogus"}, ParseOutcome::error, "unknown option after valid ones"},
        {{L"--bogus", L"--mode", L"monitor"}, ParseOutcome::error, "unknown option first"},
        {{L"monitor"}, ParseOutcome::error, "a bare value"},
        {{L"--minimize", L"--mode", L"window"}, ParseOutcome::command_line, "--minimize takes no value"},
        {{L"--mode", L"desktop"}, ParseOutcome::error, "unknown mode"},
        {{L"--mode"}, ParseOutcome::error, "--mode without a value"},
        {{L"--help"}, ParseOutcome::help, "help"},
        {{L"--mode", L"monitor", L"--version"}, ParseOutcome::version, "version after valid options"},
        {{L"--bogus", L"--help"}, ParseOutcome::error, "an error before --help still counts"},
        {{L"--help", L"--bogus"}, ParseOutcome::error, "an error after --help counts too"},
        {{L"--version", L"--mode", L"monitor", L"--duration", L"5s"},
         ParseOutcome::error,
         "every argument is checked before --version"},
        {{L"--help", L"--mode"}, ParseOutcome::error, "a missing value after --help"},
        {{L"--mode", L"monitor", L"--help"}, ParseOutcome::help, "valid options, then help: no recording"},
        {{L"--duration", L"5", L"--help"}, ParseOutcome::help, "help needs no --mode"},
        {{L"--mode", L"window", L"--output", L"clip.tmp.mp4"},
         ParseOutcome::error,
         "a final name ending in .tmp.mp4 would look unfinished"},
        {{L"--mode", L"window", L"--output", L"D:\\clips\\Clip.TMP"},
         ParseOutcome::error,
         "nor one ending in .tmp"},
        {{L"--mode", L"window", L"--output", L"clip.tmp.mp4.mp4"},
         ParseOutcome::command_line,
         ".tmp.mp4 inside the name is fine"},
        {{L"--mode", L"window", L"--output", L"clip.tmpx"}, ParseOutcome::command_line, "so is .tmpx"},
        {{L"--mode", L"window", L"--output", L"clip.tmp.mp4."},
         ParseOutcome::error,
         "Windows drops the trailing dot: .tmp.mp4 after all"},
        {{L"--mode", L"window", L"--output", L"D:\\clips\\clip.tmp.mp4 "},
         ParseOutcome::error,
         "or the space"},
        {{L"--mode", L"window", L"--output", L"D:\\clips\\COM1.mp4"}, ParseOutcome::error, "a serial port"},
        {{L"--mode", L"window", L"--output", L"nul"}, ParseOutcome::error, "the null device"},
        {{L"--mode", L"window", L"--output", L"D:\\COM1\\clip.mp4"},
         ParseOutcome::command_line,
         "only the file name is judged"},
    };
    // Each case is checked three ways: the outcome, that an error text is present exactly when the
    // outcome is an error, and that cli_mode is set only for a command-line recording, never for
    // help, version or errors.
    for (const Case& c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_EQ(static_cast<int>(p.outcome), static_cast<int>(c.want)) << c.why;
        EXPECT_EQ(p.outcome == ParseOutcome::error, !p.error.empty()) << c.why << ": " << text(p.error);
        EXPECT_EQ(p.options.cli_mode, c.want == ParseOutcome::command_line) << c.why;
    }
}

// An error line names the option as it was typed, keeping "--MIC" in upper case, quotes the
// rejected value and lists what would have been accepted. With --help before an unknown option,
// the unknown option is still what gets reported.
TEST(CommandLineParse, ErrorLineNamesTheArgumentAndWhy) {
    struct Case {
        std::vector<std::wstring> args;
        const wchar_t* want;
    };
    const Case cases[] = {
        {{L"--mode", L"monitor", L"--duration", L"5s"},
         L"--duration: \"5s\" is not a whole number of seconds from 0 to 86400"},
        {{L"--mode", L"monitor", L"--frobnicate"}, L"unknown option \"--frobnicate\""},
        {{L"--duration", L"5"}, L"--duration needs --mode monitor, window or region"},
        {{L"--mode", L"monitor", L"--duration"}, L"--duration: a value must follow this option"},
        {{L"--mode", L"monitor", L"--MIC", L"yes"}, L"--MIC: \"yes\" is not on, off, 1 or 0"},
        {{L"--mode", L"screen"}, L"--mode: \"screen\" is not monitor, window or region"},
        {{L"--mode", L"monitor", L"--output", std::wstring(260, L'x')},
         L"--output: the path is longer than 259 characters"},
        {{L"--help", L"--mode", L"monitor", L"--frobnicate"}, L"unknown option \"--frobnicate\""},
        {{L"--mode", L"monitor", L"--output", L"a.tmp.mp4"},
         L"--output: \"a.tmp.mp4\" ends in .tmp.mp4 or .tmp, which marks unfinished recordings"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(parse(c.args).error), text(c.want));
}

// --report takes a folder of up to 259 characters and, like --help, needs no --mode;
// --report-full-paths is refused on its own and may come before --report. --mode and --minimize
// are refused with --report, and --help still wins over it.
TEST(CommandLineParse, ReportTakesAFolderAndGoesWithItsSwitchOnly) {
    struct Case {
        std::vector<std::wstring> args;
        ParseOutcome want;
        const wchar_t* error;
    };
    const Case cases[] = {
        {{L"--report", L"reports"}, ParseOutcome::report, L""},
        {{L"--REPORT-FULL-PATHS", L"--Report", L"C:\\r"}, ParseOutcome::report, L""},
        {{L"--report", std::wstring(259, L'r')}, ParseOutcome::report, L""},
        {{L"--report"}, ParseOutcome::error, L"--report: a value must follow this option"},
        {{L"--report", L""}, ParseOutcome::error, L"--report: the folder is empty"},
        {{L"--report", std::wstring(260, L'r')},
         ParseOutcome::error,
         L"--report: the folder is longer than 259 characters"},
        {{L"--report-full-paths"}, ParseOutcome::error, L"--report-full-paths needs --report FOLDER"},
        {{L"--report", L"r", L"--mode", L"monitor"},
         ParseOutcome::error,
         L"--mode cannot be combined with --report"},
        {{L"--minimize", L"--report", L"r"},
         ParseOutcome::error,
         L"--minimize cannot be combined with --report"},
        {{L"--report", L"r", L"--bogus"}, ParseOutcome::error, L"unknown option \"--bogus\""},
        {{L"--report", L"r", L"--help"}, ParseOutcome::help, L""},
    };
    // The outcome message shows only the first argument, so a failing case is found by the option
    // it starts with.
    for (const Case& c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_EQ(static_cast<int>(p.outcome), static_cast<int>(c.want)) << text(c.args[0]);
        EXPECT_EQ(text(p.error), text(c.error));
    }
    // Two --report folders with --report-full-paths between them: the second folder replaces the
    // first, the flag is kept, and no recording is set up. The last line shows the flag stays off
    // when it is not given.
    const Parsed p = parse({L"--report", L"first", L"--report-full-paths", L"--report", L"..\\second"});
    EXPECT_STREQ(p.options.report_folder, L"..\\second") << "the later folder wins";
    EXPECT_TRUE(p.options.report);
    EXPECT_TRUE(p.options.report_full_paths);
    EXPECT_FALSE(p.options.cli_mode) << "no recording";
    EXPECT_FALSE(parse({L"--report", L"r"}).options.report_full_paths);
}

// --self-test may carry a --keep folder with the same empty and 259-character rules as --report,
// and refuses every recording or report option. With --report present instead of --self-test,
// --keep is still an error of its own.
TEST(CommandLineParse, SelfTestGoesWithKeepOnly) {
    struct Case {
        std::vector<std::wstring> args;
        ParseOutcome want;
        const wchar_t* error;
    };
    const Case cases[] = {
        {{L"--self-test"}, ParseOutcome::self_test, L""},
        {{L"--KEEP", L"kept", L"--Self-Test"}, ParseOutcome::self_test, L""},
        {{L"--self-test", L"--keep", std::wstring(259, L'k')}, ParseOutcome::self_test, L""},
        {{L"--self-test", L"--keep"}, ParseOutcome::error, L"--keep: a value must follow this option"},
        {{L"--self-test", L"--keep", L""}, ParseOutcome::error, L"--keep: the folder is empty"},
        {{L"--self-test", L"--keep", std::wstring(260, L'k')},
         ParseOutcome::error,
         L"--keep: the folder is longer than 259 characters"},
        {{L"--keep", L"kept"}, ParseOutcome::error, L"--keep needs --self-test"},
        {{L"--keep", L"kept", L"--report", L"r"}, ParseOutcome::error, L"--keep needs --self-test"},
        {{L"--self-test", L"--report", L"r"},
         ParseOutcome::error,
         L"--report cannot be combined with --self-test"},
        {{L"--report-full-paths", L"--self-test"},
         ParseOutcome::error,
         L"--report-full-paths cannot be combined with --self-test"},
        {{L"--self-test", L"--mode", L"monitor"},
         ParseOutcome::error,
         L"--mode cannot be combined with --self-test"},
        {{L"--duration", L"5", L"--self-test"},
         ParseOutcome::error,
         L"--duration cannot be combined with --self-test"},
        {{L"--self-test", L"--bogus"}, ParseOutcome::error, L"unknown option \"--bogus\""},
        {{L"--self-test", L"--help"}, ParseOutcome::help, L""},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_EQ(static_cast<int>(p.outcome), static_cast<int>(c.want)) << text(c.args[0]);
        EXPECT_EQ(text(p.error), text(c.error));
    }
    // As with --report, the later --keep folder wins even when the first comes before --self-test;
    // a self-test neither records nor reports, and without --keep the folder stays empty. The
    // usage text must mention both the switch and its folder argument.
    const Parsed p = parse({L"--keep", L"first", L"--self-test", L"--keep", L"..\\second"});
    EXPECT_STREQ(p.options.keep_folder, L"..\\second") << "the later folder wins";
    EXPECT_TRUE(p.options.self_test);
    EXPECT_FALSE(p.options.cli_mode) << "no recording";
    EXPECT_FALSE(p.options.report);
    EXPECT_STREQ(parse({L"--self-test"}).options.keep_folder, L"") << "nothing kept without --keep";
    EXPECT_NE(std::wstring(command_line_usage).find(L"--self-test"), std::wstring::npos);
    EXPECT_NE(std::wstring(command_line_usage).find(L"--keep FOLDER"), std::wstring::npos);
}

TEST(CommandLineParse, ValuesAreKeptAndLaterOccurrencesWin) {
    // Every recording option given once, then --mode again at the end: the later mode replaces
    // region, and --audio, given after --system-audio, sets the same system-audio value, so "off"
    // wins over "1".
    const Parsed p = parse({L"--mode", L"region", L"--duration", L"30", L"--output", L"C:\\clips\\a.mp4",
                            L"--system-audio", L"1", L"--audio", L"off", L"--mic", L"1", L"--mode", L"window",
                            L"--minimize"});
    ASSERT_EQ(static_cast<int>(p.outcome), static_cast<int>(ParseOutcome::command_line));
    // capture_type is 1 for window here and 2 for monitor in the defaults case below.
    EXPECT_EQ(p.options.capture_type, 1) << "the later --mode wins";
    EXPECT_EQ(p.options.duration, 30u);
    EXPECT_STREQ(p.options.output_path, L"C:\\clips\\a.mp4");
    EXPECT_TRUE(p.options.system_audio_given);
    EXPECT_FALSE(p.options.system_audio) << "--audio off overwrote --system-audio 1";
    EXPECT_TRUE(p.options.mic_given);
    EXPECT_TRUE(p.options.mic);
    EXPECT_TRUE(p.options.minimize);

    // With only --mode the options keep their zero defaults: no duration, an empty output path and
    // none of the given flags set, so the switches count as not given.
    const Parsed defaults = parse({L"--mode", L"monitor"});
    EXPECT_EQ(defaults.options.capture_type, 2);
    EXPECT_EQ(defaults.options.duration, 0u);
    EXPECT_STREQ(defaults.options.output_path, L"");
    EXPECT_FALSE(defaults.options.system_audio_given);
    EXPECT_FALSE(defaults.options.mic_given);
    EXPECT_FALSE(defaults.options.minimize);
}

// Without any options the overrides still clear the start delay and the open-folder choice, while
// audio, microphone and the length limit keep their stored values. Audio and microphone change
// only when their given flags are set, and a nonzero duration turns the length limit on with that
// many seconds replacing the stored 600.
TEST(CommandLineOverrides, ForceNoDelayNoFolderAndApplyGivenSwitches) {
    Settings s{};
    s.StartDelaySec = 5;
    s.OpenFolder = 1;
    s.CaptureAudio = 1;
    s.CaptureMicrophone = 1;
    s.EnableLimitLength = 0;
    s.LimitLength = 600;

    CommandLineOptions none{};
    Settings untouched = s;
    apply_command_line_overrides(untouched, none);
    EXPECT_EQ(untouched.StartDelaySec, 0u);
    EXPECT_EQ(untouched.OpenFolder, 0u);
    EXPECT_EQ(untouched.CaptureAudio, 1u) << "not given: the setting stays";
    EXPECT_EQ(untouched.CaptureMicrophone, 1u);
    EXPECT_EQ(untouched.EnableLimitLength, 0u) << "duration 0 sets no limit";
    EXPECT_EQ(untouched.LimitLength, 600u);

    CommandLineOptions given{};
    given.system_audio_given = true;
    given.system_audio = false;
    given.mic_given = true;
    given.mic = false;
    given.duration = 5;
    apply_command_line_overrides(s, given);
    EXPECT_EQ(s.CaptureAudio, 0u);
    EXPECT_EQ(s.CaptureMicrophone, 0u);
    EXPECT_EQ(s.EnableLimitLength, 1u);
    EXPECT_EQ(s.LimitLength, 5u);
}

} // namespace
