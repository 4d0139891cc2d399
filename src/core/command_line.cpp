/*
 * Splits this process's command line with the Windows shell, passes the words to parse_arguments
 * and turns the outcome into global state, or into console output plus an exit code. Only the
 * command-line, report and self-test outcomes copy the parsed options into command_line and set
 * cli_mode; normal mode leaves the defaults below. The parameterless apply_command_line_overrides
 * applies those options to the global settings.
 */
#include "core/command_line.h"

#include <shellapi.h>

#include "core/settings.h"
#include "core/text_format.h"
#include "core/trace.h"
#include "base/product_name.h"
#include "base/unique_handle.h"

#ifndef VORLITH_VERSION_TEXT
#error "VORLITH_VERSION_TEXT comes from the top-level CMakeLists.txt"
#endif

// These are positional defaults for every CommandLineOptions field in declaration order;
// capture_type starts as capture_monitor, as parse_arguments also sets it.
CommandLineOptions command_line = {false, capture_monitor, 0,     {},    false, false, false,
                                   false, false,           false, false, {},    false, {}};

int parse_command_line() {
    int count = 0;
    const UniqueLocal args_block(CommandLineToArgvW(GetCommandLineW(), &count));
    if (!args_block) { // cannot be split: the normal tray program
        trace_call_failed(L"startup.command_line_failed", L"CommandLineToArgvW", GetLastError());
        return 1;
    }
    // args points into args_block, so it stays valid only while args_block lives, which is to the
    // end of this function.
    const auto* args = static_cast<const wchar_t* const*>(args_block.get());
    CommandLineOptions options;
    wchar_t error[cli_error_capacity];
    const ParseOutcome outcome = parse_arguments(count, args, options, error, cli_error_capacity);

    switch (outcome) {
    case ParseOutcome::normal_mode: return 1;
    case ParseOutcome::command_line:
    case ParseOutcome::report: // its messages go to the console too
    case ParseOutcome::self_test:
        command_line = options;
        cli_mode = true;
        return 1;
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
    default: {
        AttachConsole(ATTACH_PARENT_PROCESS);
        // The 64 extra characters leave room for the prefix and line end that surround the error
        // text.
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
    apply_command_line_overrides(settings, command_line);
}
