// The report's rules: free folder names, a log cut to its tail at a line boundary, the shared budget,
// the sidecar order, forbidden files and size texts.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "diagnostics/report_rules.h"

namespace {

// report_folder_name writes the time as a fixed-width name. choose_report_folder joins that name
// to the parent. While the exists callback says a path is taken, it tries -2 upward to -999. It
// returns 0 with the path in out, or a nonzero code with out empty.
TEST(ReportRules, FolderNamesTakeSuffixesUpTo999) {
    const ReportTime t{2026, 3, 4, 5, 6, 7};
    const std::wstring name = report_folder_name(t);
    EXPECT_EQ(name, L"Vorlith-report-20260304-050607");
    EXPECT_EQ(report_time_text(t), L"2026-03-04 05:06:07");
    EXPECT_EQ(report_staging_name(4242, 123456789012ull), L".vorlith-report-4242-123456789012.tmp");

    std::set<std::wstring> taken;
    auto exists = [&](const std::wstring& p) { return taken.count(p) != 0; };
    std::wstring out;
    EXPECT_EQ(choose_report_folder(L"C:\\r", name, exists, out), 0u);
    EXPECT_EQ(out, L"C:\\r\\Vorlith-report-20260304-050607");
    taken.insert(out);
    EXPECT_EQ(choose_report_folder(L"C:\\r\\", name, exists, out), 0u)
        << "a trailing separator is not doubled";
    EXPECT_EQ(out, L"C:\\r\\Vorlith-report-20260304-050607-2") << "a second report in the same second";
    for (int i = 2; i <= 998; ++i)
        taken.insert(L"C:\\r\\Vorlith-report-20260304-050607-" + std::to_wstring(i));
    EXPECT_EQ(choose_report_folder(L"C:\\r", name, exists, out), 0u);
    EXPECT_EQ(out, L"C:\\r\\Vorlith-report-20260304-050607-999");
    taken.insert(out);
    // With the plain name and -2 through -999 all taken, no further suffix is tried and 183 comes
    // back.
    EXPECT_EQ(choose_report_folder(L"C:\\r", name, exists, out), 183u) << "the 999th collision";
    EXPECT_TRUE(out.empty());

    // The parent is 3 + 217 = 220 characters and nothing under it is taken, so only length
    // decides: 220 is accepted, one more character returns 206.
    const std::wstring folder_220 = L"C:\\" + std::wstring(217, L'a');
    EXPECT_EQ(choose_report_folder(folder_220, name, exists, out), 0u) << "220 + 30 = 250 characters";
    EXPECT_EQ(choose_report_folder(folder_220 + L"b", name, exists, out), 206u) << "251 characters";
}

// Appends CRLF-ended numbered lines until at least total bytes exist, then cuts to exactly total,
// so the last line usually ends mid-line with no line feed.
std::string numbered_lines(size_t total) {
    std::string text;
    for (size_t i = 0; text.size() < total; ++i)
        text += "line " + std::to_string(i) + " of the run trace\r\n";
    text.resize(total);
    return text;
}

TEST(ReportRules, LargeLogKeepsItsLastPartFromALineStart) {
    const std::string log = numbered_lines(5 * 1048576);
    // Only the last report_log_cap bytes are passed, with the full size. compose_log_copy drops
    // the tail up to and including its first line feed. kept therefore starts on a line, and the
    // header sets it against 5242880.
    const size_t tail_at = log.size() - report_log_cap;
    const LogCopy copy = compose_log_copy(log.data() + tail_at, report_log_cap, log.size(), RedactionList{});
    ASSERT_TRUE(copy.truncated);
    const size_t first_line = log.find('\n', tail_at) + 1;
    const std::string kept = log.substr(first_line);
    const std::string header =
        "[truncated: showing the last " + std::to_string(kept.size()) + " of 5242880 bytes]\r\n";
    EXPECT_EQ(copy.bytes.substr(0, header.size()), header);
    EXPECT_EQ(copy.bytes.compare(header.size(), std::string::npos, kept + "\r\n"), 0)
        << "starts on a line; the cut last line gains a line end";
    EXPECT_EQ(copy.bytes.substr(header.size(), 5), "line ");
    EXPECT_EQ(copy.counted, header.size() + kept.size()) << "the added line end is not counted";
    EXPECT_LE(kept.size(), report_log_cap);
}

TEST(ReportRules, SmallLogsAndTheirLineEnds) {
    struct Case {
        std::string log, want;
        uint64_t counted;
    };
    // An empty log becomes a lone CRLF counted as 0. A log not ending in a line feed gains a CRLF
    // that counted leaves out. A log ending in a line feed, or holding NUL bytes, is copied
    // unchanged.
    const Case cases[] = {
        {"", "\r\n", 0},
        {"a\r\nb", "a\r\nb\r\n", 4},
        {"a\r\nb\n", "a\r\nb\n", 5},
        {std::string("a\0b\n", 4), std::string("a\0b\n", 4), 4},
    };
    for (const Case& c : cases) {
        const LogCopy copy = compose_log_copy(c.log.data(), c.log.size(), c.log.size(), RedactionList{});
        EXPECT_FALSE(copy.truncated);
        EXPECT_EQ(copy.bytes, c.want);
        EXPECT_EQ(copy.counted, c.counted);
    }
    // Passing 50 of 100 bytes marks the copy truncated; with no line feed in the tail there is no
    // line start to keep, so the header says 0 of 100.
    const std::string no_line_feed(100, 'x');
    const LogCopy cut = compose_log_copy(no_line_feed.data(), 50, 100, RedactionList{});
    EXPECT_EQ(cut.bytes, "[truncated: showing the last 0 of 100 bytes]\r\n\r\n")
        << "a tail without a line feed keeps nothing";
}

TEST(ReportRules, BudgetIsSharedNewestFirst) {
    // The trace took 2 MiB; the sidecars, newest first, share the 4 MiB left.
    uint64_t budget = report_budget_after(report_diagnostics_budget, report_log_cap);
    EXPECT_EQ(budget, 4u * 1048576);
    std::vector<SidecarFile> files = {{L"old.mp4.diag.txt", 100, 3u << 20},
                                      {L"new.mp4.stoptrace.txt", 300, 3u << 20},
                                      {L"mid.mp4.diag.txt", 200, 3u << 20},
                                      {L"mid2.mp4.stoptrace.txt", 200, 1}};
    // Orders by the second field, largest first; the two entries with 200 keep their input order,
    // so ties are stable.
    sort_sidecars_newest_first(files);
    const wchar_t* order[] = {L"new.mp4.stoptrace.txt", L"mid.mp4.diag.txt", L"mid2.mp4.stoptrace.txt",
                              L"old.mp4.diag.txt"};
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(files[i].name, order[i]) << i << ": same times keep their order";

    // Each file may copy at most report_copy_cap(budget), and what it copies leaves the budget. 4
    // MiB gives a 2 MiB cap, so new copies 2 of its 3 MiB. The remaining 2 MiB gives another 2 MiB
    // cap, which mid uses up. The budget is then 0 before mid2.
    std::vector<uint64_t> caps;
    for (const SidecarFile& f : files) {
        if (budget == 0) break;
        const uint64_t cap = report_copy_cap(budget);
        caps.push_back(cap);
        budget = report_budget_after(budget, f.size < cap ? f.size : cap);
    }
    const std::vector<uint64_t> want = {2u << 20, 2u << 20};
    EXPECT_EQ(caps, want) << "two 2 MiB copies use the budget up; the older files are not reached";
    EXPECT_EQ(report_copy_cap(100), 100u);
    // Spending more than the budget leaves 0 instead of wrapping around.
    EXPECT_EQ(report_budget_after(100, 250), 0u);
}

TEST(ReportRules, ForbiddenFilesSizesAndOneLine) {
    // The recovered-recordings list and media, JSON and image extensions are refused in any letter
    // case; a .diag.txt sidecar, a bare mp4 name and .mp4a pass.
    for (const wchar_t* name : {L"RECOVERED-RECORDINGS.txt", L"recovered-recordings.TXT", L"a.mp4", L"b.JSON",
                                L"c.mp4.json", L"d.Jpeg", L"e.webm", L"f.m4a", L"g.wav", L"h.AVI"})
        EXPECT_TRUE(is_forbidden_report_file(name)) << name;
    for (const wchar_t* name : {L"a.mp4.diag.txt", L"vorlith-runtrace.txt", L"README.txt", L"mp4", L"x.mp4a"})
        EXPECT_FALSE(is_forbidden_report_file(name)) << name;

    // Sizes stay in bytes below 1024, then take one decimal in KB and MB and two in GB; 1048575
    // rounds to 1024.0 KB without moving to MB.
    const std::pair<uint64_t, const wchar_t*> sizes[] = {
        {0, L"0 bytes"},      {1023, L"1023 bytes"},      {1024, L"1.0 KB"},        {1048575, L"1024.0 KB"},
        {1048576, L"1.0 MB"}, {1073741823, L"1024.0 MB"}, {1073741824, L"1.00 GB"}, {3ull << 30, L"3.00 GB"},
    };
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(report_size_text(bytes), text) << bytes;

    // Each run of line feeds becomes one space and the trailing one is dropped.
    EXPECT_EQ(one_line(L"Could not create.\n\nFolder: C:\\x\nWindows error: 3\n"),
              L"Could not create. Folder: C:\\x Windows error: 3");
}

} // namespace
