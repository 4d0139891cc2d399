#pragma once
// Keeps a tall dialog usable on a monitor lower than the dialog. When the dialog is taller than its
// monitor's work area, every control except a fixed bottom row moves into a child panel window with
// a vertical scroll bar; the dialog is cut to the work area and the fixed row (OK, Cancel, ...) sits
// under the panel, always in view. The panel clips what it holds, so no scrolled control is ever drawn
// over the fixed row. It passes its controls' notifications (WM_COMMAND, WM_NOTIFY, WM_CTLCOLOR*,
// owner-draw and control scroll messages) on to the dialog, so the dialog procedure sees them as
// before (edit fields and lists remember the parent they were created with and keep notifying the
// dialog directly). The mouse wheel scrolls it, and a control reached with the keyboard is scrolled
// into view.
// Where the dialog fits, nothing changes. User-interface thread only.
#include <windows.h>

#include <cstddef>
#include <cstdint>

// Fits `dialog` (from WM_INITDIALOG, before it is shown) into its monitor's work area as above. The
// controls with the `fixed_count` ids in `fixed` form the bottom row that never scrolls. True when the
// dialog now scrolls; false when it fits (or the work area is too low to scroll in), left as it was.
bool fit_dialog_to_work_area(HWND dialog, const uint16_t* fixed, size_t fixed_count);

// The dialog's control with `id`, wherever it lives (on the dialog or in its scrolling panel); null
// when there is none. Everything that reads or writes a control of such a dialog finds it here, as
// GetDlgItem finds only the dialog's own children.
HWND dialog_control(HWND dialog, int id);

// The dialog's scrolling panel, or null when the dialog fits.
HWND dialog_scroll_panel(HWND dialog);

// For the dialog procedure, before its own handling: passes the wheel to the panel and, after a
// keyboard focus move (WM_NEXTDLGCTL), scrolls the focused control into view. True when `message`
// was handled and needs nothing more.
bool dialog_scroll_message(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// Scrolls the panel so that the control holding `focus` is fully in view (nothing when it is not in
// the panel).
void scroll_control_into_view(HWND dialog, HWND focus);

// Forgets the dialog's panel (from WM_DESTROY; the panel itself goes with the dialog).
void forget_dialog_scroll(HWND dialog);
