// Deleting diagnostic logs on real files: what is matched, what is never touched, and that only Yes
// deletes. The message boxes are answered from a helper thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/win_test_support.h"
#include "ui/dialogs/delete_logs.h"
#include "update/dialog_answerer.h"

using test_support::DialogAnswerer;
using test_support::file_exists;
using test_support::narrow;
using test_support::TempDir;
using test_support::write_file;

namespace {

// Both the confirmation and the result box carry this caption, so every step below waits for it.
constexpr wchar_t caption[] = L"Delete Diagnostic Logs";

// An output folder with recordings, manifests, sidecars and look-alikes, and an executable folder
// with the run-trace log and its rotated predecessor.
struct LogFolders {
    TempDir output;
    TempDir exe;
    std::wstring runtrace = exe.file(L"vorlith-runtrace.txt");
    // Expected to match: each ends in .mp4.diag.txt or .mp4.stoptrace.txt, in any letter case,
    // directly in the output folder.
    std::vector<std::wstring> sidecars = {
        output.file(L"20261213_101500.mp4.diag.txt"),
        output.file(L"20261213_101500.mp4.stoptrace.txt"),
        output.file(L"clip two.MP4.DIAG.TXT"),
    };
    // The run-trace log and its .old predecessor; the .older file in kept must survive.
    std::vector<std::wstring> logs = {runtrace, runtrace + L".old"};
    // Look-alikes that must survive: a suffix without .mp4, a trailing .bak, a file in a
    // subfolder, the recording and manifest themselves, and the executable folder's other files.
    std::vector<std::wstring> kept = {
        output.file(L"clip.diag.txt"),
        output.file(L"20261213_101500.mp4"),
        output.file(L"20261213_101500.mp4.json"),
        output.file(L"notes.stoptrace.txt"),
        output.file(L"x.mp4.diag.txt.bak"),
        output.file(L"sub\\deep.mp4.diag.txt"),
        exe.file(L"vorlith.ini"),
        exe.file(L"vorlith-runtrace.txt.older"),
    };

