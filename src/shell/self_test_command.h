#pragma once
// The "--self-test [--keep FOLDER]" run as the shell starts it, after the settings were loaded.

// Runs the self-test and returns the exit code. Each group's lines are printed on the standard output
// as the group ends, then the summary line "self-test: N ok, N missing, N failed". 0: every check a
// recording with the current settings needs is ok; 2: one is not, or the run was stopped after
// self_test_time_limit_ms (the line "self-test: stopped after 55 s in GROUP" on the standard error);
// 1: the keep folder is not an existing folder (one line on the standard error, as for any invalid
// command line). With "--keep FOLDER" the printed lines are also written to FOLDER\self-test.txt.
int run_self_test_command();

// The run ends within a minute on any machine: each wait is bounded, and this watchdog ends the
// process should a platform call hang all the same.
inline constexpr unsigned long self_test_time_limit_ms = 55000;
