#include "ui/overlays/region_overlay.h"

// The overlay cannot be opened yet (begin_capture does not open it), so it is never open, and no
// region recording exists to draw a border around.
bool region_overlay_open() {
    return false;
}
void cancel_region_overlay() {}
LRESULT region_overlay_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(window, message, wparam, lparam);
}
void paint_region_overlay(HDC, const RECT&) {}
void paint_region_border(HDC, const RECT&) {}
