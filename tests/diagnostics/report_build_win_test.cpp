// Building report folders under Wine with real files: the copies, their caps and redaction, the exact
// total, free names, and failures at every step leaving nothing behind.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "diagnostics/report_build.h"
#include "diagnostics/report_machine.h"
#include "diagnostics/report_rules.h"
#include "support/win_test_support.h"

using namespace test_support;

namespace {

// Every file's size under `folder`, by the test's own walk.
uint64_t sum_of_sizes(const std::wstring& folder) {
    // The sizes are summed by recursion, separately from the builder's own folder_size. An entry
    // whose attributes cannot be read counts as a file of size 0.
    uint64_t total = 0;
    for (const std::wstring& name : folder_entries(folder)) {
        const std::wstring path = folder + L"\\" + name;
        WIN32_FILE_ATTRIBUTE_DATA data{};
        GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            total += sum_of_sizes(path);
        else
            total += (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
    return total;
}

void set_write_time(const std::wstring& path, uint64_t seconds_after_2020) {
    HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // FILETIME counts 100 ns ticks, 10,000,000 per second, from the fixed base the name refers to.
    // Only the last write time is set, which controls the order the builder takes the sidecars in.
    const uint64_t ticks = 132223104000000000ull + seconds_after_2020 * 10000000ull;
    FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SetFileTime(file, nullptr, nullptr, &time);
    CloseHandle(file);
}

// 64-byte lines, so a 2 MiB tail of a longer file starts exactly on a line.
std::string lines_of_64(size_t bytes, const std::string& tag) {
    std::string text;
    char line[80];
    for (size_t i = 0; text.size() < bytes; ++i) {
        // Each line is an 8-character tag, a space, a 12-digit index, a space, a 40-character
        // padded word and CRLF: 8 + 1 + 12 + 1 + 40 + 2 = 64 bytes.
        snprintf(line, sizeof line, "%-8s %012zu %-40s\r\n", tag.c_str(), i, "event");
        text += line;
    }
    // Cut to the exact size, which ends mid-line unless `bytes` is a multiple of 64.
    text.resize(bytes);
    return text;
}

// A fixed local time and UTC time, one hour apart, so the report folder's name is predictable; the
// expected name follows the local one.
void fixed_clock(SYSTEMTIME& local, SYSTEMTIME& utc) {
    local = SYSTEMTIME{2026, 12, 1, 14, 10, 20, 30, 0};
    utc = SYSTEMTIME{2026, 12, 1, 14, 9, 20, 30, 0};
}

std::wstring failing_name;
// Fails with a disk-full error for every path that ends in failing_name, and passes every other
// write to the real writer.
bool failing_writer(const std::wstring& path, const void* bytes, size_t size) {
    if (path.size() >= failing_name.size() &&
        path.compare(path.size() - failing_name.size(), std::wstring::npos, failing_name) == 0) {
        SetLastError(ERROR_DISK_FULL);
        return false;
    }
    return write_report_file(path, bytes, size);
}

std::wstring planted_file;
// Used as report_before_scan, it puts a file into the staging folder that the builder did not
// write itself.
void plant_file(const std::wstring& staging) {
    write_file(staging + L"\\" + planted_file, "x");
}

class ReportBuild : public ::testing::Test {
  protected:
    // Every build uses defaults, with the output folder pointing at a temporary folder, a fixed
    // free-space text and the fixed clock.
    void SetUp() override {
        settings_fill_defaults(inputs_.settings);
        wcscpy(inputs_.settings.OutputFolder, output_.path().c_str());
        inputs_.settings_path = output_.file(L"vorlith.ini");
        inputs_.free_space = L"1.0 GB (1024 MB)";
        report_clock = fixed_clock;
    }
    void TearDown() override {
        // The global hooks are restored, so later tests get the real clock, writer and scan.
        // report_folder_lister is reset by the tests that change it.
        report_clock = [](SYSTEMTIME& local, SYSTEMTIME& utc) {
            GetLocalTime(&local);
            GetSystemTime(&utc);
        };
        report_file_writer = write_report_file;
        report_before_scan = nullptr;
    }
    ReportResult build(bool full_paths = false) {
        return build_report(chosen_.path().c_str(), full_paths, inputs_);
    }

    // chosen_ is where report folders are made, and output_ holds the settings file, the logs and
    // the sidecars.
    TempDir chosen_;
    TempDir output_;
    ReportInputs inputs_{};
};

TEST_F(ReportBuild, CompleteFolderWithCappedRedactedLogsAndExactTotal) {
    inputs_.settings.WriteDiagnostics = 1;
    // The run-trace log names the output folder in other letter case in its newest lines.
    std::string trace = lines_of_64(5 * 1048576 - 128 * 4, "trace");
    std::string folder_upper = narrow(output_.path());
    std::transform(folder_upper.begin(), folder_upper.end(), folder_upper.begin(), ::toupper);
    std::string planted = "saved " + folder_upper + "\\a.mp4";
    ASSERT_LE(planted.size(), 126u);
    // 126 bytes plus CRLF make 128, two 64-byte lines.
    planted.resize(126, ' '); // two 64-byte lines long, so the file's lines stay aligned
    for (int i = 0; i < 4; ++i)
        trace += planted + "\r\n";
    inputs_.runtrace_path = output_.file(L"vorlith-runtrace.txt");
    ASSERT_TRUE(write_file(inputs_.runtrace_path, trace));
    const std::string newest = lines_of_64(1048576, "newest");
    ASSERT_TRUE(write_file(output_.file(L"c.mp4.stoptrace.txt"), newest));
    ASSERT_TRUE(write_file(output_.file(L"b.mp4.diag.txt"), lines_of_64(3 * 1048576, "middle")));
    ASSERT_TRUE(write_file(output_.file(L"a.mp4.diag.txt"), lines_of_64(3 * 1048576, "oldest")));
    ASSERT_TRUE(write_file(output_.file(L"clip.mp4"), "not a log"));
    set_write_time(output_.file(L"c.mp4.stoptrace.txt"), 300);
    set_write_time(output_.file(L"b.mp4.diag.txt"), 200);
    set_write_time(output_.file(L"a.mp4.diag.txt"), 100);

    const ReportResult result = build();
    ASSERT_EQ(result.error, 0u);
    EXPECT_EQ(result.final_path, chosen_.file(L"Vorlith-report-20261214-102030"));
    EXPECT_EQ(folder_entries(chosen_.path()), std::vector<std::wstring>{L"Vorlith-report-20261214-102030"})
        << "the staging folder is gone";
    EXPECT_EQ(folder_entries(result.final_path),
              (std::vector<std::wstring>{L"README.txt", L"diagnostics", L"report.txt", L"settings.txt",
                                         L"system.txt"}));
    const std::wstring diagnostics = result.final_path + L"\\diagnostics";
    EXPECT_EQ(folder_entries(diagnostics),
              (std::vector<std::wstring>{L"a.mp4.diag.txt", L"b.mp4.diag.txt", L"c.mp4.stoptrace.txt",
                                         L"vorlith-runtrace.txt"}));

    // The trace: its last 2 MiB from the first line start, redacted.
    const std::string trace_copy = read_file(diagnostics + L"\\vorlith-runtrace.txt");
    // 2097088 is 2 MiB less one 64-byte line, out of the trace's 5242880 bytes.
    const std::string trace_header = "[truncated: showing the last 2097088 of 5242880 bytes]\r\n";
    EXPECT_EQ(trace_copy.substr(0, trace_header.size()), trace_header) << "2 MiB less the cut first line";
    EXPECT_EQ(trace_copy.substr(trace_header.size(), 6), "trace ");
    // The upper-cased folder still matches, so the match ignores letter case, and its trailing
    // separator is removed with it.
    EXPECT_NE(trace_copy.find("saved [redacted]a.mp4"), std::string::npos) << "the folder with its separator";
    EXPECT_EQ(trace_copy.find(folder_upper), std::string::npos);
    // Newest first: the newest sidecar whole, the middle one cut to 2 MiB, the oldest to what is left.
    EXPECT_TRUE(read_file(diagnostics + L"\\c.mp4.stoptrace.txt") == newest) << "copied whole";
    const std::string middle = read_file(diagnostics + L"\\b.mp4.diag.txt");
    EXPECT_EQ(middle.rfind("[truncated: showing the last 2097088 of 3145728 bytes]\r\nmiddle ", 0), 0u);
    // The oldest gets what the three copies left of the 6 MiB, from its first line start there.
    const std::string oldest_source = lines_of_64(3 * 1048576, "oldest");
    // The oldest copy gets what remains of the 6 MiB budget after the other three copies, headers
    // included. Its text starts at the first line start inside that many trailing bytes.
    const size_t left = 6 * 1048576 - (trace_copy.size() + newest.size() + middle.size());
    const size_t keep_from = oldest_source.find('\n', oldest_source.size() - left) + 1;
    const std::string oldest_want = "[truncated: showing the last " +
                                    std::to_string(oldest_source.size() - keep_from) +
                                    " of 3145728 bytes]\r\n" + oldest_source.substr(keep_from);
    EXPECT_TRUE(read_file(diagnostics + L"\\a.mp4.diag.txt") == oldest_want)
        << read_file(diagnostics + L"\\a.mp4.diag.txt").substr(0, 120);
    const std::string report = read_file(result.final_path + L"\\report.txt");
    // Three copies are truncated: the trace, the middle sidecar and the oldest one.
    EXPECT_NE(report.find("Diagnostics: on; 4 file(s), 6.0 MB included; 3 truncated\n"), std::string::npos)
        << report;
    const uint64_t size = sum_of_sizes(result.final_path);
    EXPECT_EQ(result.total_size, size);
    char total_line[64];
    snprintf(total_line, sizeof total_line, "Total size (bytes): %12llu\n",
             static_cast<unsigned long long>(size));
    // The total is the report's last line, padded to 12 digits. It must equal the folder's real
    // size, including report.txt itself.
    EXPECT_EQ(report.substr(report.size() - strlen(total_line)), total_line)
        << "the printed total is the size";
    // The four generated texts start with a UTF-8 byte order mark; the copied logs are not checked
    // for one.
    for (const wchar_t* name : {L"README.txt", L"report.txt", L"settings.txt", L"system.txt"})
        EXPECT_EQ(read_file(result.final_path + L"\\" + name).substr(0, 3), "\xEF\xBB\xBF") << narrow(name);
    const std::string settings_text = read_file(result.final_path + L"\\settings.txt");
    EXPECT_NE(settings_text.find("Output folder: [redacted]\n"), std::string::npos);
    EXPECT_EQ(settings_text.find(narrow(output_.path())), std::string::npos);
}

TEST_F(ReportBuild, SeventySidecarsOnlySixtyFourAreConsidered) {
    inputs_.settings.WriteDiagnostics = 1;
    // 70 sidecars; only 64 are taken, each 6 bytes long, so 384 bytes.
    for (int i = 0; i < 35; ++i) {
        ASSERT_TRUE(write_file(output_.file(L"s" + std::to_wstring(i) + L".mp4.stoptrace.txt"), "stop\r\n"));
        ASSERT_TRUE(write_file(output_.file(L"d" + std::to_wstring(i) + L".mp4.diag.txt"), "diag\r\n"));
    }
    // With full paths requested, the report says so.
    const ReportResult result = build(true);
    ASSERT_EQ(result.error, 0u);
    EXPECT_EQ(folder_entries(result.final_path + L"\\diagnostics").size(), 64u);
    const std::string report = read_file(result.final_path + L"\\report.txt");
    EXPECT_NE(report.find("Diagnostics: on; 64 file(s), 384 bytes included\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Full folder paths: included as written"), std::string::npos);
}

TEST_F(ReportBuild, SameSecondGetsTheNextSuffixUntilNoneIsLeft) {
    const ReportResult first = build();
    // Both builds run in the same fixed second, so the second one takes the suffix -2.
    const ReportResult second = build();
    ASSERT_EQ(first.error, 0u);
    ASSERT_EQ(second.error, 0u);
    EXPECT_EQ(second.final_path, first.final_path + L"-2");
    const std::string report = read_file(second.final_path + L"\\report.txt");
    EXPECT_NE(report.find("Diagnostics: off; no diagnostic logs were included."), std::string::npos);
    EXPECT_FALSE(file_exists(second.final_path + L"\\diagnostics"));
    // The base name, -2 and the 997 folders -3 to -999 are 999 entries, and no suffix is left. The
    // build must fail without leaving a staging folder behind.
    for (int i = 3; i <= 999; ++i)
        ASSERT_TRUE(CreateDirectoryW((first.final_path + L"-" + std::to_wstring(i)).c_str(), nullptr));
    const ReportResult last = build();
    EXPECT_EQ(last.error, 183u);
    EXPECT_TRUE(last.final_path.empty());
    EXPECT_EQ(folder_entries(chosen_.path()).size(), 999u) << "no staging folder was made";
}

TEST_F(ReportBuild, EveryFailureLeavesNothingBehind) {
    inputs_.settings.WriteDiagnostics = 1;
    inputs_.runtrace_path = output_.file(L"vorlith-runtrace.txt");
    ASSERT_TRUE(write_file(inputs_.runtrace_path, "1 recording.started\r\n"));
    struct Case {
        const wchar_t* failing_file; // a write that fails with "disk full"
        const wchar_t* planted;      // a file that appears in the staging folder before the scan
        DWORD want;
    };
    // A disk-full write of each generated file must fail the build with that error. A file that
    // the builder did not write, found in the staging folder by the scan, must fail it too.
    const Case cases[] = {
        {L"\\settings.txt", nullptr, ERROR_DISK_FULL},
        {L"\\system.txt", nullptr, ERROR_DISK_FULL},
        {L"\\README.txt", nullptr, ERROR_DISK_FULL},
        {L"\\report.txt", nullptr, ERROR_DISK_FULL},
        {nullptr, L"diagnostics\\x.mp4.json", 13},
        {nullptr, L"RECOVERED-RECORDINGS.TXT", 13},
        {nullptr, L"still.PNG", 13},
    };
    for (const Case& c : cases) {
        // Both hooks are reset every time, since the previous case may have set either one.
        report_file_writer = write_report_file;
        report_before_scan = nullptr;
        if (c.failing_file) {
            failing_name = c.failing_file;
            report_file_writer = failing_writer;
        }
        if (c.planted) {
            planted_file = c.planted;
            report_before_scan = plant_file;
        }
        const ReportResult result = build();
        const std::string what = narrow(c.failing_file ? c.failing_file : c.planted);
        EXPECT_EQ(result.error, c.want) << what;
        // The chosen folder is empty afterwards, so neither a staging folder nor a final folder is
        // left after a failure.
        EXPECT_TRUE(folder_entries(chosen_.path()).empty()) << what << ": nothing is left";
    }

    // A copy that cannot be written only counts as skipped.
    failing_name = L"\\vorlith-runtrace.txt";
    report_file_writer = failing_writer;
    report_before_scan = nullptr;
    const ReportResult skipped = build();
    ASSERT_EQ(skipped.error, 0u);
    EXPECT_NE(read_file(skipped.final_path + L"\\report.txt")
                  .find("Diagnostics: on; 0 file(s), 0 bytes included; 1 skipped\n"),
              std::string::npos);
    EXPECT_EQ(skipped.total_size, sum_of_sizes(skipped.final_path));
}

// A log rotated just before the report: the copy holds the newest 2 MiB across ".old" and the current
// log under one truncation header.
TEST_F(ReportBuild, RunTraceCopySpansTheRotation) {
    inputs_.settings.WriteDiagnostics = 1;
    inputs_.runtrace_path = output_.file(L"vorlith-runtrace.txt");
    // 4.5 MiB of older lines and 128 bytes of current ones make the 4718720 bytes named in the
    // header.
    const std::string older = lines_of_64(4718592, "older");
    const std::string current = lines_of_64(128, "current");
    ASSERT_TRUE(write_file(inputs_.runtrace_path + L".old", older));
    ASSERT_TRUE(write_file(inputs_.runtrace_path, current));

    const ReportResult result = build();
    ASSERT_EQ(result.error, 0u);
    const std::string copy = read_file(result.final_path + L"\\diagnostics\\vorlith-runtrace.txt");
    // 2 MiB: the current 128 bytes after the last 2097024 of ".old", less the first (cut) line.
    const std::string want = "[truncated: showing the last 2097088 of 4718720 bytes]\r\n" +
                             older.substr(older.size() - 2097024 + 64) + current;
    EXPECT_TRUE(copy == want) << copy.substr(0, 160);

    // A current log of 2 MiB or more is copied alone; without one, ".old" is.
    ASSERT_TRUE(write_file(inputs_.runtrace_path, lines_of_64(2097152, "current")));
    const std::string alone = read_file(build().final_path + L"\\diagnostics\\vorlith-runtrace.txt");
    EXPECT_EQ(alone.find("older"), std::string::npos);
    EXPECT_EQ(alone.rfind("current", 0), 0u) << "copied whole, without a header";
    ASSERT_TRUE(DeleteFileW(inputs_.runtrace_path.c_str()));
    const std::string only_old = read_file(build().final_path + L"\\diagnostics\\vorlith-runtrace.txt");
    EXPECT_EQ(only_old.rfind("[truncated: showing the last 2097088 of 4718592 bytes]\r\nolder", 0), 0u)
        << only_old.substr(0, 120);
}

// A sidecar name that is a second name of another file puts nothing of it into the report; the names
// of the copies are redacted like their text.
TEST_F(ReportBuild, OnlyPlainSidecarsAreCopiedUnderRedactedNames) {
    inputs_.settings.WriteDiagnostics = 1;
    // With the microphone id set, a sidecar name containing it is redacted. Both sidecar names
    // then become the same, so one copy gets the prefix "2-".
    wcscpy(inputs_.settings.MicrophoneDeviceId, L"JohnSmithMicrophone");
    TempDir elsewhere;
    const std::wstring victim = elsewhere.file(L"secret.txt");
    ASSERT_TRUE(write_file(victim, "a secret of someone else\r\n"));
    // The hard-linked sidecar shares its contents with a file outside the output folder; it must
    // be refused and counted as skipped. The test is skipped where hard links cannot be made.
    if (!CreateHardLinkW(output_.file(L"x.mp4.diag.txt").c_str(), victim.c_str(), nullptr))
        GTEST_SKIP() << "CreateHardLinkW failed: " << GetLastError();
    ASSERT_TRUE(write_file(output_.file(L"JohnSmithMicrophone take.mp4.diag.txt"), "frames=1\r\n"));
    ASSERT_TRUE(write_file(output_.file(L"[redacted] take.mp4.diag.txt"), "frames=2\r\n"));

    const ReportResult result = build();
    ASSERT_EQ(result.error, 0u);
    const std::wstring diagnostics = result.final_path + L"\\diagnostics";
    const std::vector<std::wstring> names = folder_entries(diagnostics);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"2-[redacted] take.mp4.diag.txt",
                                                L"[redacted] take.mp4.diag.txt"}));
    std::string all;
    for (const std::wstring& name : names)
        all += read_file(diagnostics + L"\\" + name);
    EXPECT_EQ(all.find("secret"), std::string::npos);
    EXPECT_NE(all.find("frames=1"), std::string::npos);
    EXPECT_NE(all.find("frames=2"), std::string::npos);
    EXPECT_NE(read_file(result.final_path + L"\\report.txt").find("2 file(s)"), std::string::npos)
        << "the refused link counts as skipped, not copied";
}

