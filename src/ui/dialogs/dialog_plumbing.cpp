/*
 * Implements the helpers every dialog shares: the record pointer kept in GWLP_USERDATA, a zeroed
 * heap block wrapped as a TemplateBuffer for the template writers, raising a window, the DPI
 * lookup, the web-link look and sizing a message dialog to its text. fit_dialog_to_text measures
 * the text with GDI and gathers the button row, the frame and the monitor's work area into a
 * SavedFitInput. It hands that to fit_saved_window and applies the positions it returns. The link
 * helpers go together: create_link_font at setup, paint_link and set_link_cursor on their
 * messages, delete_link_font at teardown.
 */
#include "ui/dialogs/dialog_plumbing.h"

#include <cwchar>
#include <string>
#include <utility>

#include "output/saved_summary.h"

void set_dialog_record(HWND dialog, const void* record) {
    SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(record));
}

TemplateBlock::TemplateBlock(size_t capacity) noexcept
    // The process heap hands out 16-byte aligned blocks, as DLGTEMPLATE needs DWORD alignment.
    : memory_(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, capacity)) {
    // When HeapAlloc fails, buffer_ keeps its empty default, so operator bool reports false and
    // writers see no data.
    if (memory_) buffer_ = TemplateBuffer{static_cast<uint8_t*>(memory_.get()), capacity, false};
}

TemplateBlock::TemplateBlock(TemplateBlock&& other) noexcept
    : memory_(std::move(other.memory_)), buffer_(std::exchange(other.buffer_, {})) {}

TemplateBlock& TemplateBlock::operator=(TemplateBlock&& other) noexcept {
    memory_ = std::move(other.memory_);
    // buffer_ is taken together with memory_ so that the view always belongs to the block this
    // object holds.
    buffer_ = std::exchange(other.buffer_, {});
    return *this;
}

bool quit_pending() {
    MSG quit;
    // PM_NOREMOVE leaves WM_QUIT queued, so the outer message loop still receives it and ends.
    return PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
}

void bring_window_to_front(HWND window) {
    // Becoming topmost and then not topmost raises the window above the others without leaving it
    // topmost.
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(window);
}

UINT get_window_dpi(HWND window) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // Looked up once; only the user-interface thread calls this.
    static const GetDpiForWindowFn get_dpi = [] {
        const HMODULE user32 = GetModuleHandleW(L"user32.dll");
        return user32 ? reinterpret_cast<GetDpiForWindowFn>(
                            reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")))
                      : nullptr;
    }();
    const UINT dpi = get_dpi ? get_dpi(window) : 0;
    // With 144 DPI, MulDiv(100, 144, 96) gives 150; the 96 fallback leaves sizes unscaled.
    return dpi ? dpi : 96;
}

HFONT create_link_font(HWND dialog) {
    const HFONT stock = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    HFONT base = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    if (!base) base = stock;
    LOGFONTW description{};
    // Reading the description fails for a bad handle; the stock font is then returned, which
    // delete_link_font recognises and keeps.
    if (!base || GetObjectW(base, sizeof description, &description) != sizeof description) return stock;
    description.lfUnderline = TRUE;
    description.lfWeight = FW_NORMAL;
    const HFONT font = CreateFontIndirectW(&description);
    return font ? font : stock;
}

void delete_link_font(HFONT& font) {
    // Stock objects must not be deleted, so the fallback from create_link_font never reaches
    // DeleteObject.
    if (font && font != static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))) DeleteObject(font);
    font = nullptr;
}

INT_PTR paint_link(HDC dc) {
    SetTextColor(dc, 0xCC6600);
    SetBkMode(dc, TRANSPARENT);
    return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
}

bool set_link_cursor(HWND over, const uint16_t* link_ids, size_t count) {
    const int id = GetDlgCtrlID(over);
    for (size_t i = 0; i < count; ++i) {
        if (id == link_ids[i]) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            return true;
        }
    }
    return false;
}

