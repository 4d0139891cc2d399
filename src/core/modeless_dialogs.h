#pragma once
// The modeless dialogs the message loop gives keyboard navigation to. User-interface thread only.
#include <windows.h>

// Null while closed. Written by the pre-flight and recording-saved dialogs and the diagnostic
// report's result window.
extern HWND preflight_dialog_window;
extern HWND saved_dialog_window;
extern HWND report_dialog_window;

// Destroys the pre-flight dialog when it exists and forgets its handle.
void close_preflight_dialog();

// Handles one retrieved message: the pre-flight dialog's Enter key and keyboard navigation of the
// modeless dialogs, then translation and dispatch.
void process_message(MSG& msg);
