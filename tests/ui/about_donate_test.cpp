// The About and Donate dialogs under Wine, the clipboard copy and the microphone list.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>

#include <string>
#include <thread>
#include <vector>

#include "audio/microphones.h"
#include "ui/dialog_test_support.h"
#include "base/utf8.h"
#include "base/web_address.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/clipboard.h"
#include "ui/dialogs/dialog_layouts.h"
#include "ui/dialogs/dialog_plumbing.h"
#include "ui/dialogs/donate_dialog.h"
#include "ui/dialogs/product_info.h"

namespace {

// Converts a UTF-8 constant into a wide string through a 1024-unit stack buffer, so the link
// constants can be compared with the wide addresses the recording opener collected.
std::wstring widen(const char* text) {
    wchar_t out[1024];
    utf8_to_wide(text, out, 1024);
    return out;
}

// Every address handed to web_address_opener while record_opened_address is installed, in call
// order; it is shared between tests, so each test clears it first.
std::vector<std::wstring> opened_addresses;
// An opener that only records the address; the window argument is ignored.
void record_opened_address(HWND, const wchar_t* address) {
    opened_addresses.push_back(address);
}

// The step is queued before show_about_dialog, which blocks in its modal loop until the step
// clicks OK; everything the step measures is stored in outer variables and checked only after the
// dialog is gone.
TEST(AboutDialog, LinksAreUnderlinedOpenTheirAddressAndKeepTheDialogOpen) {
    opened_addresses.clear();
    // The opener is a global, so it is saved here and put back right after the dialog returns,
    // before any other test could see the recorder.
    const WebAddressOpener saved = web_address_opener;
    web_address_opener = record_opened_address;
    HFONT link_font = nullptr;
    bool still_open = false;
    LOGFONTW link{}, body{};
    INT_PTR brush = 0;
    // The step runs from a timer inside the dialog's modal loop, so the dialog and its controls
    // exist only while it runs.
    dialog_test::run_with_dialog(L"About Vorlith", [&](HWND about) {
        // The first link's font handle is kept so the test can check, after closing, that the
        // dialog deleted it.
        link_font =
            reinterpret_cast<HFONT>(SendDlgItemMessageW(about, about_link_first_id, WM_GETFONT, 0, 0));
        GetObjectW(link_font, sizeof link, &link);
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(about, WM_GETFONT, 0, 0)), sizeof body, &body);
        // Both links return the same handle, so one link font object serves the two controls.
        EXPECT_EQ(reinterpret_cast<HFONT>(SendDlgItemMessageW(about, about_link_second_id, WM_GETFONT, 0, 0)),
                  link_font);
        // Sending WM_CTLCOLORSTATIC by hand for the first link lets the test read the text colour
        // the handler sets on this DC and the brush it returns for the background.
        const HDC dc = GetDC(about);
        brush = SendMessageW(about, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                             reinterpret_cast<LPARAM>(GetDlgItem(about, about_link_first_id)));
        EXPECT_EQ(GetTextColor(dc), static_cast<COLORREF>(0xCC6600));
        ReleaseDC(about, dc);
        // Clicks arrive as STN_CLICKED notifications carrying the control's handle; each should
        // reach the opener once, first link before second.
        SendMessageW(about, WM_COMMAND, MAKEWPARAM(about_link_first_id, STN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(about, about_link_first_id)));
        SendMessageW(about, WM_COMMAND, MAKEWPARAM(about_link_second_id, STN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(about, about_link_second_id)));
        // Read after both clicks, so a handler that ended the dialog on a click would show up here
        // as false.
        still_open = IsWindow(about) && IsWindowVisible(about);
        dialog_test::save_screenshot(about, L"about-dialog");
        dialog_test::expect_dialog_layout(about);
        // IDOK ends the modal loop so show_about_dialog returns.
        SendMessageW(about, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    show_about_dialog(nullptr);
    web_address_opener = saved;

    EXPECT_TRUE(still_open) << "a link click leaves the dialog open";
    EXPECT_TRUE(link.lfUnderline);
    EXPECT_EQ(link.lfWeight, FW_NORMAL);
    EXPECT_STREQ(link.lfFaceName, body.lfFaceName) << "made from the dialog's own font";
    EXPECT_EQ(brush, reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE)));
    EXPECT_EQ(opened_addresses,
              (std::vector<std::wstring>{widen(about_first_link), widen(about_second_link)}));
    // GetObjectType returns 0 for a handle that no longer names a GDI object.
    EXPECT_EQ(GetObjectType(link_font), 0u) << "the link font is deleted when the dialog closes";
}

