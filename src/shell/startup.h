#pragma once
// Start-up and the message loop of the process.
#include <windows.h>

// Runs the whole program on the user-interface thread; returns the process exit code.
int app_run(HINSTANCE instance);

// Normal mode only: claims the one instance of this session (a named mutex, "Local\\..."). False when
// another instance holds it (or an instance without it runs): its window, once it appears within a
// short bounded wait, has then been sent WM_REC_ACTIVATE, and this start must end with code 0.
// Command-line runs never call it, so they run beside a tray instance.
bool claim_single_instance();
