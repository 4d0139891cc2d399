#include "shell/shutdown.h"

#include "core/app.h"
#include "shell/background_threads.h"
#include "core/modeless_dialogs.h"
#include "shell/startup_recovery.h"
#include "shell/tray.h"
#include "core/recording.h"
#include "recording/recording_control.h"
#include "recording/capture_request.h"
#include "recording/manifest_saving.h"

void app_shutdown() {
    app_exiting = true;
    close_preflight_dialog();
    if (countdown_running()) cancel_countdown();
    // The recording HUD is destroyed here once it exists.
    if (recording.active) stop_recording(); // the full stop sequence, before the threads are joined
    finish_manifest_save();                 // a manifest still being saved is written before the end
    // The start-up recovery is finished before the end (a command-line run may end first), so that no
    // run leaves a recording half recovered; at the end of the session only within its deadline.
    startup_recovery_wait();

    // A stuck encoder worker may still use the threads' state: then they are left alone.
    if (!encoder_stop_timed_out) stop_background_threads();
    tray_remove(main_window);
    PostQuitMessage(0);
}
