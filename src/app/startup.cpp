#include "app/startup.h"

#include <mfapi.h>
#include <objbase.h>
#include <shlwapi.h>

#include "app/app.h"
#include "app/background_threads.h"
#include "app/command_line.h"
#include "app/hotkeys.h"
#include "app/main_window.h"
#include "app/modeless_dialogs.h"
#include "app/settings_store.h"
#include "app/trace.h"
#include "app/tray.h"
#include "app/ui_resources.h"
#include "base/windows_version.h"
#include "output/recovery.h"
#include "recording/recording.h"
#include "ui/overlays/capture_request.h"
#include "ui/overlays/region_overlay.h"

namespace {

void load_settings() {
    settings_set_defaults(settings);
    wchar_t legacy[MAX_PATH];
    if (!PathFileExistsW(ini_path) && legacy_settings_path(legacy) && PathFileExistsW(legacy)) {
        settings_load(settings, legacy);
        settings_save(settings); // the migration: every key now lives in our own file
        return;
    }
    settings_load(settings, ini_path); // a missing file leaves the defaults
}

HWND create_main_window(HINSTANCE instance) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = main_window_proc;
    wc.hInstance = instance;
    wc.lpszClassName = cli_mode ? cli_window_class_name : main_window_class_name;
    RegisterClassExW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, app_caption, WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
}

} // namespace

int app_run(HINSTANCE instance) {
    // 1. The command line: normal mode, command-line mode, or the end (invalid, --help, --version).
    app_exit_code = 0;
    if (!parse_command_line()) return app_exit_code; // 1 when invalid, 0 after --help or --version

    // 2. One normal instance: a second start wakes the first and leaves.
    if (!cli_mode) {
        if (const HWND running = FindWindowW(main_window_class_name, nullptr)) {
            PostMessageW(running, WM_REC_ACTIVATE, 0, 0);
            return 0;
        }
    }

    // 3. Windows 10 1903 or newer.
    WindowsVersion version{};
    if (!read_windows_version(version) || !windows_version_supported(version.major, version.build)) {
        show_notice(L"Windows 10 Version 1903, May 2019 Update (19H1) or newer is required!", app_caption,
                    MB_ICONWARNING);
        return cli_mode ? 1 : 0;
    }

    // 4. The settings file is the executable's path with ".ini".
    GetModuleFileNameW(nullptr, ini_path, MAX_PATH);
    PathRenameExtensionW(ini_path, L".ini");

    // 5.-6. COM for this thread, then the settings (with the one-time legacy migration).
    (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); // not checked: nothing here can do without it
    load_settings();

    // 7. Command-line mode: the parent's console, and the options' overrides (never saved).
    if (cli_mode) {
        AttachConsole(ATTACH_PARENT_PROCESS); // fails without one; redirected output still works
        apply_command_line_overrides();
    }
    recover_unfinished_recordings(); // 8. unfinished recordings of an earlier run, before anything records
    // 9. Windows.Graphics.Capture is initialised here (capture_init).

    // 10. Media Foundation; the result is not checked (a failed start-up shows at encoder creation).
    if (const HRESULT hr = MFStartup(MF_VERSION, MFSTARTUP_LITE); FAILED(hr))
        trace_call_failed_hr(L"startup.media_foundation_failed", L"MFStartup", hr);

    // 11.-12. The process-wide encoder and the audio capture states are prepared here.

    // 13.-16. The clock, the locks and the two background threads.
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    qpc_frequency = frequency.QuadPart;
    InitializeCriticalSection(&audio_lock);
    InitializeCriticalSection(&video_lock);
    audio_thread_quit = false;
    video_thread_quit = false;
    audio_tick_pending.exchange(0);
    video_tick_pending.exchange(0);
    if (!start_background_threads()) {
        show_notice(L"Cannot initialize background worker threads!", app_caption, MB_ICONERROR);
        return 1;
    }

    // 17.-18. Cursors, fonts, icons; then the main window (its WM_CREATE adds the tray icon).
    load_ui_resources(instance);
    if (!ui_resources.paused_icon)
        ui_resources.paused_icon = make_paused_icon().release(); // kept for the run
    main_window = create_main_window(instance);
    if (!main_window) {
        trace_call_failed(L"startup.window_failed", L"CreateWindowExW", GetLastError());
        return 0;
    }

    // 19. Command-line mode starts its one capture at once; normal mode registers the shortcuts.
    if (cli_mode) {
        if (command_line.minimize) ShowWindow(main_window, SW_MINIMIZE);
        begin_capture(static_cast<CaptureType>(command_line.capture_type));
        if (!recording.active && !region_overlay_open()) {
            app_exit_code = 2;
            PostMessageW(main_window, WM_CLOSE, 0, 0);
        }
    } else if (!register_hotkeys()) {
        report_hotkey_conflicts();
    }

    // 20. The message loop, until WM_QUIT.
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        process_message(msg);
    return app_exit_code;
}
