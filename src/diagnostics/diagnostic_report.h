#pragma once
// The diagnostic-report folder.

// The tray menu's "Create diagnostic report..." (not while recording, not in command-line mode).
void create_diagnostic_report();
