/*
 * Runs the About dialog from a template built in memory. show_about_dialog fills a heap block
 * through build_about_template and hands it to DialogBoxIndirectParamW. about_dialog_proc then
 * gives the two link statics one shared underlined font, a link cursor and link colouring, and
 * opens the matching address when one is clicked. The font lives from WM_INITDIALOG until
 * WM_DESTROY.
 */
#include "ui/dialogs/about_dialog.h"

#include <iterator>

#include "base/web_address.h"
#include "ui/dialogs/dialog_layouts.h"
#include "ui/dialogs/dialog_plumbing.h"
#include "ui/dialogs/product_info.h"

namespace {

// The underlined font of the two links: created at WM_INITDIALOG, deleted at WM_DESTROY
// (user-interface thread only).
HFONT about_link_font = nullptr;

// The two statics treated as links; both the font loop and the cursor check walk this list.
const uint16_t about_link_ids[] = {about_link_first_id, about_link_second_id};

} // namespace

INT_PTR CALLBACK about_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    switch (message) {
    case WM_INITDIALOG:
        if (!about_link_font) about_link_font = create_link_font(dialog);
        for (const uint16_t id : about_link_ids)
            SendDlgItemMessageW(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(about_link_font), TRUE);
        return TRUE;
    case WM_SETCURSOR:
        // A dialog procedure hands back the result of WM_SETCURSOR through DWLP_MSGRESULT, so TRUE
        // is stored there to keep the default cursor from replacing the link's.
        if (set_link_cursor(reinterpret_cast<HWND>(wparam), about_link_ids, std::size(about_link_ids))) {
            SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        return FALSE;
    case WM_CTLCOLORSTATIC: {
        const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lparam));
        if (id == about_link_first_id || id == about_link_second_id)
            return paint_link(reinterpret_cast<HDC>(wparam));
        return FALSE;
    }
    case WM_COMMAND: {
        const int id = LOWORD(wparam);
        // A click on a notifying static arrives as STN_CLICKED, whose code is 0.
        if ((id == about_link_first_id || id == about_link_second_id) && HIWORD(wparam) == 0) {
            // The dialog stays open.
            open_web_address(dialog, id == about_link_first_id ? about_first_link : about_second_link);
            return TRUE;
        }
        if (id == IDOK || id == IDCANCEL) {
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        return FALSE;
    }
    case WM_CLOSE: EndDialog(dialog, IDOK); return TRUE;
    case WM_DESTROY: delete_link_font(about_link_font); return TRUE;
    default: return FALSE;
    }
}

void show_about_dialog(HWND owner) {
    TemplateBlock block(about_template_capacity);
    if (!block || build_about_template(block.buffer()) == 0) {
        MessageBoxW(owner, L"About dialog template is too large.", L"Error", MB_ICONERROR);
        return;
    }
    if (DialogBoxIndirectParamW(GetModuleHandleW(nullptr), block.get(), owner, about_dialog_proc, 0) == -1)
        MessageBoxW(owner, L"Failed to create About dialog", L"Error", MB_ICONERROR);
}
