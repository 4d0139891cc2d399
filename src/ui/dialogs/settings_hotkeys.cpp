/*
 * Connects the settings dialog to the global shortcuts. One table pairs each hotkey id with the
 * Settings member holding its code, and both the register and unregister loops walk that table, so
 * ids and codes stay matched. Codes carry the MOD_* flags in the top byte and the virtual key in
 * the low 24 bits, and both registration and display text split them that way.
 */
#include "ui/dialogs/settings_hotkeys.h"

#include "app/app.h"
#include "app/settings.h"
#include "app/text_format.h"

namespace {

struct Shortcut {
    int id;
    // This is a pointer to a member, so the same table can read each code out of the global
    // `settings`.
    uint32_t Settings::*code;
};
// Registration order: monitor, window, region, pause.
const Shortcut shortcuts[] = {{2, &Settings::ShortcutMonitor},
                              {1, &Settings::ShortcutWindow},
                              {3, &Settings::ShortcutRect},
                              {4, &Settings::ShortcutPause}};

} // namespace

void settings_dialog_unregister_hotkeys() {
    for (const Shortcut& s : shortcuts)
        UnregisterHotKey(main_window, s.id);
}

void settings_dialog_register_hotkeys() {
    for (const Shortcut& s : shortcuts) {
        const uint32_t code = settings.*s.code;
        // A code of 0 means no shortcut and is not registered. A failed RegisterHotKey goes
        // unnoticed here.
        if (code) RegisterHotKey(main_window, s.id, code >> 24, code & 0xFFFFFF);
    }
}

void settings_dialog_shortcut_text(uint32_t code, wchar_t* out, size_t capacity) {
    if (code == 0) {
        copy_text(out, capacity, L"[none]");
        return;
    }
    const uint32_t modifiers = code >> 24;
    const uint32_t key = code & 0xFFFFFF;
    struct KeyName {
        uint32_t key;
        const wchar_t* name;
    };
    static const KeyName key_names[] = {{0x13, L"Pause"},    {0x2C, L"PrtScr"}, {0x21, L"PageUp"},
                                        {0x22, L"PageDown"}, {0x23, L"End"},    {0x24, L"Home"},
                                        {0x25, L"Left"},     {0x26, L"Up"},     {0x27, L"Right"},
                                        {0x28, L"Down"},     {0x2D, L"Insert"}, {0x2E, L"Delete"}};
    // The name comes from the fixed table first, then from the keyboard layout's name for the
    // key's scan code, and last from hex. For example, an unnamed key 0x70 would show as "[0x70]".
    wchar_t name[32] = L"";
    for (const KeyName& k : key_names)
        if (k.key == key) copy_text(name, 32, k.name);
    if (!name[0] &&
        GetKeyNameTextW(static_cast<LONG>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC) << 16), name, 32) <= 0)
        name[0] = 0;
    if (!name[0]) format_text(name, 32, L"[0x%02x]", key);
    // Modifiers always print in the order Ctrl, Win, Alt, Shift. For example, 0x06000041 gives
    // "Ctrl + Shift + " followed by the key name.
    format_text(out, capacity, L"%ls%ls%ls%ls%ls", (modifiers & MOD_CONTROL) ? L"Ctrl + " : L"",
                (modifiers & MOD_WIN) ? L"Win + " : L"", (modifiers & MOD_ALT) ? L"Alt + " : L"",
                (modifiers & MOD_SHIFT) ? L"Shift + " : L"", name);
}
