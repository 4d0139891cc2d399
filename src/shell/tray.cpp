#include "shell/tray.h"

#include <shlobj.h>

#include "core/app.h"
#include "core/hotkeys.h"
#include "core/settings.h"
#include "core/settings_store.h"
#include "core/text_format.h"
#include "core/trace.h"
#include "core/ui_resources.h"
#include "base/dib_section.h"
#include "base/web_address.h"
#include "shell/report_command.h"
#include "diagnostics/diagnostic_report.h"
#include "recording/manifest_saving.h"
#include "core/recording.h"
#include "ui/dialogs/donate_dialog.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/preflight/preflight_dialog.h"

#ifndef VORLITH_WEBSITE_URL
#error "VORLITH_WEBSITE_URL comes from the CMake cache variable of the same name"
#endif

FolderOpener tray_folder_opener = open_folder_and_select;

namespace {

constexpr wchar_t website_url[] = L"" VORLITH_WEBSITE_URL;

// CMake refuses a VORLITH_WEBSITE_URL that is not https://; open_web_address checks it again.

// GDI leaves the alpha byte of what it draws at 0, which an icon with an alpha channel shows as
// transparent: make the drawn sign (outline included) fully opaque when the picture has alpha.
void make_sign_opaque(uint32_t* pixels, int width, int height, const PausedIconGeometry& g) {
    bool has_alpha = false;
    for (int i = 0; i < width * height && !has_alpha; ++i)
        has_alpha = (pixels[i] >> 24) != 0;
    if (!has_alpha) return; // the mask decides transparency
    for (const IconRect& bar : g.bars)
        for (int y = bar.top - 1; y < bar.bottom + 1; ++y)
            for (int x = bar.left - 1; x < bar.right + 1; ++x)
                if (x >= 0 && y >= 0 && x < width && y < height) pixels[y * width + x] |= 0xFF000000u;
}

// A modal loop (dialog, message box, menu) inside which the shutdown ran ends on the shutdown's
// WM_QUIT. Windows posts it again for the main loop; should it be gone, post it here, or the process
// would stay without a window.
void keep_quit_after_modal_loop() {
    MSG quit;
    if (app_exiting && !PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) PostQuitMessage(0);
}

} // namespace

UniqueIcon make_paused_icon() {
    ICONINFO base{};
    if (!ui_resources.recording_icon || !GetIconInfo(ui_resources.recording_icon, &base)) return UniqueIcon();
    // GetIconInfo hands over copies of both bitmaps.
    const UniqueBitmap base_color(base.hbmColor), base_mask(base.hbmMask);
    BITMAP bm{};
    const UniqueScreenDc screen(GetDC(nullptr));
    if (!base_color || !GetObjectW(base_color.get(), sizeof bm, &bm) || !screen) return UniqueIcon();
    const int w = bm.bmWidth, h = bm.bmHeight;
    const UniqueDc source(CreateCompatibleDC(screen.get()));
    const UniqueDc target(CreateCompatibleDC(screen.get()));
    uint32_t* pixels = nullptr;
    const UniqueBitmap color(create_dib_section(screen.get(), w, h, &pixels));
    if (!source || !target || !color) return UniqueIcon();
    // The bitmaps are selected out again before their owners (declared earlier) delete them.
    HGDIOBJ old_source = SelectObject(source.get(), base_color.get());
    HGDIOBJ old_target = SelectObject(target.get(), color.get());
    BitBlt(target.get(), 0, 0, w, h, source.get(), 0, 0, SRCCOPY);
    const PausedIconGeometry g = paused_icon_geometry(w, h);
    for (const IconRect& bar : g.bars) {
        const RECT outline{bar.left - 1, bar.top - 1, bar.right + 1, bar.bottom + 1};
        const RECT fill{bar.left, bar.top, bar.right, bar.bottom};
        FillRect(target.get(), &outline, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        FillRect(target.get(), &fill, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    GdiFlush();
    make_sign_opaque(pixels, w, h, g);
    SelectObject(source.get(), old_source);
    SelectObject(target.get(), old_target);
    ICONINFO paused{TRUE, 0, 0, base_mask.get(), color.get()};
    return UniqueIcon(CreateIconIndirect(&paused)); // copies the bitmaps
}

HMENU build_tray_menu(bool recording_now) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return nullptr;
    TrayMenuItem items[tray_menu_item_count];
    tray_menu_items(recording_now, items);
    for (const TrayMenuItem& item : items) {
        if (item.id == 0) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        // Disabled items are not greyed: they look the same and simply cannot be chosen.
        AppendMenuW(menu, MF_STRING | (item.enabled ? 0u : static_cast<UINT>(MF_DISABLED)), item.id,
                    item.text);
    }
    return menu;
}

void show_tray_menu() {
    HMENU menu = build_tray_menu(recording.active);
    if (!menu) return;
    POINT cursor{};
    GetCursorPos(&cursor);
    SetForegroundWindow(main_window); // lets the menu close when the user clicks elsewhere
    const UINT id = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, cursor.x, cursor.y, 0, main_window, nullptr));
    DestroyMenu(menu);
    if (app_exiting) { // the shutdown ran while the menu was open: the window is gone
        keep_quit_after_modal_loop();
        return;
    }
    // Without a message after the menu, a second right-click on the icon can leave the menu unable to
    // close on Windows; any posted message lets the foreground switch finish.
    PostMessageW(main_window, WM_NULL, 0, 0);
    if (id != 0) tray_menu_command(id);
}

