#pragma once
// The self-test's watchdog: should the run not end in time, it says where it stopped on the standard
// error ("self-test: stopped after N s in GROUP"), has the temporary recording removed
// (self_test_discard_recording) and ends the process with TerminateProcess and exit code 2. Not
// ExitProcess: that runs every DLL's detach code, which can wait for the locks the hung thread holds.
#include <windows.h>

struct SelfTestWatchdog {
    HANDLE done = nullptr;   // set by self_test_watchdog_stop
    HANDLE thread = nullptr; // the watchdog's thread
    DWORD limit_ms = 0;
};

// Starts the watchdog's thread. False (traced) when the event or the thread cannot be made; the run
// then goes on without a watchdog.
bool self_test_watchdog_start(SelfTestWatchdog& watchdog, DWORD limit_ms);

// The run ended: the thread returns at once and is waited for; the handles are closed. Safe after a
// failed start.
void self_test_watchdog_stop(SelfTestWatchdog& watchdog);

// The process's exit code when the watchdog ends it.
inline constexpr UINT self_test_watchdog_exit_code = 2;
