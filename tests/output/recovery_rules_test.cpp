/*
 * Unit tests for the recovery rules, run on in-memory data with no files involved. A RecoveryRun
 * collects what a recovery pass noted: recovered, unrecoverable and in-use names, plus counts of
 * files not renamed. for_each_recovery_entry turns the run into ordered list lines, and
 * build_recovery_message turns it into the message-box text. The name helpers strip and rebuild
 * the unfinished ".tmp.mp4" suffix. recovery_list_awaits and written_recently decide whether a
 * file is reported again and whether it counts as in use.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "output/recovery_rules.h"

namespace {

// Value-initialises a run, so every list is empty and every count is zero.
std::unique_ptr<RecoveryRun> empty_run() {
    auto run = std::make_unique<RecoveryRun>(RecoveryRun{});
    return run;
}

// for_each_recovery_entry hands each line to a plain function pointer with an untyped context. The
// context here is the output vector, cast back inside the lambda.
std::vector<std::wstring> entries(const RecoveryRun& run) {
    std::vector<std::wstring> out;
    for_each_recovery_entry(
        run,
        [](void* context, const wchar_t* text) {
            static_cast<std::vector<std::wstring>*>(context)->push_back(text);
        },
        &out);
    return out;
}

std::wstring recovered_path(int i) {
    return L"C:\\Videos\\2025013" + std::to_wstring(i) + L".mp4";
}

// At most 12 recovered paths are listed. The rest are folded into one count line: 15 - 12 = 3
// more.
TEST(RecoveryList, FifteenRecoveredFilesGiveTwelveLinesAndACount) {
    auto run = empty_run();
    for (int i = 0; i < 15; ++i)
        note_recovered(*run, recovered_path(i).c_str());
    const auto lines = entries(*run);
    ASSERT_EQ(lines.size(), 13u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(lines[i], L"recovered  " + recovered_path(i));
    EXPECT_EQ(lines[12], L"recovered  (3 more files)");
}

// Entries come in a fixed order: recovered, then unrecoverable with its own 12-line limit, then
// the not-renamed count, then the in-use count.
TEST(RecoveryList, EntryOrderAndTexts) {
    auto run = empty_run();
    note_recovered(*run, L"D:\\r\\a.mp4");
    for (int i = 0; i < 14; ++i)
        note_unrecoverable(*run, (L"u" + std::to_wstring(i) + L".tmp.mp4").c_str());
    run->not_renamed = 2;
    run->in_use = 3;
    const auto lines = entries(*run);
    // 1 recovered, 12 listed unrecoverable, 1 line for the other 2 unrecoverable, then 2 count
    // lines: 16 in all.
    ASSERT_EQ(lines.size(), 1u + 12 + 1 + 2);
    EXPECT_EQ(lines[0], L"recovered  D:\\r\\a.mp4");
    EXPECT_EQ(lines[1], L"unrecoverable  u0.tmp.mp4  (not crash-safe; left untouched)");
    EXPECT_EQ(lines[12], L"unrecoverable  u11.tmp.mp4  (not crash-safe; left untouched)");
    EXPECT_EQ(lines[13], L"unrecoverable  (2 more files)");
    EXPECT_EQ(lines[14], L"2 file(s) could not be renamed and were left untouched.");
    EXPECT_EQ(lines[15], L"3 unfinished file(s) are still in use and were left alone.");
    // A run has news once anything was noted. A zeroed run has none.
    EXPECT_TRUE(recovery_has_news(*run));
    EXPECT_FALSE(recovery_has_news(*empty_run()));
}

TEST(RecoveryList, LineFormat) {
    wchar_t line[recovery_line_capacity];
    // The six fields are year, month, day, hour, minute and second. Each field below 10 gets a
    // leading zero, and two spaces separate the time from the text.
    format_recovery_line({2025, 1, 3, 4, 5, 6}, L"recovered  C:\\a.mp4", line);
    EXPECT_STREQ(line, L"2025-01-03 04:05:06  recovered  C:\\a.mp4\r\n");
    const std::wstring huge(1100, L'x');
    format_recovery_line({2025, 12, 31, 23, 59, 59}, huge.c_str(), line);
    // An 1100-unit text cannot fit, so the line is cut to fill the buffer exactly, leaving room
    // for its null.
    EXPECT_EQ(wcslen(line), recovery_line_capacity - 1);
    EXPECT_EQ(std::wstring(line).substr(recovery_line_capacity - 3), L"\r\n")
        << "a cut line still ends the line";
    EXPECT_EQ(
        std::string(recovery_list_header),
        "Vorlith recovered recordings\r\nThis file lists recordings that were still unfinished when Vorlith "
        "last closed.\r\nThey have been renamed so they can be played; nothing was deleted.\r\n\r\n");
}

TEST(RecoveryMessage, NamesFilesAndFolder) {
    auto run = empty_run();
    note_recovered(*run, L"C:\\V\\a.mp4");
    note_recovered(*run, L"C:\\V\\b-recovered-1.mp4");
    wchar_t text[recovery_message_capacity];
    // The message names every recovered path on its own line, indented by two spaces, and then
    // names the folder.
    build_recovery_message(*run, L"C:\\V", text);
    EXPECT_STREQ(text,
                 L"Vorlith recovered 2 unfinished recording(s). They were renamed so they can be played:\n\n"
                 L"  C:\\V\\a.mp4\n"
                 L"  C:\\V\\b-recovered-1.mp4\n"
                 L"\nFolder: C:\\V\n\n"
                 L"The same list is in RECOVERED-RECORDINGS.txt in that folder.");
}

TEST(RecoveryMessage, FifteenFilesEndTheListWithACount) {
    auto run = empty_run();
    for (int i = 0; i < 15; ++i)
        note_recovered(*run, recovered_path(i).c_str());
    wchar_t text[recovery_message_capacity];
    build_recovery_message(*run, L"C:\\Videos", text);
    const std::wstring message = text;
    // After the 12th path comes a "...and 3 more" line instead of the remaining paths. The 13th
    // path (index 12) must not appear.
    EXPECT_NE(message.find(L"  " + recovered_path(11) + L"\n  ...and 3 more\n\nFolder: C:\\Videos\n\n"),
              std::wstring::npos)
        << "12 paths, then the count of the rest";
    EXPECT_EQ(message.find(recovered_path(12)), std::wstring::npos);
}

// Fifteen paths of 258 units and a 259-unit folder still fit in recovery_message_capacity, with
// the count line.
TEST(RecoveryMessage, LongPathsStopTheListBeforeTheBufferEnds) {
    auto run = empty_run();
    const std::wstring long_path = L"C:\\" + std::wstring(255, L'p');
    for (int i = 0; i < 15; ++i)
        note_recovered(*run, long_path.c_str());
    wchar_t text[recovery_message_capacity];
    build_recovery_message(*run, std::wstring(259, L'f').c_str(), text);
    const std::wstring message = text;
    EXPECT_LT(message.size(), recovery_message_capacity);
    EXPECT_NE(message.find(L"  ...and 3 more\n"), std::wstring::npos) << "12 paths of 258 units still fit";
}

// unfinished_base strips a final ".tmp.mp4" in any letter case. When the suffix is absent, it
// returns false and clears base.
TEST(RecoveryNames, CandidatesAndBase) {
    std::wstring base, name;
    ASSERT_TRUE(unfinished_base(L"C:\\V\\20250131_142501.tmp.mp4", base));
    EXPECT_EQ(base, L"C:\\V\\20250131_142501");
    ASSERT_TRUE(unfinished_base(L"C:\\V\\X.TMP.MP4", base)) << "the file system ignores letter case";
    EXPECT_EQ(base, L"C:\\V\\X");
    EXPECT_FALSE(unfinished_base(L"C:\\V\\clip.mp4", base));
    EXPECT_EQ(base, L"");
    EXPECT_FALSE(unfinished_base(L"mp4", base));

    // Candidate 0 is base plus ".mp4". Any n of 1 or more gives base plus "-recovered-n.mp4".
    EXPECT_TRUE(recovered_name_candidate(L"C:\\V\\a", 0, name));
    EXPECT_EQ(name, L"C:\\V\\a.mp4");
    EXPECT_TRUE(recovered_name_candidate(L"C:\\V\\a", 1, name));
    EXPECT_EQ(name, L"C:\\V\\a-recovered-1.mp4");
    EXPECT_TRUE(recovered_name_candidate(L"C:\\V\\a", 99, name));
    EXPECT_EQ(name, L"C:\\V\\a-recovered-99.mp4");

    // The suffix needs the whole ".tmp.mp4", and it must come at the very end of the name.
    EXPECT_TRUE(has_unfinished_suffix(L"a.tmp.mp4"));
    EXPECT_TRUE(has_unfinished_suffix(L".tmp.mp4"));
    EXPECT_FALSE(has_unfinished_suffix(L"a.tmp.mp4x"));
    EXPECT_FALSE(has_unfinished_suffix(L"tmp.mp4"));
}

// Recovered names are never cut: a folder past 260 characters works, only what Windows cannot take
// at all (32767 units with the "\\?\\" prefix) is refused.
TEST(RecoveryNames, LongBasesAreNeverCut) {
    std::wstring name;
    const std::wstring deep = L"C:\\" + std::wstring(300, L'd') + L"\\20250131_142501";
    EXPECT_TRUE(recovered_name_candidate(deep, 1, name));
    EXPECT_EQ(name, deep + L"-recovered-1.mp4");
    // The base is 3 + 300 + 16 = 319 units, and "-recovered-1.mp4" adds 16, giving 335.
    EXPECT_EQ(name.size(), 335u);
    // "\\?\\" (4) + base + ".mp4" (4): a base of 32759 units makes exactly 32767.
    const std::wstring at_limit = L"C:\\" + std::wstring(32756, L'x');
    EXPECT_TRUE(recovered_name_candidate(at_limit, 0, name));
    EXPECT_EQ(name.size(), 32763u);
    // A base of 32760 units reaches 32768 with the prefix and ".mp4", one more than the limit.
    EXPECT_FALSE(recovered_name_candidate(at_limit + L"x", 0, name)) << "one unit past the limit";
}

TEST(RecoveryNames, NoCandidateLooksUnfinished) {
    std::wstring name;
    // Candidate 0 of "Q.tmp" would end in ".tmp.mp4" and be taken for an unfinished file at the
    // next start, so it is refused. Candidate 1 breaks the suffix.
    EXPECT_FALSE(recovered_name_candidate(L"C:\\V\\Q.tmp", 0, name)) << "Q.tmp.mp4 would be recovered again";
    EXPECT_TRUE(recovered_name_candidate(L"C:\\V\\Q.tmp", 1, name));
    EXPECT_EQ(name, L"C:\\V\\Q.tmp-recovered-1.mp4");
    EXPECT_FALSE(recovered_name_candidate(L"C:\\V\\Q.TMP", 0, name)) << "any letter case";
    EXPECT_TRUE(recovered_name_candidate(L"C:\\V\\Q.tmpx", 0, name));
}

// Each in-use name gets its own line, and the count line follows them.
TEST(RecoveryList, FilesInUseAreNamedBeforeTheirCount) {
    auto run = empty_run();
    note_in_use(*run, L"a.tmp.mp4");
    note_in_use(*run, L"b.tmp.mp4");
    const auto lines = entries(*run);
    const std::vector<std::wstring> want = {L"in use  a.tmp.mp4  (left alone)",
                                            L"in use  b.tmp.mp4  (left alone)",
                                            L"2 unfinished file(s) are still in use and were left alone."};
    EXPECT_EQ(lines, want);
}

// recovery_list_awaits is true when the last list line naming the file, as a whole name, is an
// in-use line. Such a file is still owed a report once it is freed.
TEST(RecoveryList, AFileLastListedInUseAwaitsItsReport) {
    const std::string list =
        "Vorlith recovered recordings\r\n\r\n"
        "2025-01-31 14:25:01  in use  a.tmp.mp4  (left alone)\r\n"
        "2025-01-31 14:25:01  in use  b.tmp.mp4  (left alone)\r\n"
        "2025-01-31 14:25:01  2 unfinished file(s) are still in use and were left alone.\r\n"
        "2025-02-01 09:00:00  unrecoverable  b.tmp.mp4  (not crash-safe; left untouched)\r\n"
        "2025-02-02 09:00:00  unrecoverable  c.tmp.mp4  (not crash-safe; left untouched)\r\n"
        "2025-02-03 09:00:00  in use  c.tmp.mp4  (left alone)";
    struct Case {
        const char* name;
        bool want;
        const char* why;
    };
    const Case cases[] = {
        {"a.tmp.mp4", true, "in use, never reported since"},
        {"b.tmp.mp4", false, "reported after it was in use"},
        {"c.tmp.mp4", true, "in use again after its report (last line, no CR LF)"},
        {"d.tmp.mp4", false, "never mentioned"},
        {"a.tmp", false, "a prefix of a listed name"},
        {"tmp.mp4", false, "a suffix of a listed name"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recovery_list_awaits(list.data(), list.size(), c.name), c.want) << c.why;
    // An empty list awaits nothing.
    EXPECT_FALSE(recovery_list_awaits(list.data(), 0, "a.tmp.mp4"));
}

// written_recently is true only when last_write lies strictly before now and less than 100000000
// units of 100 ns (10 s) before it.
TEST(RecoveryInUse, TenSecondRule) {
    const uint64_t now = 133828071010000000;
    struct Case {
        uint64_t last_write;
        bool want;
        const char* why;
    };
    const Case cases[] = {
        {now - 1, true, "just written"},
        {now - 99999999, true, "one unit inside 10 s"},
        {now - 100000000, false, "exactly 10 s ago"},
        {now - 36000000000, false, "an hour ago"},
        {now, false, "the same instant is not earlier"},
        {now + 50000000, false, "a time in the future"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(written_recently(c.last_write, now), c.want) << c.why;
}

} // namespace