void tray_menu_command(UINT id) {
    // During the stop the start items (and the settings) are refused as while recording.
    if (!tray_command_allowed(id, recording.active || recording.stopping, cli_mode, app_exiting)) return;
    if (settings_dialog_open && id == tray_command_preflight) return; // no start behind the settings
    switch (id) {
    case tray_command_website: open_web_address(nullptr, website_url); break;
    case tray_command_preflight: open_preflight_dialog(); break;
    case tray_command_report:
        create_diagnostic_report(main_window, report_inputs_for_this_run());
        if (app_exiting) keep_quit_after_modal_loop(); // the shutdown ran while the picker was open
        break;
    case tray_command_settings: tray_open_settings(); break;
    case tray_command_donate: tray_open_donate(); break;
    case tray_command_exit:
        if (manifest_saving())
            close_after_saving(); // the recording being saved is finished first
        else
            DestroyWindow(main_window);
        break;
    default: break;
    }
}

void tray_settings_accepted() {
    settings_save(preflight_user_settings());
    unregister_hotkeys();
    if (!register_hotkeys()) report_hotkey_conflicts();
}

bool settings_dialog_open = false;

int tray_open_settings() {
    if (settings_dialog_open || recording.stopping) return 0;
    settings_dialog_open = true;
    Settings edited = preflight_user_settings();
    const int accepted = open_settings_dialog(edited);
    settings_dialog_open = false;
    // After a shutdown inside the dialog nothing is saved and no shortcut is registered again for the
    // window that is gone.
    if (app_exiting) {
        keep_quit_after_modal_loop();
        return 0;
    }
    if (accepted != 1) return 0;
    preflight_accept_user_settings(edited);
    tray_settings_accepted();
    return 1;
}

void tray_open_donate() {
    show_donate_dialog(main_window);
    keep_quit_after_modal_loop();
}

LRESULT tray_callback(LPARAM lparam) {
    switch (LOWORD(lparam)) {
    case WM_RBUTTONUP: show_tray_menu(); break;
    case WM_LBUTTONDBLCLK:
        if (!recording.active && !recording.stopping) tray_open_settings();
        break;
    case NIN_BALLOONUSERCLICK: tray_folder_opener(recording.final_path.c_str()); break;
    default: break;
    }
    return 0;
}
