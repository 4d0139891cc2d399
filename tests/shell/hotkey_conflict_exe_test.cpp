// A normal-mode vorlith.exe whose shortcuts are partly held by another process (this test): the
// conflict warning names each failed shortcut, and the program keeps running.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/win_test_support.h"

using namespace test_support;

namespace {

constexpr DWORD timeout_ms = 20000;

struct Held {
    UINT modifiers;
    UINT key;
};

// Starts a normal instance while this process holds `held`; returns the texts of the warning box
// (empty when none appeared within a few seconds), then closes the instance and checks its exit code.
std::wstring warning_with_keys_held(const std::vector<Held>& held) {
    const HWND holder =
        CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    int id = 1;
    for (const Held& h : held)
        EXPECT_TRUE(RegisterHotKey(holder, id++, h.modifiers, h.key));

    TempDir dir;
    RunningProcess process(copy_vorlith_to(dir.path()), L"");
    EXPECT_TRUE(process.started());
    const HWND window = wait_for_window(process.id(), L"vorlith_window_class", timeout_ms);
    EXPECT_NE(window, nullptr);
    std::wstring texts;
    const HWND box = wait_for_window(process.id(), L"#32770", held.empty() ? 3000 : timeout_ms);
    if (box) {
        wchar_t caption[64] = {};
        for (int i = 0; i < 100 && GetWindowTextW(box, caption, 64) == 0; ++i)
            Sleep(50);
        EXPECT_STREQ(caption, L"Vorlith");
        Sleep(200);
        texts = child_texts(box);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
    Sleep(200);
    DWORD code = 0xDEAD;
    EXPECT_FALSE(process.wait(0, code)) << "the program keeps running without the failed shortcuts";
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(process.wait(timeout_ms, code));
    EXPECT_EQ(code, 0u);
    for (int i = 1; i < id; ++i)
        UnregisterHotKey(holder, i);
    DestroyWindow(holder);
    return texts;
}

TEST(HotkeyConflictExe, OneShortcutHeldElsewhere) {
    const std::wstring texts = warning_with_keys_held({{MOD_CONTROL, VK_SNAPSHOT}});
    EXPECT_NE(texts.find(L"Cannot register Vorlith keyboard shortcuts.\nConflicting keys: Capture Monitor\n"
                         L"Please adjust these shortcuts in Settings."),
              std::wstring::npos)
        << narrow(texts);
}

TEST(HotkeyConflictExe, SeveralShortcutsHeldElsewhere) {
    const std::wstring texts = warning_with_keys_held({{MOD_CONTROL | MOD_SHIFT, 'P'},
                                                       {MOD_CONTROL | MOD_WIN, VK_SNAPSHOT},
                                                       {MOD_CONTROL | MOD_SHIFT, VK_SNAPSHOT}});
    EXPECT_NE(texts.find(L"Conflicting keys: Capture Window, Capture Region, Pause / Resume\n"),
              std::wstring::npos)
        << narrow(texts);
}

TEST(HotkeyConflictExe, NoWarningWhenAllAreFree) {
    EXPECT_EQ(warning_with_keys_held({}), L"");
}

} // namespace
