// Output names: timestamped names with their _NNN suffixes, the --output file forms and the
// free-space text.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "recording/output_names.h"

namespace {

// A fixed local time shared by every test here, so the timestamped part of each expected name is
// known in advance and only the folder, the suffix and the taken set vary.
const LocalTime t_142501{2025, 1, 31, 14, 25, 1};

// Bundles the result flag with both out-parameters so a table case can compare all three at once.
struct Names {
    bool ok;
    std::wstring final_path, temp_path;
};

// Runs the real name choice with the fixed time, treating a candidate as taken exactly when it is
// in `existing`, so no file system is touched.
Names choose(const std::wstring& folder, const std::set<std::wstring>& existing,
             const wchar_t* suffix = L"") {
    std::wstring final_path, temp_path;
    // The callback is asked about each candidate; both the final and the temporary name must be
    // free, which is why a leftover temporary file alone pushes the suffix on.
    const bool ok = choose_timestamped_paths(
        folder.c_str(), t_142501, suffix, [&](const wchar_t* p) { return existing.count(p) != 0; },
        final_path, temp_path);
    return {ok, final_path, temp_path};
}

TEST(TimestampedPaths, TakenNamesMoveToTheNextSuffix) {
    struct Case {
        const char* what;
        std::set<std::wstring> existing;
        std::wstring want_final, want_temp;
    };
    const Case cases[] = {
        {"first of the second",
         {},
         L"C:\\Videos\\20250131_142501.mp4",
         L"C:\\Videos\\20250131_142501.tmp.mp4"},
        {"second start in the same second",
         {L"C:\\Videos\\20250131_142501.mp4"},
         L"C:\\Videos\\20250131_142501_001.mp4",
         L"C:\\Videos\\20250131_142501_001.tmp.mp4"},
        {"a crashed recording's leftover temporary file takes its name",
         {L"C:\\Videos\\20250131_142501.tmp.mp4"},
         L"C:\\Videos\\20250131_142501_001.mp4",
         L"C:\\Videos\\20250131_142501_001.tmp.mp4"},
        {"three taken",
         {L"C:\\Videos\\20250131_142501.mp4", L"C:\\Videos\\20250131_142501_001.tmp.mp4",
          L"C:\\Videos\\20250131_142501_002.mp4"},
         L"C:\\Videos\\20250131_142501_003.mp4",
         L"C:\\Videos\\20250131_142501_003.tmp.mp4"},
    };
    // Each case starts from an empty output pair and a fresh taken set; `what` labels any failing
    // expectation.
    for (const Case& c : cases) {
        const Names n = choose(L"C:\\Videos", c.existing);
        EXPECT_TRUE(n.ok) << c.what;
        EXPECT_EQ(n.final_path, c.want_final) << c.what;
        EXPECT_EQ(n.temp_path, c.want_temp) << c.what;
    }
}

TEST(TimestampedPaths, FolderWithTrailingBackslashAndTestSuffix) {
    // "D:\\" already ends in a separator and must not gain a second one; the suffix goes after the
    // timestamp and before ".tmp" and ".mp4".
    const Names n = choose(L"D:\\", {}, L"-preflight-test");
    EXPECT_TRUE(n.ok);
    EXPECT_EQ(n.final_path, L"D:\\20250131_142501-preflight-test.mp4");
    EXPECT_EQ(n.temp_path, L"D:\\20250131_142501-preflight-test.tmp.mp4");
}

TEST(TimestampedPaths, ThousandTakenNamesFail) {
    // The plain name plus _001 through _999 (as temporary names) gives 1000 taken candidates,
    // every suffix the scheme allows.
    std::set<std::wstring> existing{L"C:\\V\\20250131_142501.mp4"};
    for (int i = 1; i < 1000; ++i) {
        wchar_t name[64];
        swprintf(name, 64, L"C:\\V\\20250131_142501_%03d.tmp.mp4", i);
        existing.insert(name);
    }
    const Names n = choose(L"C:\\V", existing);
    EXPECT_FALSE(n.ok);
    // On failure both outputs are left empty rather than holding the last candidate tried.
    EXPECT_EQ(n.final_path, L"");
    EXPECT_EQ(n.temp_path, L"");

    // Freeing only the last suffix shows that _999 is still tried, so exactly 1000 names are
    // available per second.
    existing.erase(L"C:\\V\\20250131_142501_999.tmp.mp4");
    EXPECT_EQ(choose(L"C:\\V", existing).final_path, L"C:\\V\\20250131_142501_999.mp4");
}

// Names are formed whole at any length Windows takes ("\\?\\" and 32763 units); past that a name
// counts as taken, so every attempt fails rather than cutting a path.
TEST(TimestampedPaths, LongFoldersWorkUpToTheSystemLimit) {
    struct Case {
        std::wstring folder;
        bool ok;
        size_t temp_length;
        const char* why;
    };
    // "\\" + "20250131_142501.tmp.mp4" is 24 units.
    const Case cases[] = {
        {L"C:\\" + std::wstring(259 - 24 - 3, L'f'), true, 259, "the longest short path"},
        {L"C:\\" + std::wstring(260 - 24 - 3, L'f'), true, 260, "one unit past MAX_PATH"},
        {L"C:\\" + std::wstring(300, L'f'), true, 327, "a folder of 303 characters"},
        {L"\\\\srv\\share\\" + std::wstring(300, L'f'), true, 336, "a UNC folder"},
        {L"C:\\" + std::wstring(32763 - 24 - 3, L'f'), true, 32763, "with \\\\?\\ exactly 32767 units"},
        {L"C:\\" + std::wstring(32764 - 24 - 3, L'f'), false, 0, "one unit more"},
    };
    for (const Case& c : cases) {
        const Names n = choose(c.folder, {});
        EXPECT_EQ(n.ok, c.ok) << c.why;
        EXPECT_EQ(n.temp_path.size(), c.temp_length) << c.why;
        if (c.ok) {
            EXPECT_EQ(n.temp_path, c.folder + L"\\20250131_142501.tmp.mp4") << c.why;
            EXPECT_EQ(n.final_path, c.folder + L"\\20250131_142501.mp4") << c.why;
        }
    }
}

TEST(OutputFilePaths, Forms) {
    struct Case {
        std::wstring full;
        bool ok;
        std::wstring want_final, want_temp;
    };
    // A 300-unit directory puts every name here past 260 units, to show that the plain forms work
    // unchanged at that length.
    const std::wstring deep = L"C:\\" + std::wstring(300, L'd') + L"\\";
    const Case cases[] = {
        {L"C:\\out\\clip", true, L"C:\\out\\clip.mp4", L"C:\\out\\clip.tmp.mp4"},
        {L"C:\\out\\clip.mp4", true, L"C:\\out\\clip.mp4", L"C:\\out\\clip.tmp.mp4"},
        {L"C:\\out\\clip.mov", true, L"C:\\out\\clip.mov", L"C:\\out\\clip.tmp.mp4"},
        {L"C:\\my.folder\\clip", true, L"C:\\my.folder\\clip.mp4", L"C:\\my.folder\\clip.tmp.mp4"},
        {L"C:/my.folder/clip", true, L"C:/my.folder/clip.mp4",
         L"C:/my.folder/clip.tmp.mp4"}, // '/' separates too
        {L"C:\\out\\take.2.mp4", true, L"C:\\out\\take.2.mp4", L"C:\\out\\take.2.tmp.mp4"},
        // Past 260 units: formed whole.
        {deep + L"clip", true, deep + L"clip.mp4", deep + L"clip.tmp.mp4"},
        {deep + L"clip.mkv", true, deep + L"clip.mkv", deep + L"clip.tmp.mp4"},
        // The temporary name reaches the system's limit of 32767 units with "\\?\\": refused whole.
        {L"C:\\" + std::wstring(32752, L'y') + L".mp4", true, L"C:\\" + std::wstring(32752, L'y') + L".mp4",
         L"C:\\" + std::wstring(32752, L'y') + L".tmp.mp4"},
        {L"C:\\" + std::wstring(32753, L'y') + L".mp4", false, L"", L""},
    };
    for (const Case& c : cases) {
        // Both outputs start as "stale" so the test sees that a refused form clears them instead
        // of leaving old text.
        std::wstring final_path = L"stale", temp_path = L"stale";
        EXPECT_EQ(output_file_paths(c.full.c_str(), final_path, temp_path), c.ok) << c.full.size();
        EXPECT_EQ(final_path, c.want_final) << c.full.size();
        EXPECT_EQ(temp_path, c.want_temp) << c.full.size();
    }
}

TEST(FreeSpaceText, MegabytesBelowOneGigabyte) {
    struct Case {
        uint64_t bytes;
        std::wstring want;
    };
    // Megabytes are whole and taken downward: 1048575 bytes is 0 MB and 2^30 - 1 bytes is 1023 MB;
    // from 1 GiB on the text shows gigabytes to one decimal with the megabytes in brackets, so
    // 2000 * 10^9 bytes is 1862.6 GB (1907348 MB).
    const Case cases[] = {
        {0, L"0 MB"},
        {1048575, L"0 MB"},
        {400ull << 20, L"400 MB"},
        {(1ull << 30) - 1, L"1023 MB"},
        {1ull << 30, L"1.0 GB (1024 MB)"},
        {(1ull << 30) + (512ull << 20), L"1.5 GB (1536 MB)"},
        {6ull << 30, L"6.0 GB (6144 MB)"},
        {2000ull * 1000 * 1000 * 1000, L"1862.6 GB (1907348 MB)"},
    };
    for (const Case& c : cases) {
        // The buffer is sized by the header's capacity constant, which the longest text above must
        // fit.
        wchar_t out[free_space_text_capacity];
        format_free_space(c.bytes, out);
        EXPECT_EQ(std::wstring(out), c.want) << c.bytes;
    }
}

} // namespace
