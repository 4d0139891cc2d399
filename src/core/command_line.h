#pragma once
// The command line of this process: parsing it at start-up and the values it leaves for the rest of
// the program. Written once by parse_command_line on the user-interface thread, read afterwards.
#include <windows.h>

#include "core/app.h"
#include "core/command_line_parse.h"

// The options of this run; all defaults (capture_type monitor) in normal mode.
extern CommandLineOptions command_line;

// Reads GetCommandLineW. Returns 1 to continue (normal or command-line mode; cli_mode tells which, and
// command_line.report a "--report" run and command_line.self_test a "--self-test" run, which also set
// cli_mode) and
// 0 to end the process with app_exit_code: 1 after an invalid command line (one line on the standard
// error names the argument and why), 0 after "--help" or "--version" (printed on the standard output).
int parse_command_line();

// The overrides of a command-line run, applied to `settings` after it was loaded (never saved).
void apply_command_line_overrides();
