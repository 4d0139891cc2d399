/*
 * Turns a stop's facts into the report the caller acts on. choose_stop_outcome picks the row, and
 * a switch on it sets the name the file keeps, deletion, exit code, tray problem, message,
 * caption, icon and text. Each report starts from the defaults of a failed stop, and each row
 * changes only what differs from them.
 */
#include "recording/stop_outcome.h"

#include "core/text_format.h"

void compose_stop_outcome(const StopOutcomeFacts& f, const wchar_t* temp_path, const wchar_t* final_path,
                          StopOutcomeReport& r) {
    // Zeroing first leaves saved and delete_file false, message none and caption null for any row
    // that sets none of them, as the clean save does.
    r = StopOutcomeReport{};
    r.outcome = choose_stop_outcome(f.stalled, f.has_video, f.write_failed, f.finalized, f.moved);
    // These defaults are shared by the failed rows: the temporary name stays, command-line mode
    // exits with 3, and the tray reports a problem.
    r.kept = KeptName::temporary_name;
    r.exit_code_3 = true;
    r.problem = true;
    switch (r.outcome) {
    // The box shows only outside command-line mode, and crash_safe alone chooses between the text
    // saying the file plays and the one saying it needs repair.
    case StopOutcome::stalled:
        r.message = MessageKind::box_outside_cli;
        if (f.crash_safe) {
            r.caption = L"Recording Stopped Early";
            r.icon = outcome_icon_warning;
            format_text(
                r.text, outcome_text_capacity,
                L"Vorlith's encoder stopped responding, so the recording was ended early.\n\nThe file was "
                L"written in a crash-safe format, so it plays up to the point where it stopped. It has been "
                L"kept here:\n\n%ls\n\nVorlith will now close; please start it again before recording.",
                temp_path);
        } else {
            r.caption = L"Recording Not Saved";
            r.icon = outcome_icon_error;
            format_text(
                r.text, outcome_text_capacity,
                L"Vorlith's encoder stopped responding and the recording could not be finished.\n\nThe "
                L"unfinished file has been kept here:\n\n%ls\n\nIt will not play until it is repaired. "
                L"Vorlith will now close; please start it again before recording.",
                temp_path);
        }
        break;
    // Nothing was recorded, so the file is deleted and final_path cleared with no tray problem.
    // exit_code_3 keeps its default, so command-line mode still exits with 3.
    case StopOutcome::nothing:
        r.kept = KeptName::none;
        r.delete_file = true;
        r.problem = false;
        r.message = MessageKind::notice;
        r.caption = L"Nothing Recorded";
        r.icon = outcome_icon_information;
        format_text(
            r.text, outcome_text_capacity,
            L"Nothing was recorded.\n\nThe recording was too short to capture a picture, so no file was "
            L"saved.");
        break;
    // The checks run stalled_stop, then device_lost, then write_failed, so the first that holds
    // wins. For example, a lost device together with a failed write gets the notice, not
    // box_always.
    case StopOutcome::saved:
        r.saved = true;
        r.kept = KeptName::final_name;
        if (f.stalled_stop) {
            r.message = MessageKind::box_outside_cli;
            r.caption = L"Recording Stopped Early";
            r.icon = outcome_icon_warning;
            format_text(
                r.text, outcome_text_capacity,
                L"The encoder stopped responding for several seconds, so the recording was ended early. "
                L"Everything recorded up to that point was saved here:\n\n%ls\n\nYou can still play this "
                L"file.",
                final_path);
        } else if (f.device_lost) {
            r.message = MessageKind::notice;
            r.caption = L"Recording Stopped Early";
            r.icon = outcome_icon_warning;
            format_text(r.text, outcome_text_capacity,
                        L"The graphics device was lost (the display driver was reset or updated), so the "
                        L"recording was ended early. Everything recorded up to that point was saved "
                        L"here:\n\n%ls\n\nYou can still play this file.",
                        final_path);
        } else if (f.write_failed) {
            r.message = MessageKind::box_always;
            r.caption = L"Recording Stopped";
            r.icon = outcome_icon_error;
            format_text(
                r.text, outcome_text_capacity,
                L"The recording stopped early because the file could not be written. This usually means "
                L"the disk is full or the output folder is no longer available.\n\nEverything recorded up "
                L"to that point was saved here:\n\n%ls\n\nYou can still play this file.",
                final_path);
        } else {
            r.exit_code_3 = false;
            r.problem = false;
        }
        break;
    // The last %ls is chosen by finalized first, then crash_safe, so a complete file is called
    // renamable even when it is not crash-safe.
    case StopOutcome::write_failed:
        r.message = MessageKind::notice;
        r.caption = L"Recording Not Saved";
        r.icon = outcome_icon_error;
        format_text(
            r.text, outcome_text_capacity,
            L"The recording was stopped because the file could not be written. This usually means the "
            L"disk is full or the output folder is no longer available.\n\nYour recording has been kept "
            L"here:\n\n%ls\n\n%ls",
            temp_path,
            f.finalized    ? L"You can rename this file yourself; it is a complete recording."
            : f.crash_safe ? L"It plays up to the point where it stopped."
                           : L"The file is unfinished and will not play until it is repaired.");
        break;
    // Reached when the file is finalized but the rename failed and no write failed. The recording
    // is complete, so there is no tray problem, but exit_code_3 stays true.
    case StopOutcome::rename_failed:
        r.problem = false;
        r.message = MessageKind::notice;
        r.caption = L"Recording Saved With a Temporary Name";
        r.icon = outcome_icon_warning;
        format_text(
            r.text, outcome_text_capacity,
            L"The recording was saved but could not be given its final name. It remains here:\n\n%ls\n\n"
            L"You can rename this file yourself; it is a complete recording.",
            temp_path);
        break;
    // Reached when the worker did not finalize and there was no stall and no write failure. The
    // first sentence names a lost device when device_lost is set and the disk otherwise.
    case StopOutcome::unfinished:
        r.message = MessageKind::notice;
        r.caption = L"Recording Not Saved";
        r.icon = outcome_icon_error;
        format_text(
            r.text, outcome_text_capacity,
            L"The recording could not be finished, so the unfinished file has been kept:\n\n%ls\n\n%ls %ls",
            temp_path,
            f.device_lost
                ? L"The graphics device was lost (the display driver was reset or updated)."
                : L"This usually means the disk is full or the output folder is no longer writable.",
            f.crash_safe ? L"It plays up to the point where it stopped."
                         : L"The file will not play until it is repaired.");
        break;
    }
}
