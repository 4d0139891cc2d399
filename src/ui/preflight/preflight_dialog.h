#pragma once
// The pre-flight check dialog: what will be recorded (with a still preview), whether the microphone
// and system audio deliver sound, how long the disk lasts, what the encoder will produce, and a
// 5-second test whose result comes back into the dialog. It never starts a recording itself: it
// closes and posts WM_REC_PREFLIGHT_START to the main window, whose handler runs the start.
// User-interface thread only.
#include <windows.h>

#include <cstdint>

#include "core/modeless_dialogs.h"
#include "ui/preflight/preflight_rules.h"

// Why nothing starts from the dialog while the settings dialog is open.
inline constexpr wchar_t settings_open_text[] = L"Close Settings before starting a recording.";

// The dialog's process-wide record; zero at program start. The target fields keep their values
// between openings; capture requests and the region overlay write them before they open the dialog.
struct Preflight {
    int32_t mode;       // CaptureType: 1 window, 2 monitor, 3 region
    HMONITOR monitor;   // monitor mode: the monitor; region mode: the region's monitor
    HWND window;        // window mode: the window
    bool region_chosen; // a region has been chosen
    RECT region;        // the region, relative to the monitor's top-left corner
    HFONT font;         // the dialog font at the dialog's DPI; deleted with the dialog
    wchar_t
        status_text[preflight_status_capacity]; // a start-check failure, a failed start or the test result
    bool test_pending;                          // a test was requested and its result not reported yet
    bool test_limits_active;      // the length and size limits are replaced in memory for the test
    wchar_t test_file[MAX_PATH];  // the test recording's final path, taken when it started
    SavedTestLimits saved_limits; // the user's limits while the test replaces them
};
extern Preflight preflight;

// The open dialog is preflight_dialog_window (core/modeless_dialogs.h, with close_preflight_dialog):
// the main loop gives it keyboard navigation and turns Enter into "Start recording".

// What the dialog needs from the layers above it, set by the shell at start-up. A null member is
// treated as a failure (free space "could not be checked"; settings accepted without re-registering).
struct PreflightHooks {
    bool (*query_free_space)(const wchar_t* folder, uint64_t& bytes_out, DWORD& error_out);
    ByteTextFunction format_free_space;
    // Opens the settings dialog as the tray does (the user's own settings; after OK saved and the
    // shortcuts registered again); 1 after OK, else 0. Null: the button does nothing.
    int (*open_settings)();
};
extern PreflightHooks preflight_hooks;

// The settings as the user set them: `settings`, with the user's own limits in place of a test's.
// What the settings dialog shows and what the settings file receives, so a test's limits never reach
// either.
Settings preflight_user_settings();
// Takes settings the user accepted (edited from preflight_user_settings) into `settings`. While a test's
// limits are in memory they stay there, and the accepted limits are the ones the test gives back.
void preflight_accept_user_settings(const Settings& accepted);

// Opens the dialog, or refreshes and activates it when it is open (also after a region choice).
void open_preflight_dialog();

// Restores the user's limits when a test replaced them and forgets the test (a start that did not
// happen or failed). Nothing when no test is pending.
void preflight_abandon_test();
// At the end of every stop: when a test is pending, restores the limits, writes the result into the
// status text and reopens the dialog with it (unless the program is exiting).
void preflight_test_result();
