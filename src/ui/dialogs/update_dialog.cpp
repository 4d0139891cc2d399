/*
 * Shows the modal update dialog. show_update_dialog copies the result's version, description and
 * address into a local record, builds an in-memory dialog template of two labels, two value fields
 * and two buttons, and runs it with DialogBoxIndirectParamW, passing the record's address as the
 * WM_INITDIALOG parameter. update_dialog_proc stores that address with set_dialog_record, fills
 * the two value fields from it, and on "View Update" reads it back from GWLP_USERDATA to open the
 * address. The record lives on show_update_dialog's stack, which holds because the modal call
 * returns only after EndDialog.
 */
#include "ui/dialogs/update_dialog.h"

#include <cstdint>
#include <iterator>

#include "core/text_format.h"
#include "base/product_name.h"
#include "base/web_address.h"
#include "ui/dialogs/dialog_plumbing.h"
#include "ui/dialogs/dialog_template.h"

namespace {

// The dialog's own copy, so it never depends on the caller's record while it is shown.
struct UpdateDialogData {
    wchar_t version[64];
    wchar_t description[512];
    wchar_t url[512];
};

INT_PTR CALLBACK update_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    switch (message) {
    case WM_INITDIALOG: {
        const auto* data = reinterpret_cast<const UpdateDialogData*>(lparam);
        set_dialog_record(dialog, data);
        SetDlgItemTextW(dialog, update_version_id, data->version);
        SetDlgItemTextW(dialog, update_description_id, data->description);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case update_view_id: {
            const auto* data =
                reinterpret_cast<const UpdateDialogData*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
            // With no stored record the address is not opened, but the dialog still ends.
            if (data != nullptr) open_web_address(dialog, data->url);
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        case IDOK:
        case IDCANCEL:
        // Enter, Escape, the Close button and the title bar's close all end with the same IDOK, as
        // does "View Update", so the return value never tells them apart and the caller ignores
        // it.
        case update_close_id: EndDialog(dialog, IDOK); return TRUE;
        }
        return FALSE;
    case WM_CLOSE: EndDialog(dialog, IDOK); return TRUE;
    }
    return FALSE;
}

} // namespace

void show_update_dialog(HWND parent, const UpdateResult* result) {
    if (result == nullptr) return;
    UpdateDialogData data{};
    copy_text(data.version, std::size(data.version), result->version);
    copy_text(data.description, std::size(data.description), result->description);
    copy_text(data.url, std::size(data.url), result->url);

    // A dialog template must start on a DWORD boundary, hence alignas(4); zero-filling means any
    // field the builders skip reads as 0.
    alignas(4) uint8_t memory[1024] = {};
    TemplateBuffer buffer{memory, sizeof memory, false};
    size_t position = dialog_begin_template(buffer, dialog_style::modal, 272, 114,
                                            VORLITH_PRODUCT_NAME " Update Available", 9, "Segoe UI");
    position = dialog_add_item(buffer, position, "A newer version of Vorlith is available.", no_control_id,
                               class_static, 0, 8, 8, 254, 14);
    position =
        dialog_add_item(buffer, position, "Latest Version:", no_control_id, class_static, 0, 8, 24, 74, 14);
    // The server's texts are shown as sent: an "&" in them is not a mnemonic.
    position = dialog_add_item(buffer, position, "", update_version_id, class_static,
                               dialog_style::static_no_prefix, 86, 24, 176, 14);
    position = dialog_add_item(buffer, position, "", update_description_id, class_static,
                               dialog_style::static_no_prefix, 8, 42, 254, 44);
    position = dialog_add_item(buffer, position, "View Update", update_view_id, class_button,
                               dialog_style::tab_stop | dialog_style::default_push_button, 94, 92, 76, 14);
    dialog_add_item(buffer, position, "Close", update_close_id, class_button, dialog_style::tab_stop, 178, 92,
                    64, 14);
    // Six items were added above; the header's count must match them, or the dialog reads too few
    // or too many item records.
    dialog_set_control_count(buffer, 6);
    if (buffer.overflow) return; // 1 KiB holds this fixed template; never reached

    // Blocks until EndDialog; &data arrives as the WM_INITDIALOG lParam and is read again on each
    // later command, so it must outlive this call, which a local here does.
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(memory), parent,
                            update_dialog_proc, reinterpret_cast<LPARAM>(&data));
}