namespace {

// The control's rectangle in the dialog's client coordinates.
bool control_rect(HWND dialog, int id, RECT& rect) {
    const HWND control = GetDlgItem(dialog, id);
    if (!control || !GetWindowRect(control, &rect)) return false;
    // The two corners go from screen coordinates to the dialog's client coordinates.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return true;
}

} // namespace

void fit_dialog_to_text(HWND dialog, int text_id, const int* button_row, size_t button_count,
                        int text_width_limit_96) {
    if (button_count == 0) return;
    const HWND text_control = GetDlgItem(dialog, text_id);
    if (!text_control) return;
    HDC dc = GetDC(dialog);
    if (!dc) return;
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(text_control, WM_GETFONT, 0, 0));
    if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    const HGDIOBJ old_font = SelectObject(dc, font);
    const UINT dpi = get_window_dpi(dialog);
    // One extra character leaves room for the terminating null that GetWindowTextW writes.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(text_control)) + 1, L'\0');
    GetWindowTextW(text_control, text.data(), static_cast<int>(text.size()));
    RECT measured{0, 0, 0, 0};
    // DT_CALCRECT only measures; without DT_WORDBREAK lines break only at the text's own line
    // breaks, giving its natural width.
    DrawTextW(dc, text.c_str(), -1, &measured, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
    const int limit = MulDiv(text_width_limit_96, static_cast<int>(dpi), 96);
    // With a limit of 400 at 144 DPI, that is 600 pixels; text measuring 750 wide is measured
    // again wrapped to 600, and comes out taller.
    if (measured.right - measured.left > limit) {
        measured = {0, 0, limit, 0};
        DrawTextW(dc, text.c_str(), -1, &measured, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | DT_WORDBREAK);
    }
    SelectObject(dc, old_font);
    ReleaseDC(dialog, dc);

    SavedFitInput in{};
    in.dpi = dpi;
    in.text_width = measured.right - measured.left;
    in.text_height = measured.bottom - measured.top;
    RECT first{}, last{}, button{};
    // The span runs from the first button's left to the last one's right; any button that cannot
    // be found stops the fit before anything moves.
    if (!control_rect(dialog, button_row[0], first)) return;
    for (size_t i = 0; i < button_count; ++i)
        if (!control_rect(dialog, button_row[i], last)) return;
    in.row_left = first.left;
    in.row_right = last.right;
    in.button_height = first.bottom - first.top;
    RECT window{}, client{};
    GetWindowRect(dialog, &window);
    GetClientRect(dialog, &client);
    // The client rectangle starts at 0,0, so window size minus client size is the frame and
    // caption.
    in.frame_width = (window.right - window.left) - client.right;
    in.frame_height = (window.bottom - window.top) - client.bottom;
    MONITORINFO monitor{sizeof monitor, {}, {}, 0};
    // When GetMonitorInfoW fails, have_work is false and the zeroed work-area fields are passed
    // unused.
    in.have_work = GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &monitor) != FALSE;
    in.work_left = monitor.rcWork.left;
    in.work_top = monitor.rcWork.top;
    in.work_right = monitor.rcWork.right;
    in.work_bottom = monitor.rcWork.bottom;

    SavedFit fit{};
    // fit_saved_window decides the placement; when it declines, the dialog keeps its layout.
    if (!fit_saved_window(in, fit)) return;
    SetWindowPos(dialog, nullptr, fit.x, fit.y, fit.window_width, fit.window_height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(text_control, nullptr, fit.text_x, fit.text_y, fit.text_width, fit.text_height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    for (size_t i = 0; i < button_count; ++i) {
        const int id = button_row[i];
        if (!control_rect(dialog, id, button)) continue;
        // Each button keeps its offset from the row's left edge, moved by button_shift and set on
        // button_y; its size stays.
        SetWindowPos(GetDlgItem(dialog, id), nullptr, button.left - in.row_left + fit.button_shift,
                     fit.button_y, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
    }
}
