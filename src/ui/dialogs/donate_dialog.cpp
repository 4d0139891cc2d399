/*
 * Runs the modal Donate dialog from an in-memory template. WM_INITDIALOG adds one list line per
 * donation_coins entry, in array order, and selects the first, so a list index is also an array
 * index. Copy or a double-click on a line goes through copy_selected_address, which leaves the
 * dialog open. OK, Cancel and the close box all end it with IDOK.
 */
#include "ui/dialogs/donate_dialog.h"

#include "core/text_format.h"
#include "base/product_name.h"
#include "ui/dialogs/clipboard.h"
#include "ui/dialogs/dialog_layouts.h"
#include "ui/dialogs/dialog_plumbing.h"
#include "ui/dialogs/product_info.h"

namespace {

void copy_selected_address(HWND dialog) {
    const LRESULT index = SendDlgItemMessageW(dialog, donate_list_id, LB_GETCURSEL, 0, 0);
    // LB_GETCURSEL gives LB_ERR (negative) with no selection; the upper bound keeps the index
    // inside donation_coins.
    if (index < 0 || index >= static_cast<LRESULT>(donation_coin_count)) return; // no selection
    const DonationCoin& coin = donation_coins[index];
    // An empty address is reported instead of putting an empty text on the clipboard.
    if (!coin.address[0]) {
        wchar_t text[256];
        format_text(text, 256, L"No donation address is configured for %ls.", coin.name);
        MessageBoxW(dialog, text, product_name_wide, MB_ICONINFORMATION);
        return;
    }
    if (!copy_text_to_clipboard(dialog, coin.address))
        MessageBoxW(dialog, L"Failed to copy donation address to clipboard.", product_name_wide,
                    MB_ICONERROR);
}

} // namespace

INT_PTR CALLBACK donate_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) noexcept {
    switch (message) {
    case WM_INITDIALOG:
        for (const DonationCoin& coin : donation_coins) {
            wchar_t line[512];
            format_text(line, 512, L"%ls: %ls", coin.name,
                        coin.address[0] ? coin.address : L"(not configured)");
            SendDlgItemMessageW(dialog, donate_list_id, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
        }
        // Selects the first line so Copy works without a click first.
        SendDlgItemMessageW(dialog, donate_list_id, LB_SETCURSEL, 0, 0);
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wparam);
        if (id == donate_copy_id || (id == donate_list_id && HIWORD(wparam) == LBN_DBLCLK)) {
            copy_selected_address(dialog); // the dialog stays open
            return TRUE;
        }
        if (id == IDOK || id == IDCANCEL) {
            // There is nothing to accept, so every way out returns the same result.
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        return FALSE;
    }
    case WM_CLOSE: EndDialog(dialog, IDOK); return TRUE;
    default: return FALSE;
    }
}

void show_donate_dialog(HWND owner) {
    TemplateBlock block(donate_template_capacity);
    // A failed allocation or build shows nothing.
    if (!block || build_donate_template(block.buffer()) == 0) return; // a fixed layout that fits (tested)
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr), block.get(), owner, donate_dialog_proc, 0);
}
