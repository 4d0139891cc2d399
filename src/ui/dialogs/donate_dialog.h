#pragma once
// The Donate dialog: five coins with their receiving addresses; Copy (or a double-click) puts the
// selected address alone on the clipboard. Addresses come from the build (see README.md); a coin
// without one is listed as "(not configured)" and Copy then says so instead of copying.
#include <windows.h>

INT_PTR CALLBACK donate_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) noexcept;

// Builds the template in a zeroed 4096-byte block and shows it modally, owned by `owner` (the
// settings dialog, or the main window from the tray menu).
void show_donate_dialog(HWND owner);
