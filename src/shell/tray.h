#pragma once
// The notification-area icon's menu and callbacks, and the paused icon. The icon's own operations
// (state, tooltip, balloons) are in core/notices.h. User-interface thread only.
#include <windows.h>
#include <shellapi.h>

#include "core/notices.h"
#include "core/tray_rules.h"
#include "base/unique_handle.h"

// What a click on a balloon calls with the last recording's path: open_folder_and_select, or a test's
// recorder. User-interface thread only.
using FolderOpener = void (*)(const wchar_t* path);
extern FolderOpener tray_folder_opener;

// A paused icon drawn from the recording icon: a pause sign in the middle. Null on any failure.
UniqueIcon make_paused_icon();

// The tray menu for the current state (the caller destroys it), the menu shown at the cursor, and
// one menu command carried out.
HMENU build_tray_menu(bool recording);
void show_tray_menu();
void tray_menu_command(UINT id);
// True while the settings dialog is open (tray_open_settings): no recording starts behind it (its OK
// would change the settings of a running recording). UI thread only.
extern bool settings_dialog_open;
// Opens the settings dialog on the user's own settings (never a pre-flight test's limits), unless it
// is open, a stop runs or the start-up recovery still reads the output folder (a balloon says so).
// After OK the settings are taken, saved and the shortcuts registered again. 1 after OK, else 0.
int tray_open_settings();
void tray_open_donate();
// After the settings dialog closed with OK: save the user's settings, then register the shortcuts
// again (warning on conflicts).
void tray_settings_accepted();

// WM_REC_TRAY, by the low word of lParam.
LRESULT tray_callback(LPARAM lparam);
