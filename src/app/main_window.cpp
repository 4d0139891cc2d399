/*
 * Window procedure of the hidden main window: WM_DESTROY runs app_shutdown, WM_CREATE and
 * WM_REC_ACTIVATE are consumed, and everything else goes to DefWindowProcW.
 */
#include "app/main_window.h"

#include "app/app.h"
#include "app/startup.h"

LRESULT CALLBACK main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    switch (message) {
    case WM_CREATE: return 0;
    case WM_DESTROY: app_shutdown(); return 0;
    case WM_REC_ACTIVATE: return 0;
    default: return DefWindowProcW(window, message, wparam, lparam);
    }
}