// The walks over a listing that reports links: "junction" (a folder holding a file of the user's) and
// "file-link" stand for what Wine cannot make.
std::vector<std::wstring> listed_folders;
// Records every folder listed and gives up after 40 listings. A folder whose name ends in "loop"
// lists a single reparse-point entry of that name. Otherwise the real listing is used, with three
// names marked as reparse points.
bool listing_with_links(const std::wstring& folder, std::vector<WIN32_FIND_DATAW>& entries) {
    listed_folders.push_back(folder);
    if (listed_folders.size() > 40) return false; // a walk that follows the loop below ends here
    if (folder.size() >= 4 && folder.compare(folder.size() - 4, 4, L"loop") == 0) {
        WIN32_FIND_DATAW loop{};
        loop.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
        wcscpy(loop.cFileName, L"loop"); // a junction pointing back at its own folder
        entries.assign(1, loop);
        return true;
    }
    if (!list_folder_entries(folder, entries)) return false;
    for (WIN32_FIND_DATAW& entry : entries)
        if (wcscmp(entry.cFileName, L"junction") == 0 || wcscmp(entry.cFileName, L"file-link") == 0 ||
            wcscmp(entry.cFileName, L"loop") == 0)
            entry.dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return true;
}

TEST(ReportWalks, LinksAreRemovedThemselvesNeverEnteredOrCounted) {
    TempDir dir;
    const std::wstring staging = dir.file(L"staging");
    ASSERT_TRUE(CreateDirectoryW(staging.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((staging + L"\\junction").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((staging + L"\\loop").c_str(), nullptr));
    ASSERT_TRUE(write_file(staging + L"\\junction\\user.txt", std::string(1000, 'u')));
    ASSERT_TRUE(write_file(staging + L"\\file-link", std::string(500, 'l')));
    ASSERT_TRUE(write_file(staging + L"\\own.txt", std::string(30, 'o')));
    report_folder_lister = listing_with_links;
    listed_folders.clear();
    // folder_size and remove_folder_tree both list through report_folder_lister, so the recorded
    // listings show which folders each walk entered.
    const uint64_t size = folder_size(staging);
    const size_t size_listings = listed_folders.size();
    listed_folders.clear();
    remove_folder_tree(staging);
    const size_t remove_listings = listed_folders.size();
    // The real lister is restored before the checks, and before the cleanup walks at the end.
    report_folder_lister = list_folder_entries;

    EXPECT_EQ(size, 30u) << "only the plain file counts";
    EXPECT_EQ(size_listings, 1u) << "no link was entered";
    EXPECT_EQ(remove_listings, 1u) << "no link was entered";
    // The link entry named "junction" is a real folder here, and its file must survive the removal
    // of the staging tree.
    EXPECT_EQ(read_file(staging + L"\\junction\\user.txt"), std::string(1000, 'u'))
        << "nothing behind a link is deleted";
    EXPECT_FALSE(file_exists(staging + L"\\file-link")) << "the link itself is removed";
    EXPECT_FALSE(file_exists(staging + L"\\own.txt"));
    EXPECT_FALSE(file_exists(staging + L"\\loop")) << "the looping link itself is removed";
    // The cleanup uses the real lister, which enters "junction" as a plain folder.
    remove_folder_tree(staging + L"\\junction");
    remove_folder_tree(staging);
}

TEST_F(ReportBuild, LinkPlantedInTheStagingFolderFailsTheReportAndOnlyItGoes) {
    inputs_.settings.WriteDiagnostics = 1;
    // write_file makes a plain file named "junction", which the lister then reports as a link.
    planted_file = L"junction";
    report_before_scan = plant_file;
    report_folder_lister = listing_with_links;
    listed_folders.clear();
    const ReportResult result = build();
    report_folder_lister = list_folder_entries;
    EXPECT_EQ(result.error, 13u) << "a link in the staging folder is a forbidden file";
    EXPECT_TRUE(folder_entries(chosen_.path()).empty()) << "the staging folder and the link are gone";
    // No listing path contains "junction", so the walks never entered the link.
    for (const std::wstring& folder : listed_folders)
        EXPECT_EQ(folder.find(L"junction"), std::wstring::npos) << narrow(folder);
}

TEST_F(ReportBuild, FolderThatIsMissingOrTooLongGetsNothingWritten) {
    // A missing folder and an empty path both fail before anything is written.
    EXPECT_EQ(build_report(chosen_.file(L"missing").c_str(), false, inputs_).error, 3u);
    EXPECT_EQ(build_report(L"", false, inputs_).error, 3u);

    // Nested folders until the path is exactly 211, then 212 characters.
    std::wstring folder = chosen_.path();
    while (folder.size() < 200) {
        // Each segment is at most 40 characters and stops the path at exactly 200. The last
        // segment then brings the path to exactly 211 or 212 characters, including its separator.
        folder += L"\\" + std::wstring(std::min<size_t>(40, 200 - folder.size() - 1), L'n');
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    }
    const std::wstring at_211 = folder + L"\\" + std::wstring(210 - folder.size(), L'k');
    const std::wstring at_212 = folder + L"\\" + std::wstring(211 - folder.size(), L'k');
    ASSERT_EQ(at_211.size(), 211u);
    ASSERT_EQ(at_212.size(), 212u);
    ASSERT_TRUE(CreateDirectoryW(at_211.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(at_212.c_str(), nullptr));
    // One character over the limit fails the build, and nothing is written inside that folder.
    EXPECT_EQ(build_report(at_212.c_str(), false, inputs_).error, 206u);
    EXPECT_TRUE(folder_entries(at_212).empty());
    const ReportResult fits = build_report(at_211.c_str(), false, inputs_);
    EXPECT_EQ(fits.error, 0u) << "211 characters are still taken";
    EXPECT_EQ(fits.total_size, sum_of_sizes(fits.final_path));
}

TEST(ReportAdapters, TheEncodersAdapterIsMarkedOnlyWithTheGpuEncoder) {
    Settings s{};
    settings_fill_defaults(s);
    ReportRecord record{};
    s.HardwareEncoder = 1;
    // With the hardware encoder on, exactly one listed adapter is marked. Every adapter has a
    // description and some driver version text. The test is skipped where DXGI lists no adapter.
    fill_adapter_table(s, record);
    if (record.adapter_count == 0) GTEST_SKIP() << "DXGI lists no adapter here";
    uint32_t selected = 0;
    for (uint32_t i = 0; i < record.adapter_count; ++i) {
        selected += record.adapters[i].selected ? 1 : 0;
        EXPECT_NE(record.adapters[i].description[0], L'\0');
        EXPECT_NE(record.adapters[i].driver_version[0], L'\0') << "a version or \"unknown\"";
    }
    EXPECT_EQ(selected, 1u) << "the adapter EnumAdapterByGpuPreference puts first";
    s.HardwareEncoder = 0;
    fill_adapter_table(s, record);
    for (uint32_t i = 0; i < record.adapter_count; ++i)
        EXPECT_FALSE(record.adapters[i].selected) << "software encoding selects no adapter";
}

TEST(ReportUpcase, SystemTableFoldsLettersBeyondAscii) {
    // The table is indexed by UTF-16 code unit, and digits and letters that are already upper case
    // map to themselves.
    const uint16_t* table = system_upcase_table();
    struct Case {
        wchar_t lower, upper;
    };
    const Case cases[] = {
        {L'a', L'A'},           {L'\u00e4', L'\u00c4'}, {L'\u00e9', L'\u00c9'}, {L'\u044f', L'\u042f'},
        {L'\u03c9', L'\u03a9'}, {L'\u0107', L'\u0106'}, {L'Z', L'Z'},           {L'1', L'1'}};
    for (const Case& c : cases)
        EXPECT_EQ(table[c.lower], c.upper) << static_cast<unsigned>(c.lower);

    RedactionList list;
    // The list entry is a wide-character folder with letters beyond ASCII. The UTF-8 text must
    // match it up to its last slash, whatever separator and case it uses, leaving only "x" after
    // the marker.
    build_redaction_list({{L"D:\\\u0417\u0430\u043f\u0438\u0441\u0438 \u00c9t\u00e9"}}, table, list);
    const std::string text = "d:/\xd0\xb7\xd0\x90\xd0\x9f\xd0\xb8\xd1\x81\xd0\xb8 \xc3\xa9T\xc3\x89/x";
    EXPECT_EQ(redact_text(text.data(), text.size(), list), "[redacted]x");
}

} // namespace
