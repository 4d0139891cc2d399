#pragma once
// The region selection overlay and the border around a recorded region, drawn on the main window.
// User-interface thread only.
#include <windows.h>

#include "ui/overlays/region_geometry.h"

// What Enter calls with the chosen region (monitor-relative, ordered, non-empty) of `monitor`; the
// overlay then looks at `recording.active` to tell whether a recording runs.
using RegionStart = void (*)(HMONITOR monitor, const RECT& region);

// Opens the overlay on the monitor under the mouse: a frozen, dimmed picture of it on which a
// rectangle is drawn, adjusted and confirmed with Enter, which calls `start`. The picture is taken
// after region_wait_for_compositor; labels and grab zones follow the window's DPI. Neither the overlay
// nor the border it becomes has a taskbar button (tool window). Failures are reported by balloon.
void open_region_overlay(RegionStart start);
// Hides the window, clears its extended style and frees the pictures (the selection stays).
void close_region_overlay();
// The overlay is open (its screenshot picture exists).
bool region_overlay_open();
// WM_CLOSE while open: close it without returning to the pre-flight dialog.
void cancel_region_overlay();
// WM_ACTIVATEAPP, WM_KEYDOWN and the mouse messages while the overlay is open.
LRESULT region_overlay_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// WM_PAINT into the buffered-paint DC: the overlay while open, else the region border.
void paint_region_overlay(HDC dc, const RECT& client);
void paint_region_border(HDC dc, const RECT& client);

// Waits until the compositor has drawn a frame (DwmFlush). The overlay calls it before it copies the
// monitor, so that the copy no longer shows a window hidden just before (the countdown, the pre-flight
// dialog). Replaceable so that tests can see when it is called.
using CompositorWait = HRESULT(WINAPI*)();
extern CompositorWait region_wait_for_compositor;

// The window's DPI (get_window_dpi), which the labels and grab zones follow. Replaceable so that tests
// can stand for a monitor whose DPI differs from the system's, which Wine cannot show.
using WindowDpiReader = UINT (*)(HWND window);
extern WindowDpiReader region_window_dpi;

// Set by a window that opens the overlay to choose a region for itself (the pre-flight dialog), null
// otherwise. Enter hands the chosen region (monitor-relative, ordered) back through it and nothing
// starts; Esc and deactivation hand back a null monitor; WM_CLOSE hands nothing back. Cleared when used.
using RegionHandBack = void (*)(HMONITOR monitor, const RECT& region);
extern RegionHandBack region_hand_back;
// The current selection (monitor-relative) and the overlay's monitor; read by the pre-flight dialog
// after a hand-back.
const RegionSelection& region_selection();
HMONITOR region_monitor();
