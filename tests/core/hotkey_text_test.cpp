// Shortcut display texts, the registration order and the conflict message.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "core/hotkey_text.h"

namespace {

// Narrows a terminated wide string by casting each character, enough for the ASCII names compared
// here.
std::string text(const wchar_t* w) {
    std::string s;
    for (; *w; ++w)
        s.push_back(static_cast<char>(*w));
    return s;
}

// A layout that knows letters and digits only.
bool letters_only(uint32_t vk, wchar_t* out, size_t capacity) {
    // Refuses any other key, or a buffer with no room for one character and its terminator, so
    // every other key must come from the built-in table or the hex fallback.
    if (!((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) || capacity < 2) return false;
    out[0] = static_cast<wchar_t>(vk);
    out[1] = L'\0';
    return true;
}

TEST(ShortcutText, ModifiersTableLayoutAndFallback) {
    struct Case {
        uint32_t code;
        const char* want;
    };
    // The top byte holds the modifiers (1 Alt, 2 Ctrl, 4 Shift, 8 Win) and the low 24 bits the
    // key; modifiers are written in the order Ctrl, Win, Alt, Shift, as 0x0F shows. Keys neither
    // in the table nor named by the layout print as lower-case hex with at least two digits, and
    // code 0 prints "[none]".
    const Case cases[] = {
        {0, "[none]"},
        {0x0200002C, "Ctrl + PrtScr"},
        {0x0A00002C, "Ctrl + Win + PrtScr"},
        {0x0600002C, "Ctrl + Shift + PrtScr"},
        {0x06000050, "Ctrl + Shift + P"},
        {0x0F000013, "Ctrl + Win + Alt + Shift + Pause"},
        {0x01000021, "Alt + PageUp"},
        {0x04000022, "Shift + PageDown"},
        {0x08000023, "Win + End"},
        {0x00000024, "Home"},
        {0x00000025, "Left"},
        {0x00000026, "Up"},
        {0x00000027, "Right"},
        {0x00000028, "Down"},
        {0x0000002D, "Insert"},
        {0x0000002E, "Delete"},
        {0x00000031, "1"},
        {0x020000E9, "Ctrl + [0xe9]"},
        {0x00000005, "[0x05]"},
        {0x02000ABC, "Ctrl + [0xabc]"},
        {0x00FFFFFF, "[0xffffff]"},
    };
    for (const Case& c : cases) {
        wchar_t out[shortcut_text_capacity];
        format_shortcut_text(c.code, letters_only, out, shortcut_text_capacity);
        EXPECT_EQ(text(out), c.want) << std::hex << c.code;
    }
}

TEST(ShortcutText, EmptyLayoutNameFallsBackAndShortBufferIsCut) {
    // A namer that claims success but writes an empty name is treated like one that fails, and a
    // null namer is allowed; both fall back to the hex form.
    const KeyNamer empty_name = [](uint32_t, wchar_t* out, size_t) {
        out[0] = L'\0';
        return true;
    };
    wchar_t out[shortcut_text_capacity];
    format_shortcut_text(0x02000050, empty_name, out, shortcut_text_capacity);
    EXPECT_EQ(text(out), "Ctrl + [0x50]");
    format_shortcut_text(0x02000050, nullptr, out, shortcut_text_capacity);
    EXPECT_EQ(text(out), "Ctrl + [0x50]");

    // Ten characters hold nine and the terminator, so the text stops partway through "Win".
    wchar_t small[10];
    format_shortcut_text(0x0F00002C, letters_only, small, 10);
    EXPECT_EQ(text(small), "Ctrl + Wi") << "cut and terminated";
}

// The slots are registered in this order, monitor first though its id is 2, and each slot's code
// is a member pointer into Settings, read here through `.*`.
TEST(HotkeySlots, RegistrationOrderIdsNamesAndSettings) {
    Settings s{};
    s.ShortcutMonitor = 11;
    s.ShortcutWindow = 22;
    s.ShortcutRect = 33;
    s.ShortcutPause = 44;
    struct Want {
        int id;
        const char* name;
        uint32_t code;
    };
    const Want want[hotkey_slot_count] = {{2, "Capture Monitor", 11},
                                          {1, "Capture Window", 22},
                                          {3, "Capture Region", 33},
                                          {4, "Pause / Resume", 44}};
    for (size_t i = 0; i < hotkey_slot_count; ++i) {
        EXPECT_EQ(hotkey_slots[i].id, want[i].id);
        EXPECT_EQ(text(hotkey_slots[i].name), want[i].name);
        EXPECT_EQ(s.*hotkey_slots[i].code, want[i].code);
    }
}

// An empty conflict list gives the general message; once names are appended they are joined by ",
// " and the message lists them. The 20-character list holds 19 characters and the terminator, so
// the second name is cut to "Ca".
TEST(HotkeyConflicts, ListAndMessage) {
    wchar_t list[hotkey_conflict_capacity] = {};
    wchar_t message[hotkey_message_capacity];
    format_hotkey_conflict_message(list, message, hotkey_message_capacity);
    EXPECT_EQ(text(message), "Cannot register Vorlith keyboard shortcuts.\nPlease adjust the settings.");

    append_hotkey_conflict(list, hotkey_conflict_capacity, L"Capture Window");
    format_hotkey_conflict_message(list, message, hotkey_message_capacity);
    EXPECT_EQ(text(message), "Cannot register Vorlith keyboard shortcuts.\nConflicting keys: Capture "
                             "Window\nPlease adjust these shortcuts in Settings.");

    append_hotkey_conflict(list, hotkey_conflict_capacity, L"Pause / Resume");
    EXPECT_EQ(text(list), "Capture Window, Pause / Resume");

    wchar_t tiny[20] = {};
    append_hotkey_conflict(tiny, 20, L"Capture Monitor");
    append_hotkey_conflict(tiny, 20, L"Capture Window");
    EXPECT_EQ(text(tiny), "Capture Monitor, Ca") << "cut at the list's capacity, terminated";
}

} // namespace
