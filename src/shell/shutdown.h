#pragma once
// The ordered shutdown of the process. User-interface thread only.

// Runs when the main window receives WM_DESTROY: closes the pre-flight dialog and the countdown, stops
// a running recording through the full stop sequence, joins the background threads (unless a stuck
// encoder was abandoned), removes the tray icon and posts WM_QUIT.
void app_shutdown();
