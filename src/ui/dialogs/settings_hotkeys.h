#pragma once
// The settings dialog's calls into the global shortcuts: unregister them while a shortcut button
// captures a new combination, register the ones in `settings` again afterwards, and the display text
// of a shortcut code. Kept in this one place so that they can be pointed at the shell's shortcut
// functions (register_hotkeys, unregister_hotkeys, shortcut_to_text) when those are available.
#include <windows.h>

#include <cstddef>
#include <cstdint>

// UnregisterHotKey(main_window, id) for ids 2, 1, 3 and 4; results ignored.
void settings_dialog_unregister_hotkeys();
// Registers the four shortcuts of `settings` (not the ones being edited) with main_window; codes of 0
// are skipped. The result is not reported here.
void settings_dialog_register_hotkeys();
// "[none]" for 0, else "Ctrl + ", "Win + ", "Alt + ", "Shift + " and the key's name.
void settings_dialog_shortcut_text(uint32_t code, wchar_t* out, size_t capacity);
