#pragma once
// The four global shortcuts: registration on main_window, the conflict warning and display texts.
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "core/hotkey_text.h"

// Names of the shortcuts that failed in the last registration round, separated by ", ".
extern wchar_t hotkey_conflict_list[hotkey_conflict_capacity];

// Registers monitor, window, region and pause (always all four, in that order); a code of 0 counts as
// registered. True when none failed.
bool register_hotkeys();
void unregister_hotkeys();
// The conflict warning through show_notice.
void report_hotkey_conflicts();
// The display text of a shortcut code (capacity: shortcut_text_capacity is enough).
void shortcut_to_text(uint32_t code, wchar_t* out, size_t capacity);
