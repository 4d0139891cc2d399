#include "ui/preflight/preflight_dialog.h"

#include "core/app.h"
#include "core/trace.h"

void open_preflight_dialog() {
    show_notice(L"The pre-flight check is not available in this build of Vorlith.", app_caption,
                MB_ICONINFORMATION);
}

// Only the dialog posts this message, and it cannot be opened yet.
void preflight_deferred_start(int) {}