    LogFolders() {
        // The subfolder must exist before its file in kept is written; the directory with a
        // matching name checks that only files are counted and deleted.
        CreateDirectoryW(output.file(L"sub").c_str(), nullptr);
        CreateDirectoryW(output.file(L"folder.mp4.diag.txt").c_str(), nullptr); // a matching directory
        for (const auto* list : {&sidecars, &logs, &kept}) {
            for (const auto& f : *list)
                EXPECT_TRUE(write_file(f, "text\r\n")) << narrow(f);
        }
    }
    void expect(const std::vector<std::wstring>& files, bool present, const char* why) const {
        for (const auto& f : files)
            EXPECT_EQ(file_exists(f), present) << why << ": " << narrow(f);
    }
    // Rebuilds the confirmation text exactly, with count and the output folder's path filled in.
    std::wstring question(unsigned count) const {
        return L"Delete " + std::to_wstring(count) +
               L" diagnostic log file(s)?\n\nThis removes vorlith-runtrace.txt next to Vorlith and the "
               L".diag.txt / "
               L".stoptrace.txt files in:\n\n" +
               output.path() + L"\n\nThis cannot be undone.";
    }
};

TEST(DeleteLogs, CountsOnlySidecarsDirectlyInTheFolder) {
    LogFolders folders;
    // Three sidecars, leaving out both run-trace logs and the matching directory; an empty or
    // missing folder counts zero rather than failing.
    EXPECT_EQ(count_sidecars(folders.output.path().c_str(), false), 3u);
    EXPECT_EQ(count_sidecars(L"", false), 0u);
    EXPECT_EQ(count_sidecars(folders.output.file(L"missing").c_str(), false), 0u);
    folders.expect(folders.sidecars, true, "counting deletes nothing");
    EXPECT_TRUE(file_exists(folders.output.file(L"folder.mp4.diag.txt")));
}

TEST(DeleteLogs, YesDeletesOnlyDiagnosticLogs) {
    LogFolders folders;
    // One sidecar is held open without delete sharing: it stays and is not counted.
    HANDLE held = CreateFileW(folders.sidecars[1].c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // Yes to the confirmation, then OK to the result box that follows it.
    DialogAnswerer answers({{caption, IDYES}, {caption, IDOK}});
    delete_diagnostic_logs_at(nullptr, folders.output.path().c_str(), folders.runtrace.c_str());
    // results() joins the helper, and the handle is released only after the deletion ran.
    const auto& seen = answers.results();
    CloseHandle(held);

    ASSERT_TRUE(seen[0].found && seen[1].found);
    // Five asked: three sidecars plus the two run-trace logs, the held file included.
    EXPECT_EQ(seen[0].text, folders.question(5));
    // Four deleted: the five asked for, less the held sidecar.
    EXPECT_EQ(seen[1].text, L"Deleted 4 diagnostic log file(s).");
    folders.expect(folders.logs, false, "run-trace logs deleted");
    EXPECT_FALSE(file_exists(folders.sidecars[0]));
    EXPECT_FALSE(file_exists(folders.sidecars[2]));
    EXPECT_TRUE(file_exists(folders.sidecars[1])) << "a file held open stays";
    folders.expect(folders.kept, true, "never matched");
    EXPECT_TRUE(file_exists(folders.output.file(L"folder.mp4.diag.txt")));
}

TEST(DeleteLogs, NoOrClosingDeletesNothing) {
    // IDCANCEL stands for closing the box; each answer gets fresh folders.
    for (int answer : {IDNO, IDCANCEL}) {
        LogFolders folders;
        DialogAnswerer answers({{caption, answer}});
        delete_diagnostic_logs_at(nullptr, folders.output.path().c_str(), folders.runtrace.c_str());
        const auto& seen = answers.results();
        ASSERT_TRUE(seen[0].found);
        EXPECT_EQ(seen[0].text, folders.question(5));
        folders.expect(folders.sidecars, true, "after No");
        folders.expect(folders.logs, true, "after No");
        folders.expect(folders.kept, true, "after No");
    }
}

TEST(DeleteLogs, NoButtonIsTheDefault) {
    LogFolders folders;
    LONG_PTR yes_style = 0;
    LONG_PTR no_style = 0;
    // The inspect callback reads both button styles on the helper thread before No is pressed.
    DialogAnswerer answers({{caption, IDNO, [&](HWND box) {
                                 yes_style = GetWindowLongPtrW(GetDlgItem(box, IDYES), GWL_STYLE);
                                 no_style = GetWindowLongPtrW(GetDlgItem(box, IDNO), GWL_STYLE);
                             }}});
    delete_diagnostic_logs_at(nullptr, folders.output.path().c_str(), folders.runtrace.c_str());
    ASSERT_TRUE(answers.results()[0].found);
    // The low four bits of a button style hold its type, so this checks which button is the
    // default.
    EXPECT_EQ(no_style & 0xF, BS_DEFPUSHBUTTON);
    EXPECT_EQ(yes_style & 0xF, BS_PUSHBUTTON);
    folders.expect(folders.logs, true, "after No");
}

TEST(DeleteLogs, NothingFoundOnlySaysSo) {
    TempDir output;
    TempDir exe;
    ASSERT_TRUE(write_file(output.file(L"clip.mp4"), "video"));
    const std::wstring runtrace = exe.file(L"vorlith-runtrace.txt");
    // Only one box is expected: with nothing found there is no question to answer.
    DialogAnswerer answers({{caption, IDOK}});
    delete_diagnostic_logs_at(nullptr, output.path().c_str(), runtrace.c_str());
    ASSERT_TRUE(answers.results()[0].found);
    EXPECT_EQ(answers.results()[0].text, L"No diagnostic logs were found.");
    EXPECT_TRUE(file_exists(output.file(L"clip.mp4")));
}

TEST(DeleteLogs, RunTraceCountsWithAMissingOutputFolder) {
    TempDir exe;
    const std::wstring runtrace = exe.file(L"vorlith-runtrace.txt");
    ASSERT_TRUE(write_file(runtrace, "1 app.start\r\n"));
    // A path under the executable folder that is never created.
    const std::wstring missing = exe.file(L"no such folder");
    DialogAnswerer answers({{caption, IDYES}, {caption, IDOK}});
    delete_diagnostic_logs_at(nullptr, missing.c_str(), runtrace.c_str());
    const auto& seen = answers.results();
    ASSERT_TRUE(seen[0].found && seen[1].found);
    // A substring check, since the full question also names the missing folder's path.
    EXPECT_NE(seen[0].text.find(L"Delete 1 diagnostic log file(s)?"), std::wstring::npos);
    EXPECT_EQ(seen[1].text, L"Deleted 1 diagnostic log file(s).");
    EXPECT_FALSE(file_exists(runtrace));
}

} // namespace
