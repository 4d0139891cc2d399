#pragma once
// The diagnostic report as the shell starts it: the inputs it reads from this run (settings, the
// settings file, the run-trace log, the output folder's free space), and the "--report" run.
#include "diagnostics/report_build.h"

ReportInputs report_inputs_for_this_run();

// "--report FOLDER [--report-full-paths]" after the settings were loaded: builds the report in FOLDER
// (relative to the current folder when not absolute) and returns the exit code. 0: the final folder's
// path was printed as one line on the standard output. 1: FOLDER is not an existing folder (one line on
// the standard error, as for any invalid command line). 2: the report failed; the error box's text was
// printed as one line on the standard error, and nothing was left in FOLDER.
int run_report_command();