// open_web_address decides before calling the opener: the two https forms, differing only in case,
// get through, while http, file and empty addresses never reach it.
TEST(AboutDialog, OnlyHttpsAddressesAreOpened) {
    opened_addresses.clear();
    const WebAddressOpener saved = web_address_opener;
    web_address_opener = record_opened_address;
    open_web_address(nullptr, "https://example.invalid/a");
    open_web_address(nullptr, "HTTPS://example.invalid/b");
    open_web_address(nullptr, "http://example.invalid/c");
    open_web_address(nullptr, "file:///C:/Windows/notepad.exe");
    open_web_address(nullptr, "");
    web_address_opener = saved;
    EXPECT_EQ(opened_addresses,
              (std::vector<std::wstring>{L"https://example.invalid/a", L"HTTPS://example.invalid/b"}));
}

// Tests overwrite the global donation_coins table; SetUp copies every entry and TearDown writes
// them back, so later tests see the build's own addresses.
class DonateDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        for (size_t i = 0; i < donation_coin_count; ++i)
            saved[i] = donation_coins[i];
    }
    void TearDown() override {
        for (size_t i = 0; i < donation_coin_count; ++i)
            donation_coins[i] = saved[i];
    }
    DonationCoin saved[donation_coin_count]{};
};

// BTC's address is cleared and ETH and SOL are given test addresses; the clipboard is primed with
// "before" so every later read shows whether a copy happened.
TEST_F(DonateDialog, CopyPutsOnlyTheSelectedAddressOnTheClipboard) {
    donation_coins[0].address = L"";
    donation_coins[1].address = L"0xTESTADDRESS-ETH";
    donation_coins[3].address = L"TESTADDRESS-SOL";
    copy_text_to_clipboard(nullptr, L"before");
    std::vector<std::wstring> rows;
    std::wstring after_copy, after_double_click, after_unconfigured;
    bool still_open = false;
    // The watcher thread clicks OK on any visible box captioned Vorlith and records its text;
    // without it the box raised for the unconfigured coin would block the step.
    dialog_test::MessageBoxWatcher boxes(L"Vorlith", IDOK);
    dialog_test::run_with_dialog(L"Donate to Vorlith", [&](HWND donate) {
        const HWND list = GetDlgItem(donate, donate_list_id);
        // The row count comes from the list itself, so a list with more or fewer than five rows
        // fails the comparison afterwards.
        for (LRESULT i = 0; i < SendMessageW(list, LB_GETCOUNT, 0, 0); ++i) {
            wchar_t row[512] = L"";
            SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(row));
            rows.push_back(row);
        }
        EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 0) << "row 0 is selected";
        // LB_SETCURSEL sends no selection notification, so the Copy click that should use the new
        // row is sent explicitly.
        SendMessageW(list, LB_SETCURSEL, 1, 0);
        SendMessageW(donate, WM_COMMAND, MAKEWPARAM(donate_copy_id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(donate, donate_copy_id)));
        after_copy = dialog_test::clipboard_text();
        SendMessageW(list, LB_SETCURSEL, 3, 0);
        // A double-click is simulated as LBN_DBLCLK from the list, carrying the list's handle.
        SendMessageW(donate, WM_COMMAND, MAKEWPARAM(donate_list_id, LBN_DBLCLK),
                     reinterpret_cast<LPARAM>(list));
        after_double_click = dialog_test::clipboard_text();
        // BTC has an empty address, so this Copy should raise the message box and leave SOL's
        // address on the clipboard.
        SendMessageW(list, LB_SETCURSEL, 0, 0); // BTC: not configured
        SendMessageW(donate, WM_COMMAND, MAKEWPARAM(donate_copy_id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(donate, donate_copy_id)));
        after_unconfigured = dialog_test::clipboard_text();
        // A selection of -1 leaves no row selected.
        SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        SendMessageW(donate, WM_COMMAND, MAKEWPARAM(donate_copy_id, BN_CLICKED), 0); // no selection: nothing
        still_open = IsWindowVisible(donate) != FALSE;
        dialog_test::save_screenshot(donate, L"donate-dialog");
        dialog_test::expect_dialog_layout(donate);
        SendMessageW(donate, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    show_donate_dialog(nullptr);

    EXPECT_EQ(rows, (std::vector<std::wstring>{L"BTC: (not configured)", L"ETH: 0xTESTADDRESS-ETH",
                                               L"LTC: (not configured)", L"SOL: TESTADDRESS-SOL",
                                               L"USDT (ERC20): (not configured)"}));
    EXPECT_EQ(after_copy, L"0xTESTADDRESS-ETH") << "the address alone, not the list line";
    EXPECT_EQ(after_double_click, L"TESTADDRESS-SOL") << "a double-click copies like Copy";
    EXPECT_EQ(after_unconfigured, L"TESTADDRESS-SOL") << "nothing is copied for a coin without an address";
    // texts() joins several boxes with '|', so this single text means exactly one box appeared.
    EXPECT_EQ(boxes.texts(), L"No donation address is configured for BTC.");
    EXPECT_TRUE(still_open);
}

// Skips when any saved coin has an address; otherwise reads the five rows by index and sends
// WM_CLOSE so show_donate_dialog returns.
TEST_F(DonateDialog, BuiltWithoutAddressesListsEveryCoinAsNotConfigured) {
    // saved holds what SetUp copied, which are the build's values because this test changes none
    // of them.
    for (const DonationCoin& coin : saved) {
        // The build passes no address by default; none is ever made up.
        if (coin.address[0]) GTEST_SKIP() << "this build was configured with donation addresses";
    }
    std::vector<std::wstring> rows;
    dialog_test::run_with_dialog(L"Donate to Vorlith", [&](HWND donate) {
        for (LRESULT i = 0; i < 5; ++i) {
            wchar_t row[512] = L"";
            SendDlgItemMessageW(donate, donate_list_id, LB_GETTEXT, i, reinterpret_cast<LPARAM>(row));
            rows.push_back(row);
        }
        SendMessageW(donate, WM_CLOSE, 0, 0);
    });
    show_donate_dialog(nullptr);
    EXPECT_EQ(rows, (std::vector<std::wstring>{L"BTC: (not configured)", L"ETH: (not configured)",
                                               L"LTC: (not configured)", L"SOL: (not configured)",
                                               L"USDT (ERC20): (not configured)"}));
}

// TRUE for WM_INITDIALOG lets the system set the default focus; FALSE for every other message
// leaves it to default dialog handling.
INT_PTR CALLBACK plain_dialog_proc(HWND, UINT message, WPARAM, LPARAM) noexcept {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// A caption with two- and three-byte UTF-8 sequences, a static text with a four-byte sequence, a
// button with empty text and an edit are written into a template, then created as a real dialog to
// see each text arrive as UTF-16.
TEST(TemplateUnderWine, NonAsciiAndEmptyTextsReachTheControls) {
    TemplateBlock block(1024);
    TemplateBuffer& buffer = block.buffer();
    size_t at = dialog_begin_template(buffer, dialog_style::modal, 200, 80, "Caf\xC3\xA9 \xE2\x82\xAC", 9,
                                      "Segoe UI");
    at = dialog_add_item(buffer, at,
                         "Stra\xC3\x9F"
                         "e \xF0\x9F\x8E\xA5",
                         10, class_static, 0, 4, 4, 150, 14);
    at = dialog_add_item(buffer, at, "", 11, class_button, dialog_style::tab_stop, 4, 20, 50, 14);
    at = dialog_add_item(buffer, at, "odd", 12, class_edit, dialog_style::border, 4, 40, 50, 14);
    // The count goes into the header after the items, since the items are added one at a time.
    dialog_set_control_count(buffer, 3);
    // Checked before creation, since a template with an overflowed write is incomplete.
    ASSERT_FALSE(buffer.overflow);
    const HWND dialog =
        CreateDialogIndirectParamW(GetModuleHandleW(nullptr), block.get(), nullptr, plain_dialog_proc, 0);
    ASSERT_NE(dialog, nullptr);
    wchar_t text[64] = L"";
    GetWindowTextW(dialog, text, 64);
    EXPECT_STREQ(text, L"Caf\u00E9 \u20AC");
    GetDlgItemTextW(dialog, 10, text, 64);
    // U+1F3A5 takes two UTF-16 units, so this also checks the surrogate pair reached the control
    // whole.
    EXPECT_STREQ(text, L"Stra\u00DFe \U0001F3A5");
    GetDlgItemTextW(dialog, 11, text, 64);
    EXPECT_STREQ(text, L"");
    GetDlgItemTextW(dialog, 12, text, 64);
    EXPECT_STREQ(text, L"odd");
    // The edit was given height 14, from which 2 are taken for edits; a positive height shows its
    // record was read correctly.
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, 12), &r);
    EXPECT_GT(r.bottom - r.top, 0);
    DestroyWindow(dialog);
}

