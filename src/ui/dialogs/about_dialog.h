#pragma once
// The About dialog: product name, version, credits, licence paragraph and two web links.
#include <windows.h>

INT_PTR CALLBACK about_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) noexcept;

// Builds the About template in a zeroed 4096-byte heap block and shows it modally, owned by `owner`
// (the settings dialog). A template that does not fit, or a dialog that cannot be created, is
// reported in a message box owned by `owner`; the block is freed in every case.
void show_about_dialog(HWND owner);
