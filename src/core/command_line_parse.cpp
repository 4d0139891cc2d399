/*
 * Checks an argument vector option by option, fills CommandLineOptions and decides which kind of
 * run it asks for; a separate function turns the options into one-run settings overrides. Names
 * and values are matched with an ASCII-only case fold, and each option that takes a value uses the
 * following argument, whatever it looks like. Parsing stops at the first bad argument with one
 * formatted line. The combination rules for report, self-test and recording options are checked
 * only after the whole vector was read.
 */
#include "core/command_line_parse.h"

#include <cwchar>
#include <initializer_list>

#include "core/text_format.h"
#include "base/long_path.h"
#include "base/windows_names.h"

// The range and length limits in this text restate cli_duration_max and the checks in
// parse_arguments, so change them together.
const wchar_t command_line_usage[] =
    L"Usage: vorlith.exe [--mode monitor|window|region] [options]\r\n"
    L"\r\n"
    L"Without options Vorlith runs in the notification area. With --mode it makes one recording and\r\n"
    L"exits: 0 saved, 1 invalid command line, 2 the capture did not start, 3 the recording ended early\r\n"
    L"or was not saved normally.\r\n"
    L"\r\n"
    L"  --mode monitor|window|region   what to record (required for a command-line recording)\r\n"
    L"  --duration SECONDS             stop after this many seconds (0 to 86400, 0 = no limit)\r\n"
    L"  --output PATH                  output file or folder\r\n"
    L"  --audio on|off                 record system audio (also --system-audio; 1 and 0 work too)\r\n"
    L"  --mic on|off                   record the microphone\r\n"
    L"  --minimize                     show the main window minimised\r\n"
    L"\r\n"
    L"  --report FOLDER                make a diagnostic report in FOLDER, print its path and exit\r\n"
    L"                                 (0 made, 1 invalid command line, 2 the report failed; nothing\r\n"
    L"                                 is left behind then). Needs no tray and records nothing.\r\n"
    L"  --report-full-paths            with --report: keep folder paths and the user name as written\r\n"
    L"\r\n"
    L"  --self-test                    check each stage of recording on this machine, one line per\r\n"
    L"                                 check (ok, missing or failed), and exit: 0 a recording can work\r\n"
    L"                                 with the current settings, 1 invalid command line, 2 it cannot.\r\n"
    L"                                 Needs no tray and records nothing the user sees.\r\n"
    L"  --keep FOLDER                  with --self-test: keep its test recording, manifest and output\r\n"
    L"                                 in FOLDER (an existing folder)\r\n"
    L"\r\n"
    L"  --help                         show this text\r\n"
    L"  --version                      show the version\r\n";

