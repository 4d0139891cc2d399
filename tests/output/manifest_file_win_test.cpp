/*
 * Tests the Windows file side of manifests against real files in a temporary folder. It covers
 * SHA-256 hashing of a whole file and of an open handle up to a given size, and atomic replacement
 * through a ".tmp" file beside the target. It also covers write_manifest, which hashes the
 * recording, renders the document and writes it atomically as the recording's name plus ".json".
 * Every failing path is expected to leave no ".tmp" file and no manifest behind. Long-name cases
 * check that names beyond 260 units are used whole, and that names past the Windows limit are
 * refused before anything is created.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "output/atomic_write.h"
#include "output/file_hash.h"
#include "output/manifest_file.h"
#include "support/win_test_support.h"

using namespace test_support;

namespace {

std::string hash_of(const std::wstring& path) {
    char hex[sha256_hex_capacity];
    // Filling the buffer with 'x' first means an empty result can only come from hash_file_sha256
    // writing a terminator at hex[0], not from leftover stack bytes.
    memset(hex, 'x', sizeof hex);
    const bool ok = hash_file_sha256(path.c_str(), hex);
    EXPECT_EQ(ok, hex[0] != '\0') << "the text is empty exactly when hashing failed";
    return hex;
}

std::string trim(const std::string& text) {
    // Strips the trailing spaces and line ends that sha256sum output may carry; text made only of
    // those characters gives an empty string.
    const size_t end = text.find_last_not_of(" \r\n");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

TEST(FileHash, KnownVectors) {
    TempDir dir;
    struct Case {
        std::string content;
        const char* want;
        const char* why;
    };
    // Beyond the standard vectors, the 1048576 and 1048577-byte cases probe the boundary where the
    // hasher's reads end exactly at, and one byte past, a buffer the size of the case named
    // "exactly one read buffer".
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "empty file"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "one block"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1", "two blocks"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
         "a million a"},
        {std::string(1048576, 'a'), "9bc1b2a288b26af7257a36277ae3816a7d4f16e89c1e7e77d0a5c48bad62b360",
         "exactly one read buffer"},
        {std::string(1048577, 'a'), "4a3f0c0c213adea174f9a3d4c13177315b588bdb2e9c1012d3d0bf0453ca0f6a",
         "one byte into the second read"},
    };
    for (const Case& c : cases) {
        // Every case reuses one file name, so each write_file must replace the previous content
        // completely for the hash to match.
        const std::wstring path = dir.file(L"vector.bin");
        ASSERT_TRUE(write_file(path, c.content));
        EXPECT_EQ(hash_of(path), c.want) << c.why;
    }
}

// tests/output/make_hash_sample.sh writes a random multi-megabyte file and its sha256sum before this
// suite runs (ctest fixture output_hash_sample).
TEST(FileHash, MatchesSha256sumOfMultiMegabyteFile) {
    // The sample comes from a folder under the build directory named by the environment; a missing
    // fixture shows up as the size check below failing rather than as a wrong hash.
    const std::wstring folder = environment(L"VORLITH_BUILD_DIR") + L"\\output-hash-sample";
    const std::string want = trim(read_file(folder + L"\\sample.sha256"));
    ASSERT_EQ(want.size(), 64u) << "the fixture output_hash_sample did not run";
    EXPECT_EQ(hash_of(folder + L"\\sample.bin"), want);
}

TEST(FileHash, FailsWithEmptyText) {
    TempDir dir;
    EXPECT_EQ(hash_of(dir.file(L"missing.mp4")), "");
    EXPECT_EQ(hash_of(dir.path()), "") << "a folder";

    // A file open elsewhere without sharing cannot be read.
    const std::wstring locked = dir.file(L"locked.mp4");
    ASSERT_TRUE(write_file(locked, "abc"));
    // Share mode 0 denies every other open, so the hasher's own open fails and it must report
    // empty text rather than a partial hash.
    HANDLE holder = CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_EQ(hash_of(locked), "");
    CloseHandle(holder);

    // A file that another handle writes while sharing reading (a recording in progress) can be hashed.
    HANDLE writer =
        CreateFileW(locked.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    // The writer handle shares reading, writing and deletion, so the hasher's read-only open is
    // compatible with it and the three bytes written earlier hash to the expected value.
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(hash_of(locked), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    CloseHandle(writer);
}

// Every file in `folder` whose name ends with ".tmp".
int temp_files_in(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + L"\\*.tmp").c_str(), &found);
    // FindFirstFileW fails when nothing matches the pattern, which this treats as zero files; any
    // other failure is also reported as zero.
    if (find == INVALID_HANDLE_VALUE) return 0;
    int count = 0;
    do {
        ++count;
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return count;
}

TEST(AtomicWrite, ReplacesAnOlderFile) {
    TempDir dir;
    const std::wstring path = dir.file(L"clip.mp4.json");
    ASSERT_TRUE(write_file(path, std::string(5000, 'o')));
    EXPECT_TRUE(write_file_atomic(path.c_str(), "new", 3));
    // The older file was 5000 bytes, so reading back exactly "new" shows the replacement did not
    // keep its old length.
    EXPECT_EQ(read_file(path), "new") << "replaced, never appended to";
    EXPECT_EQ(temp_files_in(dir.path()), 0);
}

TEST(AtomicWrite, FailuresLeaveNoTemporaryFile) {
    TempDir dir;
    // 256 units, and 260 with ".tmp": both used whole, nothing left beside the file.
    const std::wstring long_name = dir.path() + L"\\" + std::wstring(255 - dir.path().size(), L'n');
    ASSERT_EQ(long_name.size(), 256u);
    EXPECT_TRUE(write_file_atomic(long_name.c_str(), "x", 1));
    EXPECT_EQ(read_file(long_name), "x");
    EXPECT_EQ(temp_files_in(dir.path()), 0);
    // ".tmp" takes the name past what Windows takes at all: refused before anything is touched.
    const std::wstring impossible = dir.path() + L"\\" + std::wstring(32760 - dir.path().size(), L'i');
    EXPECT_FALSE(write_file_atomic(impossible.c_str(), "x", 1));

    // A missing parent folder makes the temporary file impossible to create, which is a failure
    // and not a folder creation.
    EXPECT_FALSE(write_file_atomic(dir.file(L"no-such-folder\\a.json").c_str(), "x", 1));

    // The move fails: the final name is a folder.
    const std::wstring folder = dir.file(L"taken.json");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_FALSE(write_file_atomic(folder.c_str(), "x", 1));

    // The move fails: the older file is open elsewhere without delete sharing.
    const std::wstring held = dir.file(L"held.json");
    ASSERT_TRUE(write_file(held, "old"));
    HANDLE holder =
        CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(write_file_atomic(held.c_str(), "new", 3));
    CloseHandle(holder);
    EXPECT_EQ(read_file(held), "old");

    // The temporary file cannot be created: a folder holds its name.
    const std::wstring blocked = dir.file(L"blocked.json");
    // A folder already sits at the temporary name, so the temporary file cannot be opened; the
    // folder is removed afterwards so the closing count of ".tmp" entries sees none.
    ASSERT_TRUE(CreateDirectoryW((blocked + L".tmp").c_str(), nullptr));
    EXPECT_FALSE(write_file_atomic(blocked.c_str(), "x", 1));
    EXPECT_FALSE(file_exists(blocked));
    RemoveDirectoryW((blocked + L".tmp").c_str());

    EXPECT_EQ(temp_files_in(dir.path()), 0);
}

class WriteManifest : public ::testing::Test {
  protected:
    // Each test starts from a three-byte recording "abc" with a recovered-style ManifestInfo whose
    // size matches it, so write_manifest can hash it and compare that size.
    void SetUp() override {
        recording_ = dir_.file(L"20250131_142501.mp4");
        ASSERT_TRUE(write_file(recording_, "abc"));
        build_recovered_manifest_info(info_, recording_.c_str(), 3);
    }
    TempDir dir_;
    std::wstring recording_;
    ManifestInfo info_;
};

TEST_F(WriteManifest, WritesTheWholeDocumentBesideTheRecording) {
    // The older manifest is 9000 bytes of '#', longer than any rendered document, so finding no
    // '#' afterwards proves the file was replaced rather than overwritten in place.
    ASSERT_TRUE(write_file(recording_ + L".json", std::string(9000, '#'))); // an older, longer manifest
    ASSERT_TRUE(write_manifest(info_));
    EXPECT_EQ(info_.manifest_path, recording_ + L".json");
    const std::string doc = read_file(recording_ + L".json");
    const std::string path_json = narrow(recording_);
    std::string escaped;
    // Doubles each backslash of the narrowed path, the only escaping a temporary-folder path made
    // of plain characters needs inside a JSON string.
    for (char c : path_json) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    const std::string head =
        "{\n"
        "  \"schema_version\": 1,\n"
        "  \"app\": \"Vorlith\",\n"
        "  \"app_version\": \"3.4.0-beta2\",\n"
        "  \"result\": \"recovered\",\n"
        "  \"file\": {\n"
        "    \"path\": \"" +
        escaped +
        "\",\n"
        "    \"name\": \"20250131_142501.mp4\",\n"
        "    \"size_bytes\": 3,\n"
        "    \"sha256\": \"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\"\n"
        "  },\n"
        "  \"started_at\": null,\n";
    // Only the head and tail are compared byte for byte; the middle of the document is checked in
    // detail by the rendering tests.
    EXPECT_EQ(doc.substr(0, head.size()), head);
    const std::string tail = "    \"dropped_audio_capture\": null\n  }\n}\n";
    ASSERT_GT(doc.size(), tail.size());
    EXPECT_EQ(doc.substr(doc.size() - tail.size()), tail);
    EXPECT_EQ(doc.find('#'), std::string::npos) << "the older manifest is replaced";
    EXPECT_EQ(temp_files_in(dir_.path()), 0);
}

TEST_F(WriteManifest, NonAsciiPathIsWrittenAsRawUtf8) {
    // A folder named with non-ASCII text, so the recording path carries characters outside ASCII
    // in both the folder and the separator that follows it.
    const std::wstring folder = dir_.file(L"\x0412\x0438\x0434\x0435\x043e \x9332\x753b");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring recording = folder + L"\\clip 1.mp4";
    ASSERT_TRUE(write_file(recording, "abc"));
    build_recovered_manifest_info(info_, recording.c_str(), 3);
    ASSERT_TRUE(write_manifest(info_));
    const std::string doc = read_file(recording + L".json");
    EXPECT_NE(
        doc.find("\xd0\x92\xd0\xb8\xd0\xb4\xd0\xb5\xd0\xbe \xe9\x8c\xb2\xe7\x94\xbb\\\\clip 1.mp4\",\n"),
        std::string::npos)
        << doc;
    EXPECT_NE(doc.find("    \"name\": \"clip 1.mp4\",\n"), std::string::npos) << doc;
}

TEST_F(WriteManifest, UnreadableRecordingGetsNoManifest) {
    // With the recording opened exclusively, hashing fails, so write_manifest must fail without
    // creating the manifest or a temporary file, although the manifest name is already set on
    // info_.
    HANDLE holder = CreateFileW(recording_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(write_manifest(info_));
    CloseHandle(holder);
    EXPECT_EQ(info_.manifest_path, recording_ + L".json") << "the name was formed";
    EXPECT_FALSE(file_exists(recording_ + L".json"));
    EXPECT_EQ(temp_files_in(dir_.path()), 0);

    // A recording that does not exist cannot be hashed, so it gets no manifest even with a claimed
    // size of 0.
    build_recovered_manifest_info(info_, dir_.file(L"gone.mp4").c_str(), 0);
    EXPECT_FALSE(write_manifest(info_));
    EXPECT_FALSE(file_exists(dir_.file(L"gone.mp4.json")));
}

TEST_F(WriteManifest, LongNamesGetTheirManifestOnlyImpossibleOnesNone) {
    // ".json" reaches 257 units and ".json.tmp" 261: both are used whole.
    const std::wstring past_short = dir_.path() + L"\\" + std::wstring(252 - dir_.path().size() - 1, L'r');
    ASSERT_EQ(past_short.size(), 252u);
    ASSERT_TRUE(write_file(past_short, "abc"));
    build_recovered_manifest_info(info_, past_short.c_str(), 3);
    EXPECT_TRUE(write_manifest(info_));
    EXPECT_EQ(info_.manifest_path, past_short + L".json");
    // The read goes through the "\\?\" prefix because the 257-unit manifest name is past the
    // classic limit for a plain path.
    EXPECT_NE(read_file(L"\\\\?\\" + past_short + L".json").find("\"result\": \"recovered\""),
              std::string::npos);

    // Past what Windows takes at all (32767 units with "\\?\\"): no manifest name, nothing written.
    const std::wstring impossible = L"C:\\" + std::wstring(32758, L's') + L".mp4";
    build_recovered_manifest_info(info_, impossible.c_str(), 3);
    EXPECT_FALSE(write_manifest(info_));
    EXPECT_EQ(info_.manifest_path, L"");
    EXPECT_EQ(temp_files_in(dir_.path()), 0);
}

// The hash covers exactly the bytes the document names: a recording that is no longer that size gets
// no manifest (its hash would vouch for other bytes than the size says).
TEST_F(WriteManifest, RecordingOfAnotherSizeThanTheDocumentGetsNoManifest) {
    // The file now holds six bytes while info_ still claims three, so write_manifest fails and
    // writes nothing; rebuilding with size 6 makes it succeed with the hash of all six bytes.
    ASSERT_TRUE(write_file(recording_, "abcdef"));
    EXPECT_FALSE(write_manifest(info_)) << "the document says 3 bytes";
    EXPECT_FALSE(file_exists(recording_ + L".json"));
    build_recovered_manifest_info(info_, recording_.c_str(), 6);
    ASSERT_TRUE(write_manifest(info_));
    EXPECT_NE(read_file(recording_ + L".json")
                  .find("\"sha256\": \"bef57ec7f53a6d40beb640a780a639c83bc29ac8a9816f1fc6c5c6dcd93c4721\""),
              std::string::npos);
}

TEST(FileHash, OpenFileIsHashedForExactlyTheSizeAsked) {
    TempDir dir;
    const std::wstring path = dir.file(L"grown.bin");
    ASSERT_TRUE(write_file(path, "abcdef"));
    // Opened for overlapped I/O with read sharing; the hasher reads this handle at positions it
    // chooses, and the same handle is reused for three calls with different sizes.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char hex[sha256_hex_capacity];
    EXPECT_TRUE(hash_open_file_sha256(file, 3, hex));
    EXPECT_STREQ(hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad") << "\"abc\" only";
    EXPECT_TRUE(hash_open_file_sha256(file, 0, hex));
    EXPECT_STREQ(hex, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // Asking for 7 bytes of a 6-byte file fails and leaves the text empty rather than a hash of
    // fewer bytes.
    EXPECT_FALSE(hash_open_file_sha256(file, 7, hex)) << "the file ends before the size";
    EXPECT_STREQ(hex, "");
    CloseHandle(file);
}

TEST_F(WriteManifest, FillReadsTheRecordingSize) {
    ASSERT_TRUE(write_file(recording_, std::string(4321, 'v')));
    // Zero-initialising the facts leaves everything else unknown; audio_stream -1 marks no audio
    // stream.
    ManifestFacts facts{};
    facts.final_path = recording_.c_str();
    facts.audio_stream = -1;
    // fill_manifest_info fills the shared manifest_info rather than a caller's object, reading the
    // size from the file at final_path; passing true sets the result to stopped_early.
    fill_manifest_info(facts, true);
    EXPECT_EQ(manifest_info.size_bytes, 4321u);
    EXPECT_STREQ(manifest_info.result, L"stopped_early");
    ASSERT_TRUE(write_manifest(manifest_info));
    EXPECT_NE(read_file(recording_ + L".json").find("    \"size_bytes\": 4321,\n"), std::string::npos);

    // A path that cannot be opened leaves the size at 0 instead of failing the fill.
    facts.final_path = L"Z:\\no\\such\\file.mp4";
    fill_manifest_info(facts, false);
    EXPECT_EQ(manifest_info.size_bytes, 0u);
}

} // namespace
