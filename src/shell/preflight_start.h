#pragma once
// The start the pre-flight dialog asks for: it closes itself and posts WM_REC_PREFLIGHT_START to the
// main window, whose handler runs the start here, outside the dialog's message handling.
// User-interface thread only.

// WM_REC_PREFLIGHT_START with test = (wParam != 0): starts the dialog's target; a test gets the
// "-preflight-test" name. When nothing starts, a test's limits are restored and the dialog reopens
// with the failure.
void preflight_deferred_start(int test);

// Gives the dialog the free-space query, its text and the settings-accepted step (start-up).
void install_preflight_hooks();
