#include "diagnostics/diagnostic_report.h"

#include "core/app.h"
#include "core/trace.h"

void create_diagnostic_report() {
    show_notice(L"Creating a diagnostic report is not available in this build of Vorlith.", app_caption,
                MB_ICONINFORMATION);
}
