// The global shortcuts under Wine: registration order, conflicts with a key another window already
// holds, unregistration and the key names of the keyboard layout.
#include <gtest/gtest.h>

#include <string>

#include "core/app.h"
#include "core/hotkeys.h"
#include "core/settings.h"
#include "core/settings_store.h"
#include "shell/tray.h"
#include "support/win_test_support.h"

#include <thread>

using namespace test_support;

namespace {

// A hidden popup window with no size, enough to own hotkeys for the probe and the holders.
HWND plain_window() {
    return CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

// True when another window can take the shortcut, i.e. nobody holds it.
bool shortcut_is_free(uint32_t code) {
    const HWND probe = plain_window();
    // Splits the code as the program stores it, modifiers in the top byte and the key in the low
    // 24 bits; id 99 keeps the probe apart from the holder ids. Registration succeeds only when no
    // window holds the same combination, and a successful probe is released at once so it does not
    // itself hold the key.
    const bool free = RegisterHotKey(probe, 99, code >> 24, code & 0xFFFFFF) != 0;
    if (free) UnregisterHotKey(probe, 99);
    DestroyWindow(probe);
    return free;
}

// Each test starts from the default settings and a fresh main window, and TearDown unregisters
// everything so no test inherits shortcuts held by the one before.
class HotkeyRegistration : public ::testing::Test {
  protected:
    void SetUp() override {
        settings_set_defaults(settings);
        main_window = plain_window();
        ASSERT_NE(main_window, nullptr);
    }
    void TearDown() override {
        unregister_hotkeys();
        DestroyWindow(main_window);
        main_window = nullptr;
    }
};

TEST_F(HotkeyRegistration, DefaultsRegisterAndUnregister) {
    EXPECT_EQ(settings.ShortcutMonitor, 0x0200002Cu);
    ASSERT_TRUE(register_hotkeys());
    EXPECT_STREQ(hotkey_conflict_list, L"");
    for (uint32_t code :
         {settings.ShortcutMonitor, settings.ShortcutWindow, settings.ShortcutRect, settings.ShortcutPause})
        EXPECT_FALSE(shortcut_is_free(code)) << std::hex << code << " is held by the main window";
    unregister_hotkeys();
    for (uint32_t code :
         {settings.ShortcutMonitor, settings.ShortcutWindow, settings.ShortcutRect, settings.ShortcutPause})
        EXPECT_TRUE(shortcut_is_free(code)) << std::hex << code << " is free again";
}

TEST_F(HotkeyRegistration, AllZeroRegistersNothingAndSucceeds) {
    settings.ShortcutMonitor = settings.ShortcutWindow = settings.ShortcutRect = settings.ShortcutPause = 0;
    EXPECT_TRUE(register_hotkeys());
    EXPECT_STREQ(hotkey_conflict_list, L"");
    EXPECT_TRUE(shortcut_is_free(0x0200002C));
}

TEST_F(HotkeyRegistration, KeysHeldElsewhereAreNamedInOrder) {
    // Another window holds the window and pause shortcuts first.
    const HWND holder = plain_window();
    ASSERT_TRUE(RegisterHotKey(holder, 1, MOD_CONTROL | MOD_WIN, VK_SNAPSHOT));
    ASSERT_TRUE(RegisterHotKey(holder, 2, MOD_CONTROL | MOD_SHIFT, 'P'));
    // Registration reports failure but keeps going: the conflicting slots are listed in slot order
    // and the other two are still held.
    EXPECT_FALSE(register_hotkeys());
    EXPECT_STREQ(hotkey_conflict_list, L"Capture Window, Pause / Resume");
    EXPECT_FALSE(shortcut_is_free(settings.ShortcutMonitor)) << "the others still registered";
    EXPECT_FALSE(shortcut_is_free(settings.ShortcutRect));

    // A new round starts with an empty list.
    UnregisterHotKey(holder, 1);
    UnregisterHotKey(holder, 2);
    // The main window's remaining keys are released first, so the next call registers all four
    // from scratch.
    unregister_hotkeys();
    EXPECT_TRUE(register_hotkeys());
    EXPECT_STREQ(hotkey_conflict_list, L"");
    DestroyWindow(holder);
}

// With two slots on one code, the monitor slot registers first, so only the region slot, which
// comes later, fails and is named.
TEST_F(HotkeyRegistration, SameCodeTwiceNamesTheLaterOne) {
    settings.ShortcutRect = settings.ShortcutMonitor;
    EXPECT_FALSE(register_hotkeys());
    EXPECT_STREQ(hotkey_conflict_list, L"Capture Region");
}

TEST_F(HotkeyRegistration, KeyWithoutModifiers) {
    settings.ShortcutMonitor = 0x0000007B; // F12 alone
    EXPECT_TRUE(register_hotkeys());
    EXPECT_FALSE(shortcut_is_free(0x0000007B));
}

// Accepting the settings from the tray saves them and registers the shortcuts again; a conflict in the
// new set is reported in a warning box.
TEST_F(HotkeyRegistration, AcceptedSettingsAreSavedAndShortcutsRegisteredAgain) {
    // The ini path is pointed at a temporary folder so saving does not touch the real settings
    // file, and it is put back at the end.
    TempDir dir;
    const std::wstring saved_ini = ini_path;
    ini_path = dir.file(L"vorlith.ini");
    cli_mode = false;
    ASSERT_TRUE(register_hotkeys());

    settings.ShortcutMonitor = 0x0300007A; // Ctrl + Alt + F11
    tray_settings_accepted();
    EXPECT_TRUE(shortcut_is_free(0x0200002C)) << "the old monitor shortcut was released";
    EXPECT_FALSE(shortcut_is_free(0x0300007A)) << "the new one is held";
    wchar_t value[32] = {};
    GetPrivateProfileStringW(L"vorlith", L"ShortcutMonitor", L"", value, 32, ini_path.c_str());
    // The value is saved as a decimal number: 0x0300007A is 50331648 + 122 = 50331770.
    EXPECT_STREQ(value, L"50331770");

    const HWND holder = plain_window();
    ASSERT_TRUE(RegisterHotKey(holder, 1, MOD_CONTROL | MOD_ALT, 'Q'));
    settings.ShortcutRect = 0x03000051; // Ctrl + Alt + Q, held by `holder`
    std::wstring box_text;
    // tray_settings_accepted shows the warning as a modal box and does not return until it is
    // closed, so a second thread waits up to 10 s for a dialog of class #32770 in this process,
    // reads its texts and presses OK. If no box appears, the text stays empty and the check below
    // fails.
    std::thread closer([&] {
        const HWND box = wait_for_window(GetCurrentProcessId(), L"#32770", 10000);
        if (!box) return;
        Sleep(200);
        box_text = child_texts(box);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    tray_settings_accepted();
    closer.join();
    EXPECT_NE(box_text.find(L"Conflicting keys: Capture Region\n"), std::wstring::npos) << narrow(box_text);
    UnregisterHotKey(holder, 1);
    DestroyWindow(holder);
    ini_path = saved_ini;
}

// Uses the real layout namer: letters come from the layout, named keys from the table, and a key
// nobody names falls back to hex.
TEST(ShortcutToText, NamesFromTheTableAndTheLayout) {
    struct Case {
        uint32_t code;
        const char* want;
    };
    const Case cases[] = {
        {0, "[none]"},
        {0x0200002C, "Ctrl + PrtScr"},
        {0x0A00002C, "Ctrl + Win + PrtScr"},
        {0x0600002C, "Ctrl + Shift + PrtScr"},
        {0x06000050, "Ctrl + Shift + P"},
        {0x01000024, "Alt + Home"},
        {0x00000FFF, "[0xfff]"},
    };
    for (const Case& c : cases) {
        wchar_t out[shortcut_text_capacity];
        shortcut_to_text(c.code, out, shortcut_text_capacity);
        EXPECT_EQ(narrow(out), c.want) << std::hex << c.code;
    }
}

} // namespace
