#include "app/startup.h"

#include <mfapi.h>
#include <objbase.h>
#include <shlwapi.h>

#include "app/app.h"
#include "app/command_line.h"
#include "app/hotkeys.h"
#include "app/main_window.h"
#include "app/settings_store.h"
#include "app/trace.h"
#include "app/tray.h"
#include "app/ui_resources.h"
#include "base/windows_version.h"
#include "audio/audio_thread.h"
#include "capture/capture.h"
#include "capture/frame_path.h"
#include "encode/encoder.h"
#include "capture/video_tick_thread.h"
#include "encode/gpu_stages.h"
#include "output/recovery.h"
#include "recording/recording.h"
#include "ui/overlays/capture_request.h"
#include "ui/overlays/region_overlay.h"

HWND preflight_dialog_window = nullptr;
HWND saved_dialog_window = nullptr;

namespace {

constexpr int preflight_start_command = 2117;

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

bool focus_is_dropped_combo(HWND focus) {
    wchar_t class_name[64];
    if (!focus || !GetClassNameW(focus, class_name, 64)) return false;
    return lstrcmpiW(class_name, L"ComboBox") == 0 && SendMessageW(focus, CB_GETDROPPEDSTATE, 0, 0) != 0;
}

void close_thread_state() {
    for (HANDLE* h : {&audio_thread, &video_tick_thread, &audio_wake_event, &video_wake_event}) {
        if (*h) CloseHandle(*h);
        *h = nullptr;
    }
    DeleteCriticalSection(&audio_lock);
    DeleteCriticalSection(&video_lock);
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

bool start_background_threads() {
    audio_wake_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    audio_thread = CreateThread(nullptr, 0, audio_thread_main, nullptr, 0, nullptr);
    video_wake_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    video_tick_thread = CreateThread(nullptr, 0, video_tick_thread_main, nullptr, 0, nullptr);
    if (audio_wake_event && audio_thread && video_wake_event && video_tick_thread) return true;
    // A thread that did start is waiting on an event that may not exist; it ends when its wait fails.
    close_thread_state();
    return false;
}

void process_message(MSG& msg) {
    if (preflight_dialog_window) {
        const HWND dialog = preflight_dialog_window;
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN && IsWindow(dialog) &&
            (msg.hwnd == dialog || IsChild(dialog, msg.hwnd))) {
            const HWND focus = GetFocus();
            if (!focus_is_dropped_combo(focus) && focus != dialog) {
                SendMessageW(dialog, WM_COMMAND, preflight_start_command, 0);
                return;
            }
        }
        if (IsDialogMessageW(dialog, &msg)) return;
    }
    if (saved_dialog_window && IsDialogMessageW(saved_dialog_window, &msg)) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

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
    // 9. Windows.Graphics.Capture, with the frame path's on_frame.
    capture_init(on_frame);

    // 10. Media Foundation; the result is not checked (a failed start-up shows at encoder creation).
    (void)MFStartup(MF_VERSION, MFSTARTUP_LITE);

    // 11.-12. The process-wide encoder and the audio capture states are prepared here. The GPU shaders
    // compile in the background meanwhile, so the first recording does not wait for them.
    shader_compile_start();
    (void)encoder_process_init(encoder); // a failure is traced; encoder_create then fails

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
    if (!ui_resources.paused_icon) ui_resources.paused_icon = make_paused_icon();
    main_window = create_main_window(instance);
    if (!main_window) return 0;

    // 19. Command-line mode starts its one capture at once; normal mode registers the shortcuts.
    if (cli_mode) {
        if (cli_minimize) ShowWindow(main_window, SW_MINIMIZE);
        begin_capture(cli_capture_type);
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

void app_shutdown() {
    app_exiting = true;
    close_preflight_dialog();
    if (countdown_running()) cancel_countdown();
    // The recording HUD is destroyed here once it exists.
    if (recording.active) stop_recording(); // the full stop sequence, before the threads are joined

    if (!encoder_stop_timed_out) {
        audio_thread_quit = true;
        video_thread_quit = true;
        SetEvent(audio_wake_event);
        SetEvent(video_wake_event);
        // Unbounded: both threads check their quit flag right after every wake, and nothing they do
        // can block once no recording is active (a stuck encoder sets encoder_stop_timed_out instead).
        WaitForSingleObject(audio_thread, INFINITE);
        WaitForSingleObject(video_tick_thread, INFINITE);
        close_thread_state();
    }
    tray_remove(main_window);
    PostQuitMessage(0);
}