TEST(Clipboard, CopiesTheTextAndFailsWhileAnotherWindowHoldsTheClipboard) {
    ASSERT_TRUE(copy_text_to_clipboard(nullptr, L"caf\u00E9 \u20AC"));
    EXPECT_EQ(dialog_test::clipboard_text(), L"caf\u00E9 \u20AC");
    ASSERT_TRUE(copy_text_to_clipboard(nullptr, L""));
    EXPECT_EQ(dialog_test::clipboard_text(), L"");

    // Another thread keeps the clipboard open: the copy fails and changes nothing.
    ASSERT_TRUE(copy_text_to_clipboard(nullptr, L"kept"));
    // Manual-reset events, initially unsignalled: opened tells the test the holder has tried to
    // open the clipboard, and release lets the holder close it.
    HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
        // A hidden 1x1 pop-up created on the holder thread owns the clipboard while it is held.
        const HWND owner =
            CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        const BOOL held = OpenClipboard(owner);
        SetEvent(opened);
        // The 5-second limits keep a broken run from hanging the test for good.
        WaitForSingleObject(release, 5000);
        // The clipboard is closed only if it was opened; if opening failed, the next copy may
        // succeed and the expectation reports it.
        if (held) CloseClipboard();
        DestroyWindow(owner);
    });
    WaitForSingleObject(opened, 5000);
    // Made while the holder still keeps the clipboard open, so the copy must report failure.
    EXPECT_FALSE(copy_text_to_clipboard(nullptr, L"lost"));
    SetEvent(release);
    holder.join();
    CloseHandle(opened);
    CloseHandle(release);
    EXPECT_EQ(dialog_test::clipboard_text(), L"kept");
}

