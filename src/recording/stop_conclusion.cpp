#include "recording/stop_conclusion.h"

#include <windows.h>

#include "core/app.h"
#include "core/settings.h"
#include "core/text_format.h"
#include "core/trace.h"
#include "core/notices.h"
#include "base/long_path.h"
#include "output/manifest_file.h"
#include "ui/dialogs/saved_dialog.h"
#include "output/pending_manifest_file.h"
#include "recording/manifest_saving.h"
#include "recording/session_end.h"
#include "core/recording.h"
#include "recording/stop_outcome.h"

namespace {

void tell(const StopOutcomeReport& report) {
    // The session has ended: a box would hold the end of the session's message until Windows ends
    // the process, and nobody is there to read it.
    if (session_ended() && report.message != MessageKind::none && !cli_mode) {
        trace_event(L"stop.notice_skipped_session_end");
        return;
    }
    switch (report.message) {
    case MessageKind::none: break;
    case MessageKind::box_outside_cli:
        if (!cli_mode) MessageBoxW(nullptr, report.text, report.caption, report.icon);
        break;
    case MessageKind::box_always: MessageBoxW(nullptr, report.text, report.caption, report.icon); break;
    case MessageKind::notice: show_notice(report.text, report.caption, report.icon); break;
    }
}

void report_manifest_failure() {
    wchar_t text[1024];
    format_text(text, 1024, L"The recording was saved, but its JSON manifest could not be written:\n\n%ls",
                !manifest_info.manifest_path.empty() ? manifest_info.manifest_path.c_str()
                                                     : recording.final_path.c_str());
    if (cli_mode)
        console_warning(text);
    else
        tray_balloon(L"Recording saved, but its JSON manifest could not be written.", app_caption, 2);
    tray_report_problem(L"manifest not written");
    trace_event(L"manifest.write_failed");
}

// The rest of the stop once the manifest's save has ended (from whichever message loop saw that).
StopConcluded stop_concluded = nullptr;
bool saved_early = false;
// The outcome of a saved recording, told once its manifest (or at least its pending marker) is on
// disk: a box may wait for a user who has gone, while the session ends under it.
StopOutcomeReport saved_report;
bool saved_report_pending = false;

void after_manifest_save(bool written, bool exit_pending) {
    if (!written) report_manifest_failure();
    if (saved_report_pending) {
        saved_report_pending = false;
        tell(saved_report);
    }
    // A recording that ended early has told the user already; the window is for a clean save, and
    // not for a program that is closing.
    if (!cli_mode && !app_exiting && !exit_pending && !saved_early && !session_ended())
        show_saved_dialog(written);
    const StopConcluded done = stop_concluded;
    stop_concluded = nullptr;
    if (done) done();
}

} // namespace

bool conclude_recording_file(const StopConclusion& c, ManifestFacts facts, StopConcluded done) {
    bool saved = false;
    if (!recording.temp_path.empty()) {
        bool moved = false;
        const std::wstring temp_file = file_api_path(recording.temp_path);
        const std::wstring final_file = file_api_path(recording.final_path);
        if (c.finalized) {
            // Never replace: a file that took the final name during the recording belongs to someone
            // else. The recording then keeps its temporary name and says so.
            moved = MoveFileExW(temp_file.c_str(), final_file.c_str(), MOVEFILE_COPY_ALLOWED) != FALSE;
            if (!moved) trace_eventf(L"stop.rename_failed error=%lu", GetLastError());
        }
        StopOutcomeFacts facts_now{};
        facts_now.stalled = c.stalled;
        facts_now.has_video = c.has_video;
        facts_now.write_failed = c.write_failed;
        facts_now.finalized = c.finalized;
        facts_now.moved = moved;
        facts_now.crash_safe = recording.fragmented;
        facts_now.stalled_stop = recording.stalled_stop.load();
        facts_now.device_lost = c.device_lost;
        StopOutcomeReport report;
        compose_stop_outcome(facts_now, recording.temp_path.c_str(), recording.final_path.c_str(), report);
        if (report.delete_file) DeleteFileW(moved ? final_file.c_str() : temp_file.c_str());
        if (report.exit_code_3 && cli_mode && app_exit_code == 0) app_exit_code = 3;
        if (report.problem) tray_report_problem(L"recording ended early");
        if (report.saved) {
            saved_report = report;
            saved_report_pending = true;
        } else {
            tell(report); // no manifest follows
        }
        switch (report.kept) {
        case KeptName::final_name: break;
        case KeptName::temporary_name: recording.final_path = recording.temp_path; break;
        case KeptName::none: recording.final_path.clear(); break;
        }
        recording.temp_path.clear();
        saved = report.saved;
    }
    trace_event(L"stop.rename_done");

    if (settings.OpenFolder && !recording.final_path.empty() && !session_ended())
        open_folder_and_select(recording.final_path.c_str());

    if (saved) {
        const bool stopped_early = c.write_failed || c.device_lost || recording.stalled_stop.load();
        facts.final_path = recording.final_path.c_str();
        fill_manifest_info(facts, stopped_early);
        stop_concluded = done;
        saved_early = stopped_early;
        if (session_ended()) {
            // No time for the hash: the marker lets the next start write the manifest.
            const bool marked = write_pending_marker(manifest_info);
            trace_event(marked ? L"manifest.left_pending" : L"manifest.pending_marker_failed");
            after_manifest_save(marked, true);
        } else {
            (void)write_manifest_while_pumping(manifest_info, after_manifest_save);
        }
    } else if (done) {
        done();
    }
    return saved;
}
