#pragma once
// The command-line options: parsing an argument vector and the overrides they make to the settings
// for one run. Portable: no Windows header (the Win32 side splits the command line and prints).
#include <cstddef>
#include <cstdint>

#include "core/settings.h"

inline constexpr size_t cli_output_path_capacity = 260; // at most 259 characters
inline constexpr uint32_t cli_duration_max = 86400;     // one day, in seconds
inline constexpr size_t cli_error_capacity = 512;

struct CommandLineOptions {
    bool cli_mode;                                 // "--mode" was given
    int32_t capture_type;                          // CaptureType: window 1, monitor 2 (the default), region 3
    uint32_t duration;                             // seconds; 0 = no limit
    wchar_t output_path[cli_output_path_capacity]; // empty when "--output" was not given
    bool system_audio_given;
    bool system_audio;
    bool mic_given;
    bool mic;
    bool minimize;
    // "--report FOLDER [--report-full-paths]": a diagnostic report in FOLDER, no recording.
    bool report;
    bool report_full_paths;
    wchar_t report_folder[cli_output_path_capacity]; // as given; may be relative
    // "--self-test [--keep FOLDER]": checks the recording road on this machine, no recording.
    bool self_test;
    wchar_t keep_folder[cli_output_path_capacity]; // as given; may be relative; empty without "--keep"
};

enum class ParseOutcome {
    normal_mode,  // no options: the tray program
    command_line, // a single recording driven by the options
    report,       // "--report FOLDER": one diagnostic report, then the end (no tray, no recording)
    self_test,    // "--self-test [--keep FOLDER]": the self-test, then the end (no tray, no recording)
    error,        // the process ends with exit code 1; `error` names the argument and why
    help,         // "--help": print the usage text and end with 0
    version,      // "--version": print the version and end with 0
};

// Parses args[1..count) (args[0] is the program). Every argument is checked first: any invalid one
// is an error even beside "--help" or "--version", which otherwise win over everything else (the
// first of them given). "--report" takes a non-empty folder of at most 259 characters and goes with
// "--report-full-paths" only; that switch needs "--report". "--self-test" goes with "--keep FOLDER"
// only (a non-empty folder of at most 259 characters); "--keep" needs "--self-test". An "--output" ending in ".tmp.mp4" or ".tmp" is refused. Option names and values are compared without regard
// to letter case; each value is the next argument; later occurrences overwrite earlier ones. On error,
// `error` holds one line such as: --duration: "5s" is not a whole number of seconds from 0 to 86400.
ParseOutcome parse_arguments(int count, const wchar_t* const* args, CommandLineOptions& options,
                             wchar_t* error, size_t error_capacity);

// The overrides for a command-line run (never saved): no start delay, no folder opening, the audio
// switches when given, and the length limit when a duration was given.
void apply_command_line_overrides(Settings& s, const CommandLineOptions& options);

// The text printed for "--help".
extern const wchar_t command_line_usage[];
