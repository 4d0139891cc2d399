#pragma once
// The modeless dialogs the message loop gives keyboard navigation to. User-interface thread only.
#include <windows.h>

#include "ui/preflight/preflight_dialog.h" // preflight_dialog_window, close_preflight_dialog

// Null while closed. Written by the recording-saved dialog.
extern HWND saved_dialog_window;

// Handles one retrieved message: the pre-flight dialog's Enter key and keyboard navigation of the
// modeless dialogs, then translation and dispatch.
void process_message(MSG& msg);
