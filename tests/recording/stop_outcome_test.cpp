// The outcome of a stop: which name the file keeps, exit code, problem text and the exact message.
#include <gtest/gtest.h>

#include <string>

#include "recording/stop_outcome.h"

namespace {

const wchar_t temp[] = L"C:\\V\\a.tmp.mp4";
const wchar_t fin[] = L"C:\\V\\a.mp4";

TEST(StopOutcomeReport, RowsDecideNameExitCodeAndMessageKind) {
    struct Case {
        const char* what;
        StopOutcomeFacts f; // stalled, has_video, write_failed, finalized, moved, crash_safe, stalled_stop,
                            // device_lost
        StopOutcome outcome;
        KeptName kept;
        // Expected report fields, one per member compared in the loop below; `exit3` is the
        // expected exit_code_3 and `del` the expected delete_file.
        bool saved, exit3, problem, del;
        MessageKind message;
        const wchar_t* caption;
        // A null caption with icon 0 is the row that expects no message at all.
        uint32_t icon;
        // Compared by pointer with temp and fin in the loop, so it must be one of those two arrays
        // or nullptr, never an equal string stored elsewhere.
        const wchar_t* named; // the path the text names: temp, fin or none
    };
    // Rows to note: a stalled stop (seventh fact) after a finalise and move still saves under the
    // final name but sets exit code 3 and a problem; a moved file after a write failure still
    // saves but always gets a box; only "nothing recorded" deletes the file and keeps no name; a
    // taken final name keeps the temporary name without counting as a problem.
    const Case cases[] = {
        {"stalled, crash-safe",
         {true, true, false, false, false, true, true, false},
         StopOutcome::stalled,
         KeptName::temporary_name,
         false,
         true,
         true,
         false,
         MessageKind::box_outside_cli,
         L"Recording Stopped Early",
         outcome_icon_warning,
         temp},
        {"stalled, not crash-safe",
         {true, false, false, false, false, false, false, false},
         StopOutcome::stalled,
         KeptName::temporary_name,
         false,
         true,
         true,
         false,
         MessageKind::box_outside_cli,
         L"Recording Not Saved",
         outcome_icon_error,
         temp},
        {"nothing recorded",
         {false, false, false, true, true, true, false, false},
         StopOutcome::nothing,
         KeptName::none,
         false,
         true,
         false,
         true,
         MessageKind::notice,
         L"Nothing Recorded",
         outcome_icon_information,
         nullptr},
        {"clean save",
         {false, true, false, true, true, true, false, false},
         StopOutcome::saved,
         KeptName::final_name,
         true,
         false,
         false,
         false,
         MessageKind::none,
         nullptr,
         0,
         nullptr},
        {"saved after the watchdog",
         {false, true, false, true, true, true, true, false},
         StopOutcome::saved,
         KeptName::final_name,
         true,
         true,
         true,
         false,
         MessageKind::box_outside_cli,
         L"Recording Stopped Early",
         outcome_icon_warning,
         fin},
        {"saved after a write failure",
         {false, true, true, true, true, true, false, false},
         StopOutcome::saved,
         KeptName::final_name,
         true,
         true,
         true,
         false,
         MessageKind::box_always,
         L"Recording Stopped",
         outcome_icon_error,
         fin},
        {"write failure, not renamed",
         {false, true, true, false, false, true, false, false},
         StopOutcome::write_failed,
         KeptName::temporary_name,
         false,
         true,
         true,
         false,
         MessageKind::notice,
         L"Recording Not Saved",
         outcome_icon_error,
         temp},
        {"final name taken",
         {false, true, false, true, false, true, false, false},
         StopOutcome::rename_failed,
         KeptName::temporary_name,
         false,
         true,
         false,
         false,
         MessageKind::notice,
         L"Recording Saved With a Temporary Name",
         outcome_icon_warning,
         temp},
        {"not finalised",
         {false, true, false, false, false, false, false, false},
         StopOutcome::unfinished,
         KeptName::temporary_name,
         false,
         true,
         true,
         false,
         MessageKind::notice,
         L"Recording Not Saved",
         outcome_icon_error,
         temp},
        // A lost graphics device ends the recording early: it is no clean save, and not the disk's fault.
        {"saved after the graphics device was lost",
         {false, true, false, true, true, true, false, true},
         StopOutcome::saved,
         KeptName::final_name,
         true,
         true,
         true,
         false,
         MessageKind::notice,
         L"Recording Stopped Early",
         outcome_icon_warning,
         fin},
    };
    // A fresh report per row, so no field carries over from the previous case.
    for (const Case& c : cases) {
        StopOutcomeReport r;
        compose_stop_outcome(c.f, temp, fin, r);
        EXPECT_EQ(r.outcome, c.outcome) << c.what;
        EXPECT_EQ(r.kept, c.kept) << c.what;
        EXPECT_EQ(r.saved, c.saved) << c.what;
        EXPECT_EQ(r.exit_code_3, c.exit3) << c.what;
        EXPECT_EQ(r.problem, c.problem) << c.what;
        EXPECT_EQ(r.delete_file, c.del) << c.what;
        EXPECT_EQ(r.message, c.message) << c.what;
        // A null caption is compared as the empty string, so the clean-save row, which expects
        // none, passes whether the report leaves it null or empty.
        EXPECT_EQ(std::wstring(r.caption ? r.caption : L""), std::wstring(c.caption ? c.caption : L""))
            << c.what;
        EXPECT_EQ(r.icon, c.icon) << c.what;
        // Built straight from r.text, so the report must supply a text pointer for every row, the
        // clean save included, even when it names no file.
        const std::wstring text(r.text);
        // Each path is looked for on its own; since fin is not a substring of temp, a text naming
        // the temporary file fails the fin check and the reverse.
        EXPECT_EQ(text.find(temp) != std::wstring::npos, c.named == temp) << c.what;
        EXPECT_EQ(text.find(fin) != std::wstring::npos, c.named == fin) << c.what;
        // The shared folder prefix catches any path in the text, so rows with named == nullptr
        // prove the text names no file at all.
        EXPECT_EQ(text.find(L"C:\\V\\") != std::wstring::npos, c.named != nullptr) << c.what;
    }
}

// Exact wording for single cases, then the closing sentence of the write-failure text for
// combinations of finalized and crash_safe.
TEST(StopOutcomeReport, TextsNameTheRightFile) {
    StopOutcomeReport r;
    // Finalised but not moved, with no write failure: the rename-failed text naming the temporary
    // path.
    compose_stop_outcome({false, true, false, true, false, true, false, false}, temp, fin, r);
    EXPECT_EQ(std::wstring(r.text),
              L"The recording was saved but could not be given its final name. It remains "
              L"here:\n\nC:\\V\\a.tmp.mp4\n\nYou can rename this file yourself; it is a "
              L"complete recording.");
    // A write failure after finalise and move names the final path and says the file still plays,
    // even though crash_safe is false here.
    compose_stop_outcome({false, true, true, true, true, false, false, false}, temp, fin, r);
    EXPECT_EQ(
        std::wstring(r.text),
        L"The recording stopped early because the file could not be written. This usually means the disk is "
        L"full or the output folder is no longer available.\n\nEverything recorded up to that point was "
        L"saved "
        L"here:\n\nC:\\V\\a.mp4\n\nYou can still play this file.");
    // Write failures whose file kept its temporary name; the closing sentence is chosen by these
    // two facts.
    struct Tail {
        bool finalized, crash_safe;
        const wchar_t* want_end;
    };
    // Finalised means a complete file to rename, otherwise crash-safe means playable up to the
    // stop, and neither means it needs repair.
    const Tail tails[] = {
        {true, false, L"\n\nYou can rename this file yourself; it is a complete recording."},
        {false, true, L"\n\nIt plays up to the point where it stopped."},
        {false, false, L"\n\nThe file is unfinished and will not play until it is repaired."}};
    for (const Tail& t : tails) {
        compose_stop_outcome({false, true, true, t.finalized, false, t.crash_safe, false, false}, temp, fin,
                             r);
        const std::wstring text(r.text);
        const std::wstring end(t.want_end);
        // Stops the test before substr: with a shorter text the start position would wrap around
        // and substr would throw std::out_of_range.
        ASSERT_GE(text.size(), end.size());
        EXPECT_EQ(text.substr(text.size() - end.size()), end);
        // Whatever the tail, the temporary path follows "kept here:" directly.
        EXPECT_NE(text.find(L"kept here:\n\nC:\\V\\a.tmp.mp4"), std::wstring::npos);
    }
    // Not finalised, not crash-safe, no write failure and no lost device: the text blames the disk
    // or folder and says the file needs repair.
    compose_stop_outcome({false, true, false, false, false, false, false, false}, temp, fin, r);
    EXPECT_EQ(std::wstring(r.text),
              L"The recording could not be finished, so the unfinished file has been kept:\n\n"
              L"C:\\V\\a.tmp.mp4\n\nThis usually means the disk is full or the output folder "
              L"is no longer writable. The file will not play until it is repaired.");
    // A lost graphics device names the device, never the disk.
    compose_stop_outcome({false, true, false, true, true, true, false, true}, temp, fin, r);
    // Saved under the final name despite the lost device, so the text names fin and says it still
    // plays.
    EXPECT_EQ(std::wstring(r.text),
              L"The graphics device was lost (the display driver was reset or updated), so the recording was "
              L"ended early. Everything recorded up to that point was saved here:\n\nC:\\V\\a.mp4\n\nYou "
              L"can still play this file.");
    // Not finalised but crash-safe with a lost device: the unfinished-file opening, the device
    // sentence in place of the disk sentence, and the same crash-safe tail as the write-failure
    // case.
    compose_stop_outcome({false, true, false, false, false, true, false, true}, temp, fin, r);
    EXPECT_EQ(std::wstring(r.text),
              L"The recording could not be finished, so the unfinished file has been kept:\n\n"
              L"C:\\V\\a.tmp.mp4\n\nThe graphics device was lost (the display driver was reset or updated). "
              L"It plays up to the point where it stopped.");
}

} // namespace