namespace {

// Only A to Z are folded; all other characters compare exactly, with no locale rules.
wchar_t lower_ascii(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Two strings are equal only when they end together: "--mic" against "--microphone" stops with one
// pointer still on a character, so it is false.
bool same_text(const wchar_t* a, const wchar_t* b) {
    for (; *a && *b; ++a, ++b)
        if (lower_ascii(*a) != lower_ascii(*b)) return false;
    return *a == *b;
}

// Only digits, and at most cli_duration_max: no sign, no spaces, no unit suffix, no overflow.
bool parse_duration(const wchar_t* text, uint32_t& seconds) {
    // Without this check an empty value would pass the loop and read as 0.
    if (text[0] == L'\0') return false;
    uint32_t value = 0;
    for (const wchar_t* p = text; *p; ++p) {
        if (*p < L'0' || *p > L'9') return false;
        // Before this step value is at most 86400, so value * 10 + 9 is at most 864009 and cannot
        // wrap; the check below then refuses it. Example: "86401" fails at its last digit, while
        // "090" gives 90.
        value = value * 10 + static_cast<uint32_t>(*p - L'0');
        if (value > cli_duration_max) return false;
    }
    seconds = value;
    return true;
}

bool parse_switch(const wchar_t* text, bool& on) {
    if (same_text(text, L"on") || same_text(text, L"1")) {
        on = true;
        return true;
    }
    if (same_text(text, L"off") || same_text(text, L"0")) {
        on = false;
        return true;
    }
    return false;
}

// The numbers are the CaptureType values listed beside CommandLineOptions::capture_type; type is
// left unchanged when the text matches none of them.
bool parse_mode(const wchar_t* text, int32_t& type) {
    if (same_text(text, L"monitor"))
        type = 2;
    else if (same_text(text, L"window"))
        type = 1;
    else if (same_text(text, L"region"))
        type = 3;
    else
        return false;
    return true;
}

// A final name ending in ".tmp.mp4" or ".tmp" would make a finished recording look unfinished to
// every later start-up recovery (its temporary name is the final name with ".tmp.mp4").
// Judged as Windows will name the file: after its trailing dots and spaces are dropped.
bool ends_like_unfinished(const wchar_t* given) {
    // Example: "Clip.TMP.mp4" matches the first suffix and "clip.tmp" the second, since same_text
    // ignores case; "clip.tmp.avi" passes.
    const std::wstring name = normalised_file_name(given);
    const wchar_t* path = name.c_str();
    const size_t length = name.size();
    // Both suffixes are needed, because a name ending in ".tmp.mp4" does not end in ".tmp".
    for (const wchar_t* suffix : {L".tmp.mp4", L".tmp"}) {
        const size_t n = wcslen(suffix);
        if (length >= n && same_text(path + length - n, suffix)) return true;
    }
    return false;
}

enum class Option {
    none,
    mode,
    duration,
    output,
    system_audio,
    mic,
    minimize,
    help,
    version,
    report,
    report_full_paths,
    self_test,
    keep
};

// A linear search of a small table, in which "--audio" and "--system-audio" are two spellings of
// one option. An unknown word gives none, which parse_arguments reports as an error.
Option option_named(const wchar_t* arg) {
    struct Name {
        const wchar_t* text;
        Option option;
    };
    static const Name names[] = {{L"--mode", Option::mode},
                                 {L"--duration", Option::duration},
                                 {L"--output", Option::output},
                                 {L"--audio", Option::system_audio},
                                 {L"--system-audio", Option::system_audio},
                                 {L"--mic", Option::mic},
                                 {L"--minimize", Option::minimize},
                                 {L"--report", Option::report},
                                 {L"--report-full-paths", Option::report_full_paths},
                                 {L"--self-test", Option::self_test},
                                 {L"--keep", Option::keep},
                                 {L"--help", Option::help},
                                 {L"--version", Option::version}};
    for (const Name& n : names)
        if (same_text(arg, n.text)) return n.option;
    return Option::none;
}

} // namespace

ParseOutcome parse_arguments(int count, const wchar_t* const* args, CommandLineOptions& options,
                             wchar_t* error, size_t error_capacity) {
    // Everything is reset first, so nothing from the caller's earlier contents survives; monitor
    // (2) is the default capture type.
    options = CommandLineOptions{};
    options.capture_type = 2;
    if (error_capacity > 0) error[0] = L'\0';
    bool any_option = false;
    bool mode_given = false;
    const wchar_t* first_option = nullptr;
    const wchar_t* first_recording_option = nullptr; // any option but those of a report or a self-test
    const wchar_t* first_report_option = nullptr;
    const wchar_t* first_self_test_option = nullptr;
    // "--help" and "--version" answer only after every argument was found valid.
    ParseOutcome answer = ParseOutcome::normal_mode;
    for (int i = 1; i < count; ++i) {
        const wchar_t* name = args[i];
        const Option option = option_named(name);
        if (option == Option::none) {
            format_text(error, error_capacity, L"unknown option \"%ls\"", name);
            return ParseOutcome::error;
        }
        // Help and version are not counted as options and do not end the loop, so every later
        // argument is still checked and any invalid one returns error. Only the first of the two
        // is kept.
        if (option == Option::help || option == Option::version) {
            if (answer == ParseOutcome::normal_mode)
                answer = option == Option::help ? ParseOutcome::help : ParseOutcome::version;
            continue;
        }
        any_option = true;
        if (!first_option) first_option = name;
        // Each option falls into the report, self-test or recording group; the first name seen in
        // each group is kept for the combination checks after the loop.
        const bool of_report = option == Option::report || option == Option::report_full_paths;
        const bool of_self_test = option == Option::self_test || option == Option::keep;
        if (of_report && !first_report_option) first_report_option = name;
        if (of_self_test && !first_self_test_option) first_self_test_option = name;
        if (!of_report && !of_self_test && !first_recording_option) first_recording_option = name;
        // The three flag options take no value and end their turn here; every other option needs
        // the next argument.
        if (option == Option::self_test) {
            options.self_test = true;
            continue;
        }
        if (option == Option::report_full_paths) {
            options.report_full_paths = true;
            continue;
        }
        if (option == Option::minimize) {
            options.minimize = true;
            continue;
        }
        if (i + 1 >= count) {
            format_text(error, error_capacity, L"%ls: a value must follow this option", name);
            return ParseOutcome::error;
        }
        // The value is consumed whatever it is: "--output --mic" takes "--mic" as the path.
        const wchar_t* value = args[++i];
        bool ok = true;
        switch (option) {
        case Option::mode:
            ok = parse_mode(value, options.capture_type);
            // mode_given records that a --mode value parsed; the final check requires it for a
            // recording run.
            mode_given = mode_given || ok;
            if (!ok)
                format_text(error, error_capacity, L"%ls: \"%ls\" is not monitor, window or region", name,
                            value);
            break;
        case Option::duration:
            ok = parse_duration(value, options.duration);
            if (!ok)
                format_text(error, error_capacity,
                            L"%ls: \"%ls\" is not a whole number of seconds from 0 to 86400", name, value);
            break;
        case Option::output:
            if (value[0] == L'\0') {
                format_text(error, error_capacity, L"%ls: the path is empty", name);
                ok = false;
            } else if (!copy_text(options.output_path, cli_output_path_capacity, value)) {
                format_text(error, error_capacity, L"%ls: the path is longer than 259 characters", name);
                ok = false;
            } else if (ends_like_unfinished(value)) {
                format_text(error, error_capacity,
                            L"%ls: \"%ls\" ends in .tmp.mp4 or .tmp, which marks unfinished recordings", name,
                            value);
                ok = false;
            } else if (is_dos_device_name(file_name_part(value))) {
                format_text(error, error_capacity, L"%ls: \"%ls\" names a device, not a file", name, value);
                ok = false;
            }
            break;
        case Option::report:
            // report is set before the folder is checked, but an invalid folder still returns
            // error, so the flag never leaves a failed parse.
            options.report = true;
            if (value[0] == L'\0') {
                format_text(error, error_capacity, L"%ls: the folder is empty", name);
                ok = false;
            } else if (!copy_text(options.report_folder, cli_output_path_capacity, value)) {
                format_text(error, error_capacity, L"%ls: the folder is longer than 259 characters", name);
                ok = false;
            }
            break;
        case Option::keep:
            if (value[0] == L'\0') {
                format_text(error, error_capacity, L"%ls: the folder is empty", name);
                ok = false;
            } else if (!copy_text(options.keep_folder, cli_output_path_capacity, value)) {
                format_text(error, error_capacity, L"%ls: the folder is longer than 259 characters", name);
                ok = false;
            }
            break;
        case Option::system_audio:
            ok = parse_switch(value, options.system_audio);
            // The _given flags let apply_command_line_overrides tell "--audio off" apart from no
            // --audio at all.
            options.system_audio_given = options.system_audio_given || ok;
            if (!ok) format_text(error, error_capacity, L"%ls: \"%ls\" is not on, off, 1 or 0", name, value);
            break;
        case Option::mic:
            ok = parse_switch(value, options.mic);
            options.mic_given = options.mic_given || ok;
            if (!ok) format_text(error, error_capacity, L"%ls: \"%ls\" is not on, off, 1 or 0", name, value);
            break;
        default: break;
        }
        // The first invalid value ends parsing, and error already holds its message.
        if (!ok) return ParseOutcome::error;
    }
    // Help or version wins only here, after every argument has passed. Fresh default options are
    // returned, so nothing that was parsed carries into the answer.
    if (answer != ParseOutcome::normal_mode) {
        options = CommandLineOptions{};
        options.capture_type = 2;
        return answer;
    }
    // There were no arguments after the program name, so this is the tray program.
    if (!any_option) return ParseOutcome::normal_mode;
    // Self-test rules come first: the group needs --self-test itself, and no report or recording
    // option may join it. Example: "--keep out" alone fails, and "--self-test --mic on" names
    // --mic in the error.
    if (first_self_test_option) {
        if (!options.self_test) {
            format_text(error, error_capacity, L"--keep needs --self-test");
            return ParseOutcome::error;
        }
        if (first_report_option || first_recording_option) {
            format_text(error, error_capacity, L"%ls cannot be combined with --self-test",
                        first_report_option ? first_report_option : first_recording_option);
            return ParseOutcome::error;
        }
        return ParseOutcome::self_test;
    }
    // Report rules follow in the same way: --report-full-paths alone fails, and the first
    // recording option beside --report is named in the error.
    if (options.report || options.report_full_paths) {
        if (!options.report) {
            format_text(error, error_capacity, L"--report-full-paths needs --report FOLDER");
            return ParseOutcome::error;
        }
        if (first_recording_option) {
            format_text(error, error_capacity, L"%ls cannot be combined with --report",
                        first_recording_option);
            return ParseOutcome::error;
        }
        return ParseOutcome::report;
    }
    // A recording run needs a valid --mode; first_option names the first option given, so
    // "--duration 5" alone yields "--duration needs --mode ...".
    if (!mode_given) {
        format_text(error, error_capacity, L"%ls needs --mode monitor, window or region", first_option);
        return ParseOutcome::error;
    }
    // cli_mode in the options is set only on this path, not for report or self-test outcomes.
    options.cli_mode = true;
    return ParseOutcome::command_line;
}

// Changes only the settings passed in: the start delay and folder opening are always cleared,
// audio only when its switch was given, and a duration of 0 leaves the length limit as it was.
void apply_command_line_overrides(Settings& s, const CommandLineOptions& options) {
    s.StartDelaySec = 0;
    s.OpenFolder = 0;
    if (options.system_audio_given) s.CaptureAudio = options.system_audio ? 1 : 0;
    if (options.mic_given) s.CaptureMicrophone = options.mic ? 1 : 0;
    if (options.duration != 0) {
        s.EnableLimitLength = 1;
        s.LimitLength = options.duration;
    }
}
