#include "ui/overlays/capture_request.h"

#include "app/trace.h"
#include "app/tray.h"
#include "recording/recording.h"

bool start_in_progress = false;
int32_t requested_capture_type = 0;

void request_capture(CaptureType type) {
    // Neither the pre-flight dialog nor the countdown exists yet: every request starts at once.
    begin_capture(type);
}

void begin_capture(CaptureType type) {
    start_in_progress = true;
    requested_capture_type = type;
    // This build has no capture source (monitor, window or region), so nothing can start. Say so
    // plainly instead of pretending: a box in normal mode, a console line in command-line mode.
    show_notice(L"Screen capture is not available in this build of Vorlith, so the recording did not start.",
                app_caption, MB_ICONERROR);
    start_in_progress = false;
    if (!recording.active) tray_report_problem(L"recording did not start");
}

// No countdown can be started yet (request_capture starts at once), so there is none to step, cancel
// or draw.
bool countdown_running() {
    return false;
}
void cancel_countdown() {}
void countdown_tick() {}
bool countdown_overlay_visible() {
    return false;
}
uint32_t countdown_seconds_left() {
    return 0;
}
void paint_countdown(HDC, const RECT&) {}
