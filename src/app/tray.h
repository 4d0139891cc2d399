#pragma once
// The notification-area icon (id 0 on main_window): its state icon, status tooltip, problem text,
// balloons and menu. User-interface thread only.
#include <windows.h>
#include <shellapi.h>

#include "app/tray_rules.h"
#include "base/unique_handle.h"

// Every icon operation goes through this pointer (Shell_NotifyIconW), so that tests can watch what
// is sent to the shell.
using NotifyIconFunction = BOOL(WINAPI*)(DWORD message, NOTIFYICONDATAW* data);
extern NotifyIconFunction tray_notify_icon;

// The sticky problem text (at most 96 characters); the recording start clears it.
extern wchar_t tray_problem_text[tray_problem_capacity];
void tray_clear_problem();

// Icon 1 when idle, icon 2 while recording, the paused icon while paused.
HICON tray_state_icon();
// The status tooltip for the current state.
void tray_status_text(wchar_t* out, size_t capacity);

// NIM_ADD with the state icon and the status tooltip; skipped in command-line mode.
void tray_add(HWND window);
void tray_remove(HWND window);
void tray_set_icon(HICON icon);
void tray_set_tooltip(const wchar_t* text);
void tray_refresh_tooltip();
void tray_report_problem(const wchar_t* text);
// icon_flag: 1 information, 2 warning, 3 error; a null or empty title gives "Vorlith".
void tray_balloon(const wchar_t* text, const wchar_t* title, DWORD icon_flag);

// Opens the folder of `path` with the file selected; failures are silent.
void open_folder_and_select(const wchar_t* path);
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
void tray_open_settings();
void tray_open_donate();
// After the settings dialog closed with OK: save, then register the shortcuts again (warning on
// conflicts).
void tray_settings_accepted();

// WM_REC_TRAY, by the low word of lParam.
LRESULT tray_callback(LPARAM lparam);
