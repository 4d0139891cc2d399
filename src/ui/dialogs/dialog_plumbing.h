#pragma once
// What every dialog of the program shares: the record pointer in the window's user data, the
// zeroed heap block a template is written into, bringing a window to the front, the window's DPI,
// and the look of the underlined web links. Each dialog keeps its own procedure.
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "base/unique_handle.h"
#include "ui/dialogs/dialog_template.h"

// The dialog's record: kept in GWLP_USERDATA at WM_INITDIALOG, read by the later messages.
void set_dialog_record(HWND dialog, const void* record);
template <class T>
T* dialog_record(HWND dialog) {
    return reinterpret_cast<T*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
}

// A zeroed block from the process heap for one template, freed when the object goes. Move-only.
class TemplateBlock {
  public:
    explicit TemplateBlock(size_t capacity) noexcept;
    TemplateBlock(const TemplateBlock&) = delete;
    TemplateBlock& operator=(const TemplateBlock&) = delete;
    TemplateBlock(TemplateBlock&& other) noexcept;
    TemplateBlock& operator=(TemplateBlock&& other) noexcept;

    explicit operator bool() const noexcept { return buffer_.data != nullptr; }
    TemplateBuffer& buffer() noexcept { return buffer_; } // for the template writer
    const DLGTEMPLATE* get() const noexcept { return reinterpret_cast<const DLGTEMPLATE*>(buffer_.data); }

  private:
    UniqueHeapBlock memory_;
    TemplateBuffer buffer_{}; // views memory_
};

// Brings a window to the front: a topmost / not-topmost SetWindowPos pair, then the foreground.
void bring_window_to_front(HWND window);

// True when a WM_QUIT waits in this thread's queue: the modal loop that just returned (message box,
// dialog) ended because the program is closing, so its result is no answer of the user.
bool quit_pending();

// The window's DPI from GetDpiForWindow (looked up once in user32.dll); 96 when the function is
// missing or returns 0. Scale a size with MulDiv(value, dpi, 96).
UINT get_window_dpi(HWND window);

// Sizes the dialog to the text of its static control `text_id` at the window's DPI (wrapped when wider
// than `text_width_limit_96` pixels at 96 DPI, scaled), centres it in its monitor's work area and moves
// the buttons of `button_row` (left to right, one row) under the text. Measuring failures change nothing.
void fit_dialog_to_text(HWND dialog, int text_id, const int* button_row, size_t button_count,
                        int text_width_limit_96);

// Web links are static controls with SS_NOTIFY drawn in an underlined font.
// Creates the link font from the dialog's font (underline on, weight 400); the stock
// DEFAULT_GUI_FONT when that fails.
HFONT create_link_font(HWND dialog);
// Deletes the font unless it is the stock font, and forgets it.
void delete_link_font(HFONT& font);
// For WM_CTLCOLORSTATIC of a link: text colour 0xCC6600, transparent background; returns the
// COLOR_BTNFACE system brush as the message's result.
INT_PTR paint_link(HDC dc);
// For WM_SETCURSOR: the hand cursor when `over` is one of the `count` link ids. True when set.
bool set_link_cursor(HWND over, const uint16_t* link_ids, size_t count);
