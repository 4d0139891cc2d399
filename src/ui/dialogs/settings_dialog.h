#pragma once
// The modal settings dialog: filled from a settings record when it opens, written back into that
// record (and validated) only when closed with OK. Saving the file and registering the shortcuts
// again are the caller's work after OK.
#include <windows.h>

#include <cstdint>

#include "core/settings.h"
#include "ui/dialogs/dialog_plumbing.h"

// Shows the dialog for `s` (no owner window); returns 1 only when it was closed with its OK button
// (never when a WM_QUIT ended its modal loop), else 0. When the
// dialog is already open it is brought to the front and 0 is returned. User-interface thread only.
int open_settings_dialog(Settings& s);

// The dialog's procedure; the creation parameter is the Settings record.
INT_PTR CALLBACK settings_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) noexcept;

// The settings template in a new block (empty when it cannot be built).
TemplateBlock make_settings_dialog_template();

// The open settings dialog, or null.
HWND settings_dialog_window();

// The Windows version the enable rules look at: read once with RtlGetVersion when the dialog first
// opens, unless set here first (tests set 18362, 19041 or 22000).
void set_settings_dialog_windows_version(uint32_t major, uint32_t build);
