#pragma once
// Start-up and the message loop of the process.
#include <windows.h>

// Runs the whole program on the user-interface thread; returns the process exit code.
int app_run(HINSTANCE instance);