TEST(Microphones, ListsNamedEndpointsUpToTheLimitWithOptionalArrays) {
    // COM is initialised on this thread before the endpoints are listed; the result is not
    // checked.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    wchar_t* names[64] = {};
    wchar_t* ids[64] = {};
    // The caller owns every returned name and id and frees each with CoTaskMemFree.
    const uint32_t count = list_microphones(names, ids, 64);
    if (count == 0) GTEST_SKIP() << "no capture endpoint in this environment (PulseAudio not running)";
    std::vector<std::wstring> all_ids;
    for (uint32_t i = 0; i < count; ++i) {
        ASSERT_NE(names[i], nullptr);
        ASSERT_NE(ids[i], nullptr);
        EXPECT_GT(wcslen(names[i]), 0u);
        // rfind starting at position 0 matches only when the id begins with the prefix.
        EXPECT_EQ(std::wstring(ids[i]).rfind(L"{0.0.1.", 0), 0u) << "a capture endpoint id";
        all_ids.push_back(ids[i]);
        CoTaskMemFree(names[i]);
        CoTaskMemFree(ids[i]);
    }
    // Only ids, one entry at most: the first endpoint again.
    wchar_t* one[2] = {};
    ASSERT_EQ(list_microphones(nullptr, one, 1), 1u);
    EXPECT_EQ(std::wstring(one[0]), all_ids[0]);
    EXPECT_EQ(one[1], nullptr) << "nothing written beyond max";
    CoTaskMemFree(one[0]);
    // With both arrays null the call only counts, and the count must equal the first call's.
    EXPECT_EQ(list_microphones(nullptr, nullptr, 64), count) << "counting alone";
    // A limit of 0 returns 0.
    EXPECT_EQ(list_microphones(names, ids, 0), 0u);
}

} // namespace
