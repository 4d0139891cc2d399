#pragma once
// The notification-area icon (id 0 on main_window) as the rest of the program sees it: its state icon,
// status tooltip, sticky problem text and balloons, and opening a recording's folder. The recording
// sequences, capture and the windows tell the user through these; the shell's tray adds the icon and
// owns its menu. User-interface thread only.
#include <windows.h>
#include <shellapi.h>

#include "core/tray_rules.h"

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
