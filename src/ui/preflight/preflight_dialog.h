#pragma once
// The pre-flight check dialog.

// Opens the dialog (the tray menu's "Pre-flight check...").
void open_preflight_dialog();
// WM_REC_PREFLIGHT_START: the start the dialog asked for after it closed; test is 0 or 1.
void preflight_deferred_start(int test);
