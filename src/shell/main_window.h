#pragma once
// The hidden main window: the program's message hub (tray callback, shortcuts, timers, stop requests,
// suspend queries) and the surface of the region and countdown overlays.
#include <windows.h>

#include "core/app.h"

LRESULT CALLBACK main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
