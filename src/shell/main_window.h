#pragma once
// The hidden main window: the program's message hub (tray callback, shortcuts, timers, stop requests,
// suspend queries) and the surface of the region and countdown overlays.
#include <windows.h>

#include "core/app.h"

LRESULT CALLBACK main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;

// How the end of the session tells Windows why it waits (ShutdownBlockReasonCreate / Destroy);
// replaceable so that tests see the reason held exactly while the manifest is finished.
using ShutdownBlockCreate = BOOL(WINAPI*)(HWND window, LPCWSTR reason);
using ShutdownBlockDestroy = BOOL(WINAPI*)(HWND window);
extern ShutdownBlockCreate shutdown_block_reason_create;
extern ShutdownBlockDestroy shutdown_block_reason_destroy;
