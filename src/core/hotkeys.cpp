/*
 * Registers the four shortcut slots from the current settings on main_window and collects the
 * names of the ones that fail into a global list. That list is then turned into a warning. Display
 * texts use the keyboard layout's key names.
 */
#include "core/hotkeys.h"

#include "core/app.h"
#include "core/settings.h"
#include "core/trace.h"

wchar_t hotkey_conflict_list[hotkey_conflict_capacity] = {};

namespace {

bool layout_key_name(uint32_t vk, wchar_t* out, size_t capacity) {
    const LONG scan = static_cast<LONG>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    // GetKeyNameTextW expects the scan code in bits 16-23 of its lParam, hence the shift.
    return GetKeyNameTextW(scan << 16, out, static_cast<int>(capacity)) > 0;
}

} // namespace

bool register_hotkeys() {
    // The list is cleared first, so it holds only the failures of this round.
    hotkey_conflict_list[0] = L'\0';
    bool all = true;
    for (const HotkeySlot& slot : hotkey_slots) {
        const uint32_t code = settings.*slot.code;
        if (code == 0) continue;
        if (!RegisterHotKey(main_window, slot.id, shortcut_modifiers(code), shortcut_key(code))) {
            append_hotkey_conflict(hotkey_conflict_list, hotkey_conflict_capacity, slot.name);
            all = false;
        }
    }
    return all;
}

void unregister_hotkeys() {
    for (const HotkeySlot& slot : hotkey_slots)
        (void)UnregisterHotKey(main_window, slot.id); // a shortcut that was not registered fails; harmless
}

void report_hotkey_conflicts() {
    wchar_t text[hotkey_message_capacity];
    format_hotkey_conflict_message(hotkey_conflict_list, text, hotkey_message_capacity);
    show_notice(text, app_caption, MB_ICONWARNING);
}

void shortcut_to_text(uint32_t code, wchar_t* out, size_t capacity) {
    format_shortcut_text(code, layout_key_name, out, capacity);
}
