#pragma once
// Shortcut codes, the four shortcuts' table, their display text and the conflict message.
// Portable: no Windows header (the key names of the keyboard layout come through `KeyNamer`).
#include <cstddef>
#include <cstdint>

#include "core/settings.h"

// A shortcut code: modifier flags of RegisterHotKey in bits 24-31, the virtual-key code in bits 0-23;
// 0 means no shortcut.
inline constexpr uint32_t hotkey_mod_alt = 1;
inline constexpr uint32_t hotkey_mod_control = 2;
inline constexpr uint32_t hotkey_mod_shift = 4;
inline constexpr uint32_t hotkey_mod_win = 8;

inline constexpr uint32_t shortcut_modifiers(uint32_t code) {
    return code >> 24;
}
inline constexpr uint32_t shortcut_key(uint32_t code) {
    return code & 0xFFFFFF;
}

inline constexpr size_t shortcut_text_capacity = 64;
inline constexpr size_t key_name_capacity = 32;
inline constexpr size_t hotkey_conflict_capacity = 256;
inline constexpr size_t hotkey_message_capacity = 512;

// The four shortcuts in registration order: monitor (id 2), window (1), region (3), pause (4).
struct HotkeySlot {
    int id;
    const wchar_t* name; // used in the conflict message
    uint32_t Settings::*code;
};
inline constexpr size_t hotkey_slot_count = 4;
extern const HotkeySlot hotkey_slots[hotkey_slot_count];

// Names a virtual key from the keyboard layout; false when the layout has no name for it.
using KeyNamer = bool (*)(uint32_t virtual_key, wchar_t* out, size_t capacity);

// "[none]" for 0; otherwise "Ctrl + ", "Win + ", "Alt + ", "Shift + " (in that order) and the key's
// name: the fixed table, else the layout's name, else "[0x%02x]" with the virtual-key code.
void format_shortcut_text(uint32_t code, KeyNamer namer, wchar_t* out, size_t capacity);

// Appends ", " (unless the list is empty) and the name to the conflict list.
void append_hotkey_conflict(wchar_t* list, size_t capacity, const wchar_t* name);

// The warning shown when shortcuts could not be registered.
void format_hotkey_conflict_message(const wchar_t* list, wchar_t* out, size_t capacity);
