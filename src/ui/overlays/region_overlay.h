#pragma once
// The region selection overlay and the border around a recorded region, drawn on the main window.
#include <windows.h>

// The overlay is open (its screenshot picture exists).
bool region_overlay_open();
// WM_CLOSE while open: close it without returning to the pre-flight dialog.
void cancel_region_overlay();
// WM_ACTIVATEAPP, WM_KEYDOWN and the mouse messages while the overlay is open.
LRESULT region_overlay_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// WM_PAINT into the buffered-paint DC: the overlay while open, else the region border.
void paint_region_overlay(HDC dc, const RECT& client);
void paint_region_border(HDC dc, const RECT& client);
