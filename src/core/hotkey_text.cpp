/*
 * Turns shortcut codes into display text and builds the conflict list and the warning shown when
 * registration fails. The slot table ties each shortcut's id and name to its Settings field. The
 * formatters write into caller buffers of a fixed capacity.
 */
#include "core/hotkey_text.h"

#include <cwchar>

#include "core/text_format.h"

// The ids equal the capture-type numbers parse_mode uses (monitor 2, window 1, region 3); pause
// takes 4.
const HotkeySlot hotkey_slots[hotkey_slot_count] = {
    {2, L"Capture Monitor", &Settings::ShortcutMonitor},
    {1, L"Capture Window", &Settings::ShortcutWindow},
    {3, L"Capture Region", &Settings::ShortcutRect},
    {4, L"Pause / Resume", &Settings::ShortcutPause},
};

namespace {

const wchar_t* fixed_key_name(uint32_t vk) {
    switch (vk) {
    case 0x13: return L"Pause";
    case 0x2C: return L"PrtScr";
    case 0x21: return L"PageUp";
    case 0x22: return L"PageDown";
    case 0x23: return L"End";
    case 0x24: return L"Home";
    case 0x25: return L"Left";
    case 0x26: return L"Up";
    case 0x27: return L"Right";
    case 0x28: return L"Down";
    case 0x2D: return L"Insert";
    case 0x2E: return L"Delete";
    default: return nullptr;
    }
}

// Appends at the current end of out; when the buffer is already full to its last character, the
// text is dropped.
void append(wchar_t* out, size_t capacity, const wchar_t* text) {
    const size_t used = wcsnlen(out, capacity);
    if (used + 1 < capacity) copy_text(out + used, capacity - used, text);
}

} // namespace

// Example: code (2 << 24) | 0x2E gives modifier 2 (control) and key 0x2E from the fixed table, so
// the text is "Ctrl + Delete".
void format_shortcut_text(uint32_t code, KeyNamer namer, wchar_t* out, size_t capacity) {
    if (capacity == 0) return;
    if (code == 0) {
        copy_text(out, capacity, L"[none]");
        return;
    }
    out[0] = L'\0';
    const uint32_t mods = shortcut_modifiers(code);
    if (mods & hotkey_mod_control) append(out, capacity, L"Ctrl + ");
    if (mods & hotkey_mod_win) append(out, capacity, L"Win + ");
    if (mods & hotkey_mod_alt) append(out, capacity, L"Alt + ");
    if (mods & hotkey_mod_shift) append(out, capacity, L"Shift + ");
    const uint32_t vk = shortcut_key(code);
    // Fixed names take precedence over the layout, so these keys read the same under every
    // keyboard layout.
    if (const wchar_t* name = fixed_key_name(vk)) {
        append(out, capacity, name);
        return;
    }
    wchar_t name[key_name_capacity] = {};
    // A missing namer, a false return or an empty name all fall back to the hexadecimal code, such
    // as "[0xff]".
    if (!namer || !namer(vk, name, key_name_capacity) || name[0] == L'\0')
        format_text(name, key_name_capacity, L"[0x%02x]", static_cast<unsigned>(vk));
    append(out, capacity, name);
}

void append_hotkey_conflict(wchar_t* list, size_t capacity, const wchar_t* name) {
    if (list[0] != L'\0') append(list, capacity, L", ");
    append(list, capacity, name);
}

void format_hotkey_conflict_message(const wchar_t* list, wchar_t* out, size_t capacity) {
    // A null or empty list gives the general message without naming any keys.
    if (list && list[0] != L'\0') {
        format_text(
            out, capacity,
            L"Cannot register Vorlith keyboard shortcuts.\nConflicting keys: %ls\nPlease adjust these "
            L"shortcuts in Settings.",
            list);
        return;
    }
    copy_text(out, capacity, L"Cannot register Vorlith keyboard shortcuts.\nPlease adjust the settings.");
}
