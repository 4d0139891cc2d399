/*
 * Runs the start that the pre-flight dialog deferred, and gives the dialog its hooks. The start is
 * refused while exiting, while recording or while settings are open. Otherwise it runs the start
 * for the dialog's mode between the start flags. A test then gets its file name, and a failed
 * start reopens the dialog with the failure.
 */
#include "shell/preflight_start.h"

#include "core/app.h"
#include "core/text_format.h"
#include "core/trace.h"
#include "shell/tray.h"
#include "recording/recording_control.h"
#include "recording/output_names.h"
#include "core/recording.h"
#include "recording/recording_files.h"
#include "recording/capture_request.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/preflight/preflight_dialog.h"

void preflight_deferred_start(int test) {
    if (app_exiting || recording.active) {
        if (test) preflight_abandon_test();
        return;
    }
    // Settings opened after the request (this message may arrive inside its modal loop): nothing starts
    // behind it; the dialog comes back saying why.
    if (settings_dialog_open || settings_dialog_window()) {
        trace_event(L"preflight.start_refused_settings_open");
        if (test) preflight_abandon_test();
        copy_text(preflight.status_text, preflight_status_capacity, settings_open_text);
        open_preflight_dialog();
        return;
    }
    trace_event(L"preflight.deferred_start");
    start_in_progress = true;
    requested_capture_type = preflight.mode;
    // Test naming needs both the message's flag and a test still pending in the dialog. It is
    // cleared right after the start so that later starts get normal names.
    preflight_test_naming = test != 0 && preflight.test_pending;
    switch (preflight.mode) {
    case capture_monitor: start_monitor_recording(preflight.monitor); break;
    case capture_window: start_window_recording(preflight.window); break;
    // Any mode other than monitor or window starts a region recording with the dialog's monitor
    // and region.
    default: start_region_recording(preflight.monitor, preflight.region); break;
    }
    preflight_test_naming = false;
    start_in_progress = false;
    const bool active = recording.active;
    if (!active) tray_report_problem(L"recording did not start");
    trace_eventf(L"preflight.started recording=%d", active ? 1 : 0);
    if (active) {
        // The test's final path goes back to the dialog, so it can name the file the test
        // produced.
        if (test) copy_text(preflight.test_file, MAX_PATH, recording.final_path.c_str());
        return;
    }
    if (test) preflight_abandon_test();
    copy_text(preflight.status_text, preflight_status_capacity, start_failed_text);
    open_preflight_dialog();
}

void install_preflight_hooks() {
    preflight_hooks.query_free_space = query_free_space;
    preflight_hooks.format_free_space = format_free_space;
    preflight_hooks.open_settings = tray_open_settings;
}
