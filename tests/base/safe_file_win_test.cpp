// The program's files opened without following what is planted at their names, on real files under
// Wine: hard links (which Wine makes) on disk, reparse points (which it cannot make) through the facts
// seam.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "base/safe_file.h"
#include "support/win_test_support.h"

using namespace test_support;

namespace {

// A victim file and a second name for it, as a planted hard link makes.
struct HardLinked {
    // Both names sit in the same temporary folder: victim.txt is the file to protect and
    // planted.txt is the second name given to it.
    explicit HardLinked(const TempDir& dir)
        : victim(dir.file(L"victim.txt")), link(dir.file(L"planted.txt")) {}
    // The victim must exist before CreateHardLinkW can name it again, so it is written first;
    // false from either step lets the test skip where hard links cannot be made.
    bool make() {
        return write_file(victim, "the user's own file") &&
               CreateHardLinkW(link.c_str(), victim.c_str(), nullptr);
    }
    std::wstring victim, link;
};

// Once a file has two names, neither name is opened, created over or appended to, and each refusal
// through the planted name reports refused_file_error through GetLastError.
TEST(SafeFile, HardLinkedNamesAreRefusedByEveryOpen) {
    TempDir dir;
    HardLinked files(dir);
    if (!files.make()) GTEST_SKIP() << "CreateHardLinkW failed here: " << GetLastError();

    EXPECT_FALSE(open_plain_file(files.link, GENERIC_READ, FILE_SHARE_READ));
    EXPECT_EQ(GetLastError(), refused_file_error);
    EXPECT_FALSE(open_plain_file(files.victim, GENERIC_READ, FILE_SHARE_READ)) << "both names of the file";
    EXPECT_FALSE(create_new_plain_file(files.link, GENERIC_WRITE, 0));
    EXPECT_EQ(GetLastError(), refused_file_error);
    // Starts true, so the check below shows that the refusing call set it to false.
    bool created = true;
    EXPECT_FALSE(open_or_create_plain_file(files.link, FILE_APPEND_DATA, FILE_SHARE_READ, 0, &created));
    EXPECT_EQ(GetLastError(), refused_file_error);
    EXPECT_FALSE(created);

    // Reading the old text back shows that create_new_plain_file did not empty the file through
    // the planted name.
    EXPECT_EQ(read_file(files.victim), "the user's own file");
    EXPECT_TRUE(file_exists(files.link)) << "a planted link is left alone, not removed";
}

TEST(SafeFile, PlainFilesAreOpenedReplacedAndCreated) {
    TempDir dir;
    const std::wstring path = dir.file(L"own.txt");

    // Nothing there: open fails as the system says, the others create.
    EXPECT_FALSE(open_plain_file(path, GENERIC_READ, 0));
    // A missing file keeps the system's own error, distinct from refused_file_error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    bool created = false;
    {
        // Each block drops its UniqueFile before the next open of the same path.
        UniqueFile file = open_or_create_plain_file(path, FILE_APPEND_DATA, FILE_SHARE_READ, 0, &created);
        ASSERT_TRUE(file);
        EXPECT_TRUE(created);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file.get(), "one ", 4, &written, nullptr));
    }
    {
        UniqueFile file = open_or_create_plain_file(path, FILE_APPEND_DATA, FILE_SHARE_READ, 0, &created);
        ASSERT_TRUE(file);
        EXPECT_FALSE(created) << "the existing plain file is appended to";
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file.get(), "two", 3, &written, nullptr));
    }
    EXPECT_EQ(read_file(path), "one two");

    OpenFileFacts facts;
    {
        UniqueFile file = open_plain_file(path, GENERIC_READ, FILE_SHARE_READ, 0, &facts);
        ASSERT_TRUE(file);
        // Seven bytes: four of "one " plus three of "two".
        EXPECT_EQ(facts.size, 7u);
        EXPECT_EQ(facts.links, 1u);
        EXPECT_TRUE(facts.disk);
    }
    {
        // A stale plain file is replaced by a new, empty one.
        UniqueFile file = create_new_plain_file(path, GENERIC_WRITE, 0);
        ASSERT_TRUE(file);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file.get(), "new", 3, &written, nullptr));
    }
    // Only "new" remains, so the seven earlier bytes were dropped, not written over.
    EXPECT_EQ(read_file(path), "new");

    // A folder at the name is no file to replace.
    const std::wstring folder = dir.file(L"folder.txt");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    // Refused, and the folder is left where it was.
    EXPECT_FALSE(create_new_plain_file(folder, GENERIC_WRITE, 0));
    EXPECT_TRUE(GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
}

// What the handle is said to be, for the cases Wine cannot make on disk.
OpenFileFacts reported;
// Reads the real facts first, so a failed read still fails, then reports the attributes, link
// count and disk flag chosen in reported while keeping the file's real size.
bool report_facts(HANDLE file, OpenFileFacts& facts) {
    OpenFileFacts real;
    if (!read_open_file_facts(file, real)) return false;
    facts = reported;
    facts.size = real.size;
    return true;
}

class SafeFileSeam : public ::testing::Test {
  protected:
    // Restores the real reader even when a test stops at a failed assertion, so report_facts does
    // not leak into later tests.
    void TearDown() override { open_file_facts_reader = read_open_file_facts; }
};

TEST_F(SafeFileSeam, ReparsePointsDevicesAndExtraLinksAreRefusedOnTheHandle) {
    TempDir dir;
    const std::wstring path = dir.file(L"stale.txt");
    open_file_facts_reader = report_facts;
    struct Case {
        DWORD attributes;
        DWORD links;
        bool disk;
        bool plain;
        const char* what;
    };
    const Case cases[] = {
        {FILE_ATTRIBUTE_ARCHIVE, 1, true, true, "a plain file"},
        {FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT, 1, true, false, "a symbolic link"},
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, 1, true, false, "a junction"},
        {FILE_ATTRIBUTE_ARCHIVE, 2, true, false, "a second hard link"},
        {FILE_ATTRIBUTE_ARCHIVE, 0, true, true, "no link count (some network file systems)"},
        {FILE_ATTRIBUTE_ARCHIVE, 1, false, false, "a device (COM1)"},
    };
    for (const Case& c : cases) {
        // Any size given here is replaced by report_facts with the real one.
        reported = OpenFileFacts{c.attributes, c.links, c.disk, 0, 0};
        // Rewritten each round, since a case judged plain leaves the file empty.
        ASSERT_TRUE(write_file(path, "stale"));
        EXPECT_EQ(static_cast<bool>(open_plain_file(path, GENERIC_READ, FILE_SHARE_READ)), c.plain) << c.what;
        EXPECT_EQ(static_cast<bool>(open_or_create_plain_file(path, FILE_APPEND_DATA, FILE_SHARE_READ)),
                  c.plain)
            << c.what;
        EXPECT_EQ(static_cast<bool>(create_new_plain_file(path, GENERIC_WRITE, 0)), c.plain) << c.what;
        // A link count of zero counts as plain, as does one; two links, a reparse point or a
        // non-disk handle keeps the stale text.
        EXPECT_EQ(read_file(path), c.plain ? "" : "stale") << c.what << ": removed only when plain";
    }
}

} // namespace
