#pragma once
// Start-up, the message loop and the ordered shutdown of the process.
#include <windows.h>

// Runs the whole program on the user-interface thread; returns the process exit code.
int app_run(HINSTANCE instance);

// Handles one retrieved message: the pre-flight dialog's Enter key and keyboard navigation of the
// modeless dialogs, then translation and dispatch.
void process_message(MSG& msg);

// Creates the two wake events and starts the audio and video tick threads; false (with everything
// created so far closed) when any of them is missing.
bool start_background_threads();

// The shutdown that runs when the main window receives WM_DESTROY.
void app_shutdown();

// Modeless dialogs that get keyboard navigation from the message loop (null while closed).
extern HWND preflight_dialog_window; // written by the pre-flight dialog on the user-interface thread
extern HWND saved_dialog_window;     // written by the recording-saved dialog on the user-interface thread
