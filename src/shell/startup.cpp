#include "shell/startup.h"

#include <objbase.h>

#include "core/app.h"
#include "shell/background_threads.h"
#include "core/command_line.h"
#include "core/hotkeys.h"
#include "shell/main_window.h"
#include "core/modeless_dialogs.h"
#include "core/settings_store.h"
#include "shell/report_command.h"
#include "shell/self_test_command.h"
#include "core/trace.h"
#include "shell/tray.h"
#include "core/ui_resources.h"
#include "shell/preflight_start.h"
#include "shell/startup_recovery.h"
#include "base/long_path.h"
#include "base/windows_version.h"
#include "capture/capture.h"
#include "capture/frame_path.h"
#include "encode/encoder.h"
#include "encode/gpu_stages.h"
#include "encode/media_foundation.h"
#include "core/recording.h"
#include "recording/capture_request.h"
#include "ui/overlays/region_overlay.h"

namespace {

// A "--report" run reads the legacy file as it is and migrates nothing: a report changes no setting.
void load_settings(bool migrate) {
    settings_set_defaults(settings);
    if (ini_path.empty()) return; // no settings file can be named: the defaults, nothing read
    std::wstring legacy;
    if (!path_exists(ini_path) && legacy_settings_path(legacy) && path_exists(legacy)) {
        settings_load(settings, legacy.c_str());
        if (migrate) settings_save(settings); // the migration: every key now lives in our own file
        return;
    }
    settings_load(settings, ini_path.c_str()); // a missing file leaves the defaults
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

// The instance is claimed with a named mutex in this session before anything else, because the
// main window that a later start looks for exists only after the background threads.
// The handle stays open for the life of the process; Windows releases it at the end.
constexpr wchar_t instance_mutex_name[] = L"Local\\vorlith-single-instance";
constexpr DWORD instance_window_wait_ms = 3000;

// Wakes the running instance when its window appears within the bounded wait; leaves quietly
// otherwise (it may still be showing a start-up message).
void activate_running_instance(DWORD wait_ms) {
    for (DWORD waited = 0;; waited += 50) {
        if (const HWND running = FindWindowW(main_window_class_name, nullptr)) {
            PostMessageW(running, WM_REC_ACTIVATE, 0, 0);
            return;
        }
        if (waited >= wait_ms) return;
        Sleep(50);
    }
}

// ini_path from the executable's whole path, however long; never cut (a cut path names another file,
// perhaps in a parent folder). False, with ini_path empty, when no settings path can be formed.
bool form_settings_path() {
    std::wstring exe;
    return module_file_path(exe) && settings_path_for_exe(exe.c_str(), ini_path);
}

} // namespace

bool claim_single_instance() {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, instance_mutex_name);
    const DWORD error = GetLastError();
    if (mutex && error == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        activate_running_instance(instance_window_wait_ms);
        return false;
    }
    if (!mutex) trace_call_failed(L"startup.instance_mutex_failed", L"CreateMutexW", error);
    // Claimed (or no mutex could be made): an instance without the mutex may still run.
    if (FindWindowW(main_window_class_name, nullptr)) {
        activate_running_instance(0);
        return false;
    }
    return true; // `mutex` is deliberately kept open until the process ends
}

int app_run(HINSTANCE instance) {
    // Every DLL loaded from here on comes from System32 only, never from the exe's folder (a DLL planted
    // beside it in Downloads would run with the user's rights). Traced once the settings are read.
    const DWORD dll_directories_error =
        SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) ? ERROR_SUCCESS : GetLastError();
    const auto trace_dll_directories = [dll_directories_error] {
        if (dll_directories_error != ERROR_SUCCESS)
            trace_call_failed(L"startup.dll_directories_failed", L"SetDefaultDllDirectories",
                              dll_directories_error);
    };

    // The command line: normal mode, command-line mode, or the end (invalid, --help, --version).
    app_exit_code = 0;
    if (!parse_command_line()) return app_exit_code; // 1 when invalid, 0 after --help or --version

    // One normal instance: a second start wakes the first and leaves. A "--report" or "--self-test" run
    // is no instance: it may run beside the tray program.
    if (!cli_mode && !claim_single_instance()) return 0;

    // The self-test: no tray, no recovery, the settings as they are (nothing migrated). It checks the
    // Windows version itself, as one of its lines.
    if (command_line.self_test) {
        (void)form_settings_path();
        (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        load_settings(false);
        trace_dll_directories();
        AttachConsole(ATTACH_PARENT_PROCESS); // fails without one; redirected output still works
        return run_self_test_command();
    }

    // Windows 10 1903 or newer.
    WindowsVersion version{};
    if (!read_windows_version(version) || !windows_version_supported(version.major, version.build)) {
        show_notice(L"Windows 10 Version 1903, May 2019 Update (19H1) or newer is required!", app_caption,
                    MB_ICONWARNING);
        return cli_mode ? 1 : 0;
    }

    // The settings file is the executable's path with ".ini", at any length the system allows.
    const bool settings_path_formed = form_settings_path();

    // COM for this thread, then the settings (with the one-time legacy migration).
    (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); // not checked: nothing here can do without it
    load_settings(!command_line.report);
    trace_dll_directories();

    // A diagnostic report from the command line: no tray, no recording, no recovery.
    if (command_line.report) {
        AttachConsole(ATTACH_PARENT_PROCESS); // fails without one; redirected output still works
        return run_report_command();
    }

    // Command-line mode: the parent's console, and the options' overrides (never saved).
    if (cli_mode) {
        AttachConsole(ATTACH_PARENT_PROCESS); // fails without one; redirected output still works
        apply_command_line_overrides();
    }
    if (!settings_path_formed)
        show_notice(L"Vorlith cannot keep its settings because the path of its folder is too long. It runs "
                    L"on the default settings and writes no settings file. Move vorlith.exe to a folder with "
                    L"a shorter path to keep settings.",
                    app_caption, MB_ICONWARNING);
    // Windows.Graphics.Capture, with the frame path's on_frame.
    capture_init(on_frame);

    // Media Foundation, loaded at run time: without it (Windows "N" editions lacking the Media Feature
    // Pack) the program still runs, and a recording attempt says what is missing.
    (void)media_foundation_start();

    // The process-wide encoder and the audio capture states are prepared here. The GPU shaders
    // compile in the background meanwhile, so the first recording does not wait for them.
    shader_compile_start();
    (void)encoder_process_init(encoder); // a failure is traced; encoder_create then fails

    // The clock, the locks and the two background threads.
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

    // Cursors, fonts, icons; then the main window (its WM_CREATE adds the tray icon).
    load_ui_resources(instance);
    if (!ui_resources.paused_icon)
        ui_resources.paused_icon = make_paused_icon().release(); // kept for the run
    install_preflight_hooks();
    main_window = create_main_window(instance);
    if (!main_window) {
        trace_call_failed(L"startup.window_failed", L"CreateWindowExW", GetLastError());
        return 0;
    }

    // Unfinished recordings and pending manifests of an earlier run, on a worker of their own once the
    // window and its tray icon exist: nothing here waits for files. The exit waits for it.
    startup_recovery_start(main_window, settings.OutputFolder);

    // Command-line mode starts its one capture at once; normal mode registers the shortcuts.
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

    // The message loop, until WM_QUIT.
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        process_message(msg);
    // Balances start-up's MFStartup, unless an encoder worker that never ended may still use it.
    if (!encoder.worker && !encoder.worker_abandoned.load()) media_foundation_stop();
    return app_exit_code;
}
