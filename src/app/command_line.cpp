/*
 * Splits the process command line, passes it to parse_arguments and turns the outcome into either
 * going on with start-up or ending the process. In command-line mode the parsed options are copied
 * into the cli_ globals, which later start-up reads. apply_command_line_overrides rebuilds a
 * CommandLineOptions from those globals and applies it to settings, so it has effect only after
 * parse_command_line and after the settings are loaded. Help, version and parse errors are printed
 * to the parent's console and set app_exit_code.
 */
#include "app/command_line.h"

#include <shellapi.h>

#include "app/settings.h"
#include "app/text_format.h"
#include "app/trace.h"
#include "base/product_name.h"

#ifndef VORLITH_VERSION_TEXT
#error "VORLITH_VERSION_TEXT comes from the top-level CMakeLists.txt"
#endif

// These are the values for normal mode; keep_options overwrites every one of them only when
// parsing reports command-line mode.
CaptureType cli_capture_type = capture_monitor;
uint32_t cli_duration = 0;
wchar_t cli_output_path[cli_output_path_capacity] = {};
bool cli_system_audio_given = false;
bool cli_system_audio = false;
bool cli_mic_given = false;
bool cli_mic = false;
bool cli_minimize = false;

namespace {

void keep_options(const CommandLineOptions& o) {
    cli_mode = true;
    cli_capture_type = static_cast<CaptureType>(o.capture_type);
    cli_duration = o.duration;
    copy_text(cli_output_path, cli_output_path_capacity, o.output_path);
    cli_system_audio_given = o.system_audio_given;
    cli_system_audio = o.system_audio;
    cli_mic_given = o.mic_given;
    cli_mic = o.mic;
    cli_minimize = o.minimize;
}

} // namespace

int parse_command_line() {
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!args) return 1; // cannot be split: the normal tray program
    CommandLineOptions options;
    wchar_t error[cli_error_capacity];
    const ParseOutcome outcome = parse_arguments(count, args, options, error, cli_error_capacity);
    LocalFree(args);

    // Returning 1 lets start-up go on; 0 makes app_run return app_exit_code at once.
    switch (outcome) {
    case ParseOutcome::normal_mode: return 1;
    case ParseOutcome::command_line: keep_options(options); return 1;
    case ParseOutcome::help:
    case ParseOutcome::version: {
        // Without redirection the text can only reach the console of the shell that started us.
        AttachConsole(ATTACH_PARENT_PROCESS);
        if (outcome == ParseOutcome::help)
            console_line(ConsoleStream::output, command_line_usage);
        else
            console_line(ConsoleStream::output, L"" VORLITH_PRODUCT_NAME " " VORLITH_VERSION_TEXT "\r\n");
        app_exit_code = 0;
        return 0;
    }
    case ParseOutcome::error:
    // Any other outcome is reported like a parse error, with exit code 1.
    default: {
        AttachConsole(ATTACH_PARENT_PROCESS);
        // The 64 extra characters leave room for the product-name prefix and the trailing CR LF
        // around the error text.
        wchar_t line[cli_error_capacity + 64];
        format_text(line, cli_error_capacity + 64, L"" VORLITH_PRODUCT_NAME ": invalid command line: %ls\r\n",
                    error);
        console_line(ConsoleStream::error, line);
        app_exit_code = 1;
        return 0;
    }
    }
}

void apply_command_line_overrides() {
    // Only the audio switches and the duration are carried over; the remaining fields stay
    // value-initialised.
    CommandLineOptions options{};
    options.system_audio_given = cli_system_audio_given;
    options.system_audio = cli_system_audio;
    options.mic_given = cli_mic_given;
    options.mic = cli_mic;
    options.duration = cli_duration;
    apply_command_line_overrides(settings, options);
}
