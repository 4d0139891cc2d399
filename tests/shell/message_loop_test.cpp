// The message loop's handling of Enter in the pre-flight dialog, against real windows (under Wine).
#include <gtest/gtest.h>

#include "core/modeless_dialogs.h"

namespace {

// Counts WM_COMMAND messages with id 2117 that reach either test dialog; press() reads the
// difference, and SetUp zeroes it for each test.
int start_commands = 0;

// Accepts WM_INITDIALOG and consumes only command 2117; every other message returns FALSE, so the
// default dialog handling still runs.
INT_PTR CALLBACK counting_dialog_proc(HWND, UINT message, WPARAM wparam, LPARAM) {
    if (message == WM_INITDIALOG) return TRUE;
    if (message == WM_COMMAND && LOWORD(wparam) == 2117) {
        ++start_commands;
        return TRUE;
    }
    return FALSE;
}

// A visible dialog with an edit field and a drop-down list, standing in for the pre-flight dialog.
class PreflightEnter : public ::testing::Test {
  protected:
    void SetUp() override {
        // The words are zero-filled and aligned for DLGTEMPLATE, so the item count is zero and the
        // menu, class and title are empty, and both dialogs start without controls. Only the style
        // and size are written, always with the same values.
        alignas(4) static WORD template_words[32] = {};
        auto* t = reinterpret_cast<DLGTEMPLATE*>(template_words);
        t->style = WS_POPUP | WS_VISIBLE | WS_CAPTION;
        t->cx = 200;
        t->cy = 100;
        dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), t, nullptr, counting_dialog_proc, 0);
        // Built from the same template but never given children, so focus can stay on the dialog
        // window itself.
        empty_dialog =
            CreateDialogIndirectParamW(GetModuleHandleW(nullptr), t, nullptr, counting_dialog_proc, 0);
        ASSERT_NE(dialog, nullptr);
        ASSERT_NE(empty_dialog, nullptr);
        edit = CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 100, 20, dialog,
                               nullptr, nullptr, nullptr);
        combo = CreateWindowExW(0, L"ComboBox", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST,
                                10, 40, 100, 120, dialog, nullptr, nullptr, nullptr);
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"one"));
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"two"));
        outside =
            CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        // The dialog must be foreground and active, or the later SetFocus calls may not move the
        // focus there.
        SetForegroundWindow(dialog);
        SetActiveWindow(dialog);
        preflight_dialog_window = dialog;
        start_commands = 0;
    }
    void TearDown() override {
        // Cleared before the windows are destroyed, so the global never names a dead window.
        preflight_dialog_window = nullptr;
        DestroyWindow(outside);
        DestroyWindow(dialog);
        DestroyWindow(empty_dialog);
    }
    // Feeds one WM_KEYDOWN through the loop's handling; returns how many start commands it caused.
    int press(HWND target, WPARAM key) {
        // Only the window, message and key are set; the time and cursor point stay zero.
        MSG msg{target, WM_KEYDOWN, key, 0, 0, {}};
        const int before = start_commands;
        process_message(msg);
        return start_commands - before;
    }
    HWND dialog = nullptr, empty_dialog = nullptr, edit = nullptr, combo = nullptr, outside = nullptr;
};

TEST_F(PreflightEnter, StartsFromAControlButNotFromAnOpenListOrElsewhere) {
    SetFocus(edit);
    EXPECT_EQ(press(edit, VK_RETURN), 1) << "Enter in an edit field starts";
    EXPECT_EQ(press(edit, VK_SPACE), 0) << "other keys do not";

    SetFocus(combo);
    EXPECT_EQ(press(combo, VK_RETURN), 1) << "Enter on a closed drop-down list starts";
    SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    // Checks that the list really opened; otherwise the next expectation would only repeat the
    // closed-list case.
    ASSERT_NE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0), 0);
    EXPECT_EQ(press(combo, VK_RETURN), 0) << "Enter in an open list only closes the list";
    // Closes the list so the later steps start from a closed drop-down.
    SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);

    // A dialog passes its own focus on to its first control, so use one without controls.
    preflight_dialog_window = empty_dialog;
    SetFocus(empty_dialog);
    // A dialog can move its focus to a child, so this confirms the dialog itself has it.
    ASSERT_EQ(GetFocus(), empty_dialog);
    EXPECT_EQ(press(empty_dialog, VK_RETURN), 0) << "not while the dialog itself has the focus";
    preflight_dialog_window = dialog;

    SetFocus(edit);
    // The popup has no parent, so it lies outside the dialog even while the edit field keeps the
    // focus.
    EXPECT_EQ(press(outside, VK_RETURN), 0) << "not for a window outside the dialog";

    preflight_dialog_window = nullptr;
    // The focus and target are the same as on the first Enter; only the cleared dialog handle
    // differs.
    EXPECT_EQ(press(edit, VK_RETURN), 0) << "nothing while there is no pre-flight dialog";
}

} // namespace
