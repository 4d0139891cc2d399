/*
 * Tests recover_unfinished_recordings on real files in a temporary output folder. Each test places
 * ".tmp.mp4" files with chosen bytes and last-write times, runs one or more passes, and then
 * checks three things: the renamed or untouched files, each recovered file's ".json" manifest, and
 * RECOVERED-RECORDINGS.txt. The fixture points the global settings.OutputFolder at the folder,
 * sets cli_mode so that no message box blocks, and restores both afterwards. finished_from checks
 * the finished MP4 layout independently of the code under test.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/app.h"
#include "container/mp4_recover.h"
#include "container/mp4_writer.h"
#include "core/own_recordings.h"
#include "core/settings.h"
#include "output/file_hash.h"
#include "output/manifest.h"
#include "output/recovery.h"
#include "output/recovery_rules.h"
#include "support/win_test_support.h"

using namespace test_support;

namespace {

// The header the list starts with when it is created. entries() checks it and strips it.
constexpr char list_header[] =
    "Vorlith recovered recordings\r\n"
    "This file lists recordings that were still unfinished when Vorlith last closed.\r\n"
    "They have been renamed so they can be played; nothing was deleted.\r\n\r\n";

uint64_t now_filetime() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // Joins the two 32-bit halves into one count of 100 ns units.
    return static_cast<uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
}

// Sets the last-write time to now plus `offset_seconds` (negative: in the past).
void set_last_write(const std::wstring& path, int64_t offset_seconds) {
    // Seconds times 10^7 gives 100 ns units. A negative offset wraps to a large unsigned value, so
    // the addition subtracts modulo 2^64.
    const uint64_t t = now_filetime() + static_cast<uint64_t>(offset_seconds * 10000000);
    const FILETIME ft{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
    // Shares read, write and delete, so the time can be set even while a test holds its own handle
    // to the file.
    HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &ft));
    CloseHandle(file);
}

// "YYYY-MM-DD HH:MM:SS  " at the start of a list line.
bool has_date_prefix(const std::string& line) {
    // 21 characters: the 19 of the date and time, plus two spaces.
    if (line.size() < 21) return false;
    const char* shape = "dddd-dd-dd dd:dd:dd  ";
    for (size_t i = 0; i < 21; ++i) {
        if (shape[i] == 'd' ? !isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i])
            return false;
    }
    return true;
}

// Reads a big-endian 32-bit value, such as a box's size field, starting at `at`.
uint32_t be32(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24 | static_cast<uint8_t>(b[at + 1]) << 16 |
           static_cast<uint8_t>(b[at + 2]) << 8 | static_cast<uint8_t>(b[at + 3]);
}

// True when `got` is `input` finished in place into a standard MP4: the input's bytes up to the end of
// its last whole fragment ("moof" then a whole "mdat"), with every "moof" and the first "moov" retyped
// "free", then one "moov" reaching to the end of the file. Walked here box by box, apart from the code
// under test.
::testing::AssertionResult finished_from(const std::string& got, const std::string& input) {
    std::string want = input;
    size_t at = 0, end = 0;
    bool init_done = false;
    while (at + 8 <= input.size()) {
        const uint32_t size = be32(input, at);
        // A size under 8 or one that runs past the end ends the walk: what follows is not a whole
        // box.
        if (size < 8 || size > input.size() - at) break;
        const std::string type = input.substr(at + 4, 4);
        // Only the first "moov", the initialisation one, is retyped. The index that is appended
        // later is checked separately.
        if (type == "moov" && !init_done) {
            want.replace(at + 4, 4, "free");
            init_done = true;
        }
        // A "moof" counts only when a whole "mdat" follows it. If the "mdat" header does not fit,
        // the walk goes on, and the next size check ends it.
        if (type == "moof" && at + size + 8 <= input.size()) {
            const uint32_t mdat = be32(input, at + size);
            if (input.substr(at + size + 4, 4) != "mdat" || mdat > input.size() - at - size) break;
            want.replace(at + 4, 4, "free");
            // `end` marks the end of the last whole fragment, and the walk resumes after that
            // "mdat".
            end = at + size + mdat;
            at = end;
            continue;
        }
        at += size;
    }
    if (end == 0) return ::testing::AssertionFailure() << "the input has no whole fragment";
    // `got` must be longer than `end`, since the index follows, and it must match the retyped
    // input byte for byte up to `end`.
    if (got.size() <= end || got.compare(0, end, want, 0, end) != 0)
        return ::testing::AssertionFailure() << "the first " << end << " bytes are not the input's, retyped";
    // The box at `end` must be a "moov" whose size reaches exactly to the end of the file.
    if (got.substr(end + 4, 4) != "moov" || be32(got, end) != got.size() - end)
        return ::testing::AssertionFailure() << "no moov from " << end << " to the end";
    return ::testing::AssertionSuccess();
}

class Recovery : public ::testing::Test {
  protected:
    void SetUp() override {
        // settings and cli_mode are process globals, so they are saved here and put back in
        // TearDown for the tests after these.
        memcpy(saved_folder_, settings.OutputFolder, sizeof saved_folder_);
        saved_cli_ = cli_mode;
        use_folder(dir_.path());
        cli_mode = true; // no message box
        fragmented_ = read_file(environment(L"VORLITH_TEST_DATA") + L"\\fragmented.mp4");
        plain_ = read_file(environment(L"VORLITH_TEST_DATA") + L"\\plain.mp4");
        ASSERT_GT(fragmented_.size(), 20000u) << "tests/data/make_mp4_samples.sh makes the samples";
        ASSERT_GT(plain_.size(), 20000u);
        // find returns the offset of the type, so subtracting 4 gives the start of the box at its
        // size field.
        first_moof_ = fragmented_.find("moof") - 4;
        ASSERT_GT(first_moof_, 1024u) << "the fragmented sample starts with ftyp and moov";
    }
    void TearDown() override {
        memcpy(settings.OutputFolder, saved_folder_, sizeof saved_folder_);
        cli_mode = saved_cli_;
    }
    void use_folder(const std::wstring& folder) {
        folder_ = folder;
        wcscpy(settings.OutputFolder, folder.c_str());
    }
    // Writes an unfinished file last written an hour ago (unless said otherwise).
    std::wstring place(const std::wstring& name, const std::string& bytes, int64_t age_seconds = 3600) {
        const std::wstring path = folder_ + L"\\" + name;
        EXPECT_TRUE(write_file(path, bytes));
        set_last_write(path, -age_seconds);
        return path;
    }
    std::wstring in_folder(const std::wstring& name) const { return folder_ + L"\\" + name; }
    std::string list() const { return read_file(in_folder(L"RECOVERED-RECORDINGS.txt")); }
    // The entry texts of the list, after checking its header and every line's form.
    std::vector<std::string> entries() const {
        std::string text = list();
        std::vector<std::string> out;
        if (text.empty()) return out;
        // sizeof counts the terminating null, hence the -1.
        EXPECT_EQ(text.substr(0, sizeof list_header - 1), list_header);
        text.erase(0, sizeof list_header - 1);
        size_t start = 0;
        while (start < text.size()) {
            const size_t end = text.find("\r\n", start);
            EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
            if (end == std::string::npos) break;
            const std::string line = text.substr(start, end - start);
            EXPECT_TRUE(has_date_prefix(line)) << line;
            // Keeps only the entry text after the 21-character date prefix, so tests can compare
            // lines whose times vary.
            out.push_back(line.size() > 21 ? line.substr(21) : line);
            start = end + 2;
        }
        return out;
    }
    static std::string hash_of(const std::wstring& path) {
        char hex[sha256_hex_capacity];
        EXPECT_TRUE(hash_file_sha256(path.c_str(), hex));
        return hex;
    }

    TempDir dir_;
    std::wstring folder_;
    std::string fragmented_, plain_;
    size_t first_moof_ = 0;
    // The same size as settings.OutputFolder, so the memcpy calls copy the whole array both ways.
    wchar_t saved_folder_[output_folder_capacity];
    bool saved_cli_ = false;
};

TEST_F(Recovery, FragmentedFilesCutShortAreRenamedWithRecoveredManifest) {
    // Cuts inside the first "mdat" (no whole fragment: kept as it is, it plays up to the cut), half way
    // and the whole file (finished into standard MP4s); cuts elsewhere: the test after this one.
    const size_t cuts[] = {first_moof_ + 600, fragmented_.size() / 2, fragmented_.size()};
    std::set<std::string> want;
    for (size_t i = 0; i < std::size(cuts); ++i) {
        // The names 20250131_142500 to 20250131_142502, one for each cut.
        const std::wstring base = L"20250131_14250" + std::to_wstring(i);
        place(base + L".tmp.mp4", fragmented_.substr(0, cuts[i]));
        want.insert("recovered  " + narrow(in_folder(base + L".mp4")));
    }
    recover_unfinished_recordings(settings.OutputFolder);

    for (size_t i = 0; i < std::size(cuts); ++i) {
        const std::wstring base = L"20250131_14250" + std::to_wstring(i);
        const std::wstring renamed = in_folder(base + L".mp4");
        EXPECT_FALSE(file_exists(in_folder(base + L".tmp.mp4"))) << "cut at " << cuts[i];
        const std::string kept = read_file(renamed);
        if (i == 0)
            ASSERT_TRUE(kept == fragmented_.substr(0, cuts[i])) << "renamed, content untouched";
        else
            EXPECT_TRUE(finished_from(kept, fragmented_.substr(0, cuts[i])));
        const std::string manifest = read_file(renamed + L".json");
        // Each manifest records a recovered result, plus the new name, size and SHA-256 of the
        // kept bytes. Its duration is null.
        EXPECT_NE(manifest.find("  \"result\": \"recovered\",\n"), std::string::npos) << manifest;
        EXPECT_NE(manifest.find("    \"name\": \"" + narrow(base) + ".mp4\",\n"), std::string::npos);
        EXPECT_NE(manifest.find("    \"size_bytes\": " + std::to_string(kept.size()) + ",\n"),
                  std::string::npos);
        EXPECT_NE(manifest.find("    \"sha256\": \"" + hash_of(renamed) + "\"\n"), std::string::npos);
        EXPECT_NE(manifest.find("  \"duration_ms\": null,\n"), std::string::npos);
        // The manifest's temporary file must not remain after the pass.
        EXPECT_FALSE(file_exists(renamed + L".json.tmp"));
    }
    const auto lines = entries();
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), want);
    EXPECT_EQ(lines.size(), want.size());
}

TEST_F(Recovery, UnrecoverableFilesAreListedOnceAndLeftUntouched) {
    // A 16-byte "ftyp" and an empty 8-byte "moof": 24 bytes in all, then padded with zeros to
    // 1023.
    std::string tiny = std::string("\0\0\0\x10"
                                   "ftypisom\0\0\0\0"
                                   "\0\0\0\x08moof",
                                   24);
    tiny.resize(1023, '\0'); // crash-safe boxes, but below 1024 bytes
    // Half of the non-fragmented sample. Such a file has no playable fragments.
    const std::wstring plain = place(L"plain.tmp.mp4", plain_.substr(0, plain_.size() / 2));
    place(L"headonly.tmp.mp4", fragmented_.substr(0, first_moof_)); // ftyp and moov, no fragment yet
    place(L"tiny.tmp.mp4", tiny);

    recover_unfinished_recordings(settings.OutputFolder);
    const std::set<std::string> want = {
        "unrecoverable  plain.tmp.mp4  (not crash-safe; left untouched)",
        "unrecoverable  headonly.tmp.mp4  (not crash-safe; left untouched)",
        "unrecoverable  tiny.tmp.mp4  (not crash-safe; left untouched)",
    };
    const auto lines = entries();
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), want);
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_EQ(read_file(plain), plain_.substr(0, plain_.size() / 2));
    EXPECT_EQ(read_file(in_folder(L"tiny.tmp.mp4")), tiny);
    EXPECT_FALSE(file_exists(in_folder(L"plain.mp4")));
    EXPECT_FALSE(file_exists(in_folder(L"tiny.mp4")));

    // A second pass over the same files writes no new entries.
    const std::string after_first = list();
    recover_unfinished_recordings(settings.OutputFolder);
    EXPECT_EQ(list(), after_first) << "reported before: passed over silently";

    // Moving the file's write time past the list's makes it a changed file, so it is reported
    // again. That gives the fourth entry.
    set_last_write(plain, 120); // changed after the list was written
    recover_unfinished_recordings(settings.OutputFolder);
    const auto again = entries();
    ASSERT_EQ(again.size(), 4u);
    EXPECT_EQ(again.back(), "unrecoverable  plain.tmp.mp4  (not crash-safe; left untouched)");
}

// An unfinished name that is a second name of another file, or that names a device, is never opened,
// finished or renamed: the other file stays as it was.
TEST_F(Recovery, LinkedOrDeviceNamedFilesAreNeverTouched) {
    TempDir elsewhere;
    const std::wstring victim = elsewhere.file(L"victim.mp4");
    ASSERT_TRUE(write_file(victim, fragmented_));
    set_last_write(victim, -3600);
    // Hard links need a file system that supports them, so the test is skipped where none can be
    // made.
    if (!CreateHardLinkW(in_folder(L"linked.tmp.mp4").c_str(), victim.c_str(), nullptr))
        GTEST_SKIP() << "CreateHardLinkW failed: " << GetLastError();
    // A device name, created through the extended form that takes any name (where the system allows it).
    const bool device_planted = write_file(L"\\\\?\\" + in_folder(L"COM1.tmp.mp4"), fragmented_);

    recover_unfinished_recordings(settings.OutputFolder);
    EXPECT_TRUE(read_file(victim) == fragmented_) << "the other name's file is unchanged";
    EXPECT_TRUE(file_exists(in_folder(L"linked.tmp.mp4")));
    EXPECT_FALSE(file_exists(in_folder(L"linked.mp4")));
    // Neither file may be reported: both are passed over without any entry.
    for (const std::string& line : entries()) {
        EXPECT_EQ(line.find("linked.mp4"), std::string::npos) << line;
        EXPECT_EQ(line.find("COM1"), std::string::npos) << line << ": a device name is passed over";
    }
    if (!device_planted) GTEST_SKIP() << "this system takes no file named COM1.tmp.mp4";
    EXPECT_FALSE(file_exists(L"\\\\?\\" + in_folder(L"COM1.mp4")));
}

TEST_F(Recovery, FilesInUseAreLeftAlone) {
    // Three reasons to be in use: written 2 s ago, open with no sharing, and open for writing with
    // full sharing.
    const std::wstring recent = place(L"recent.tmp.mp4", fragmented_, 2); // written 2 s ago
    const std::wstring held = place(L"held.tmp.mp4", fragmented_);
    const std::wstring shared = place(L"shared.tmp.mp4", fragmented_);
    // Another opener without sharing, and another writer that shares everything (a recording in progress).
    HANDLE exclusive = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE writer =
        CreateFileW(shared.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(is_in_use(recent.c_str()));
    EXPECT_TRUE(is_in_use(held.c_str()));

    recover_unfinished_recordings(settings.OutputFolder);
    CloseHandle(exclusive);
    CloseHandle(writer);
    const auto lines = entries();
    // The three in-use lines and the count line.
    ASSERT_EQ(lines.size(), 4u);
    // The named lines are compared as a set, because their order is not fixed. The count line
    // comes last.
    EXPECT_EQ(
        std::set<std::string>(lines.begin(), lines.end() - 1),
        (std::set<std::string>{"in use  recent.tmp.mp4  (left alone)", "in use  held.tmp.mp4  (left alone)",
                               "in use  shared.tmp.mp4  (left alone)"}));
    EXPECT_EQ(lines.back(), "3 unfinished file(s) are still in use and were left alone.");
    for (const std::wstring& path : {recent, held, shared})
        EXPECT_EQ(read_file(path), fragmented_) << narrow(path);

    // Once closed and quiet they are recovered.
    set_last_write(recent, -3600);
    set_last_write(shared, -3600);
    EXPECT_FALSE(is_in_use(recent.c_str()));
    recover_unfinished_recordings(settings.OutputFolder);
    for (const wchar_t* name : {L"recent.mp4", L"held.mp4", L"shared.mp4"})
        EXPECT_TRUE(file_exists(in_folder(name))) << narrow(name);
}

// Start-up's recovery runs on a worker while a recording may already be writing into the same folder.
TEST_F(Recovery, TheProgramsOwnRecordingIsNeverAmongTheLeftovers) {
    // The name is a fragmented file kept open for writing, as a recording in progress would be.
    const std::wstring own = place(L"2026-12-14 21-00-00.tmp.mp4", fragmented_);
    const std::wstring other = place(L"left.tmp.mp4", fragmented_);
    HANDLE writer =
        CreateFileW(own.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    note_own_recording_file(in_folder(L"2026-12-14 21-00-00.TMP.mp4")); // as Windows compares names

    recover_unfinished_recordings(settings.OutputFolder);
    CloseHandle(writer);
    // Clears the registration so that later tests see no own recordings.
    forget_own_recording_files();
    for (const std::string& line : entries())
        EXPECT_EQ(line.find("21-00-00"), std::string::npos) << line;
    EXPECT_EQ(read_file(own), fragmented_) << "the recording's own file is left as its writer has it";
    EXPECT_TRUE(file_exists(in_folder(L"left.mp4"))) << "the other leftover is still recovered";
}

// Offsets of the top-level boxes of the fragmented sample (tests/data/make_mp4_samples.sh):
// ftyp 0, moov 36 (with mvex), then moof/mdat pairs from 1239; the second moof starts at 6859.
TEST_F(Recovery, OnlyPlayableFragmentsAreRecoveredAndCutBackToTheirLastWholeBox) {
    // Checks the box offsets the cases below rely on, so that a regenerated sample fails here and
    // not in an obscure case.
    ASSERT_EQ(fragmented_.substr(1239 + 4, 4), "moof");
    ASSERT_EQ(fragmented_.substr(1495 + 4, 4), "mdat");
    ASSERT_EQ(fragmented_.substr(6859 + 4, 4), "moof");
    const std::string head = fragmented_.substr(0, 1239); // ftyp and moov
    std::string empty_moof("\0\0\0\x08moof", 8);
    // The "ftyp" box alone (36 bytes), an empty "moof" and 2000 bytes of junk.
    std::string junk = fragmented_.substr(0, 36) + empty_moof + std::string(2000, 'j');
    struct Case {
        const wchar_t* name;
        std::string bytes;
        size_t kept; // 0: not recoverable, left untouched
        const char* why;
        bool finished; // the kept bytes were finished into a standard MP4
    };
    const Case cases[] = {
        {L"junk", junk, 0, "ftyp, an empty moof and junk: no moov"},
        {L"nomvex", fragmented_.substr(0, 36) + std::string("\0\0\0\x08moov", 8) + fragmented_.substr(1239),
         0, "a moov without mvex is no initialisation segment"},
        {L"firstmoof", fragmented_.substr(0, 1239 + 100), 0, "cut inside the first moof: nothing playable"},
        {L"moofonly", fragmented_.substr(0, 1495), 0, "a whole moof but no mdat data"},
        {L"inmdat", fragmented_.substr(0, 3000), 3000, "cut inside mdat: plays up to the cut, kept whole",
         false},
        {L"secondmoof", fragmented_.substr(0, 6859 + 100), 6859, "cut inside the second moof: cut back",
         true},
        {L"header", fragmented_.substr(0, 6859 + 5), 6859, "cut inside a box header: cut back", true},
        {L"zeros", fragmented_.substr(0, 6859) + std::string(4096, '\0'), 6859, "zeros after the last box",
         true},
        {L"whole", fragmented_, fragmented_.size(), "a whole file", true},
    };
    for (const Case& c : cases)
        place(std::wstring(c.name) + L".tmp.mp4", c.bytes);
    recover_unfinished_recordings(settings.OutputFolder);
    for (const Case& c : cases) {
        const std::wstring tmp = in_folder(std::wstring(c.name) + L".tmp.mp4");
        const std::wstring renamed = in_folder(std::wstring(c.name) + L".mp4");
        // Unrecoverable cases must keep their unfinished name and their bytes.
        if (c.kept == 0) {
            EXPECT_TRUE(read_file(tmp) == c.bytes) << c.why << ": left untouched";
            EXPECT_FALSE(file_exists(renamed)) << c.why;
            continue;
        }
        EXPECT_FALSE(file_exists(tmp)) << c.why;
        const std::string kept = read_file(renamed);
        if (c.finished) {
            EXPECT_TRUE(finished_from(kept, c.bytes.substr(0, c.kept))) << c.why;
        } else {
            EXPECT_EQ(kept.size(), c.kept) << c.why;
            ASSERT_TRUE(kept == c.bytes.substr(0, c.kept)) << c.why;
        }
        const std::string manifest = read_file(renamed + L".json");
        // The manifest describes the kept file as it ends up, not the input.
        EXPECT_NE(manifest.find("    \"size_bytes\": " + std::to_string(kept.size()) + ",\n"),
                  std::string::npos)
            << c.why << "\n"
            << manifest;
        EXPECT_NE(manifest.find("    \"sha256\": \"" + hash_of(renamed) + "\"\n"), std::string::npos)
            << c.why;
    }
}

// Recordings of our own writer, as a crash leaves them: cut mid-recording, cut while the stop was
// finishing (the complete moov written, the retyping half done), and finished but not yet renamed.
// Each comes out a standard MP4 with all of its samples.
TEST_F(Recovery, OwnRecordingsCutAnywhereAreFinished) {
    MemoryContainerFile memory;
    auto writer = mp4_writer_create(memory.file());
    ContainerTrackInfo video{};
    video.codec = ContainerCodec::hevc; // any codec: the file's layout is what counts
    video.width = 64;
    video.height = 48;
    video.config = {1, 2, 3, 4};
    const int track = mp4_writer_add_track(*writer, video);
    // 90 samples of 100 + f bytes, each 333333 long, with a sync sample every 30th.
    for (int f = 0; f < 90; ++f) {
        const std::string bytes(100 + f, static_cast<char>(f));
        ASSERT_TRUE(mp4_writer_write_sample(*writer, track,
                                            {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                             f * 333333ll, 333333, f % 30 == 0}));
    }
    ASSERT_TRUE(mp4_writer_finish(*writer));
    const std::string finished(memory.bytes.begin(), memory.bytes.end());
    // After finish, the initial moov at offset 36 has been retyped "free".
    ASSERT_EQ(finished.substr(36, 4), "free") << "the initial moov";
    // The search starts past that box, so the next "free" is the first fragment's retyped moof.
    const size_t first_fragment = finished.find("free", 40) - 4;
    // The last "moov" is the index that finish appended.
    const size_t index = finished.rfind("moov") - 4;
    std::string interrupted = finished;
    // Restoring the types of the initial moov and of the first moof gives a file whose index is
    // written but whose retyping was not completed.
    interrupted.replace(36, 4, "moov"); // not retyped yet
    interrupted.replace(first_fragment + 4, 4, "moof");
    const struct {
        const wchar_t* name;
        std::string bytes;
    } cases[] = {
        {L"midway", interrupted.substr(0, first_fragment + (index - first_fragment) / 2)},
        {L"finishing", interrupted},
        {L"finished", finished},
    };
    for (const auto& c : cases)
        place(std::wstring(c.name) + L".tmp.mp4", c.bytes);
    recover_unfinished_recordings(settings.OutputFolder);
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.name));
        const std::string kept = read_file(in_folder(std::wstring(c.name) + L".mp4"));
        MemoryContainerFile result;
        result.bytes.assign(kept.begin(), kept.end());
        const Mp4Examination exam = mp4_examine_recording(result.file(), result.bytes.size());
        EXPECT_EQ(exam.state, Mp4RecordingState::standard);
        // The untouched finished file must come out identical. The cut ones must still hold video
        // samples.
        if (c.bytes.size() == finished.size())
            EXPECT_TRUE(kept == finished) << "finished as the stop would have";
        else
            EXPECT_GT(exam.video_samples, 0u);
        EXPECT_NE(read_file(in_folder(std::wstring(c.name) + L".mp4.json")).find("\"result\": \"recovered\""),
                  std::string::npos);
    }
}

TEST_F(Recovery, RecoveredNamesNeverLookUnfinished) {
    // The base "Q.tmp" would give "Q.tmp.mp4" as candidate 0, which looks unfinished, so candidate
    // 1 is used. The same holds for "R.TMP" in upper case.
    place(L"Q.tmp.tmp.mp4", fragmented_);
    place(L"R.TMP.tmp.mp4", fragmented_);
    recover_unfinished_recordings(settings.OutputFolder);
    EXPECT_FALSE(file_exists(in_folder(L"Q.tmp.tmp.mp4")));
    EXPECT_FALSE(file_exists(in_folder(L"Q.tmp.mp4"))) << "would be taken for unfinished at the next start";
    EXPECT_TRUE(finished_from(read_file(in_folder(L"Q.tmp-recovered-1.mp4")), fragmented_));
    EXPECT_TRUE(finished_from(read_file(in_folder(L"R.TMP-recovered-1.mp4")), fragmented_));
    EXPECT_TRUE(file_exists(in_folder(L"Q.tmp-recovered-1.mp4.json")));

    // The second pass finds nothing new, because no recovered name ends in ".tmp.mp4".
    const std::string after_first = list();
    recover_unfinished_recordings(settings.OutputFolder);
    EXPECT_EQ(list(), after_first) << "nothing left to recover at the next start";
    EXPECT_TRUE(finished_from(read_file(in_folder(L"Q.tmp-recovered-1.mp4")), fragmented_));
}

TEST_F(Recovery, UnrecoverableFileInUseIsListedOnceWhenFreed) {
    const std::wstring plain = place(L"busy.tmp.mp4", plain_.substr(0, 4096));
    // Holding the file with read sharing only makes it in use for the first pass.
    HANDLE holder =
        CreateFileW(plain.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    recover_unfinished_recordings(settings.OutputFolder);
    CloseHandle(holder);
    auto lines = entries();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "in use  busy.tmp.mp4  (left alone)");
    EXPECT_EQ(lines[1], "1 unfinished file(s) are still in use and were left alone.");
    // The list is set a minute ahead of now. The file's last listing is an in-use line, so it is
    // reported at the next pass even though it has not changed.
    set_last_write(in_folder(L"RECOVERED-RECORDINGS.txt"), 60); // the list is newer than the file

    recover_unfinished_recordings(settings.OutputFolder);
    lines = entries();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "unrecoverable  busy.tmp.mp4  (not crash-safe; left untouched)")
        << "listed at the first start where it is no longer in use";
    const std::string after = list();
    // Once reported as unrecoverable, it awaits nothing and is passed over.
    recover_unfinished_recordings(settings.OutputFolder);
    EXPECT_EQ(list(), after) << "and only once";
    EXPECT_TRUE(read_file(plain) == plain_.substr(0, 4096));
}

TEST_F(Recovery, TakenNamesGetRecoveredSuffixes) {
    place(L"a.tmp.mp4", fragmented_);
    ASSERT_TRUE(write_file(in_folder(L"a.mp4"), "older"));
    place(L"b.tmp.mp4", fragmented_);
    ASSERT_TRUE(write_file(in_folder(L"b.mp4"), "older"));
    ASSERT_TRUE(write_file(in_folder(L"b-recovered-1.mp4"), "older"));
    place(L"c.tmp.mp4", fragmented_);
    ASSERT_TRUE(write_file(in_folder(L"c.mp4"), "older"));
    // With "c.mp4" and "c-recovered-1.mp4" through "c-recovered-99.mp4" all taken, no candidate is
    // left for c.
    for (int n = 1; n <= 99; ++n)
        ASSERT_TRUE(write_file(in_folder(L"c-recovered-" + std::to_wstring(n) + L".mp4"), "older"));

    recover_unfinished_recordings(settings.OutputFolder);
    EXPECT_EQ(read_file(in_folder(L"a.mp4")), "older");
    EXPECT_TRUE(finished_from(read_file(in_folder(L"a-recovered-1.mp4")), fragmented_));
    EXPECT_TRUE(finished_from(read_file(in_folder(L"b-recovered-2.mp4")), fragmented_));
    EXPECT_EQ(read_file(in_folder(L"c.tmp.mp4")), fragmented_) << "all 100 names taken";
    const auto lines = entries();
    const std::set<std::string> want = {
        "recovered  " + narrow(in_folder(L"a-recovered-1.mp4")),
        "recovered  " + narrow(in_folder(L"b-recovered-2.mp4")),
        "1 file(s) could not be renamed and were left untouched.",
    };
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), want);
    // The not-renamed count follows the recovered entries.
    EXPECT_EQ(lines.back(), "1 file(s) could not be renamed and were left untouched.");
}

TEST_F(Recovery, FifteenRecoverableFilesListTwelveAndACount) {
    for (int i = 0; i < 15; ++i)
        place(L"clip" + std::to_wstring(100 + i) + L".tmp.mp4", fragmented_);
    recover_unfinished_recordings(settings.OutputFolder);
    const auto lines = entries();
    ASSERT_EQ(lines.size(), 13u);
    std::set<std::string> named;
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(lines[i].rfind("recovered  ", 0), 0u) << lines[i];
        named.insert(lines[i]);
    }
    EXPECT_EQ(named.size(), 12u);
    EXPECT_EQ(lines[12], "recovered  (3 more files)");
    for (int i = 0; i < 15; ++i)
        EXPECT_TRUE(file_exists(in_folder(L"clip" + std::to_wstring(100 + i) + L".mp4")));
}

TEST_F(Recovery, AppendsToAnExistingListWithoutHeader) {
    // The list already exists without a header and is older than the file, so the new entry is
    // appended after it and no header is added.
    ASSERT_TRUE(write_file(in_folder(L"RECOVERED-RECORDINGS.txt"), "earlier entry\r\n"));
    set_last_write(in_folder(L"RECOVERED-RECORDINGS.txt"), -7200);
    place(L"x.tmp.mp4", plain_.substr(0, 4096));
    SYSTEMTIME before;
    GetLocalTime(&before);
    recover_unfinished_recordings(settings.OutputFolder);
    const std::string text = list();
    char date[16];
    // The date is taken from the local clock just before the pass, since list lines use local
    // time.
    snprintf(date, sizeof date, "%04u-%02u-%02u ", before.wYear, before.wMonth, before.wDay);
    const std::string line_start = "earlier entry\r\n" + std::string(date);
    EXPECT_EQ(text.substr(0, line_start.size()), line_start) << "no second header; the local date";
    // The plain sample cannot be recovered, so the appended entry is an unrecoverable line ending
    // in CR LF.
    const std::string tail = "  unrecoverable  x.tmp.mp4  (not crash-safe; left untouched)\r\n";
    ASSERT_GT(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(Recovery, NothingToReportWritesNothing) {
    const std::wstring output_folder = folder_;
    // A folder whose name has the suffix and a finished ".mp4" are both ignored, so nothing is
    // reported and no list is created.
    ASSERT_TRUE(CreateDirectoryW(in_folder(L"folder.tmp.mp4").c_str(), nullptr));
    ASSERT_TRUE(write_file(in_folder(L"finished.mp4"), fragmented_));
    recover_unfinished_recordings(settings.OutputFolder);
    EXPECT_FALSE(file_exists(in_folder(L"RECOVERED-RECORDINGS.txt")));

    use_folder(dir_.file(L"missing"));
    recover_unfinished_recordings(settings.OutputFolder); // a folder that does not exist: nothing happens
    EXPECT_FALSE(file_exists(dir_.file(L"missing")));

    // An empty folder setting is no folder: never the current directory, which holds a file that
    // would otherwise be recovered.
    use_folder(output_folder);
    place(L"Q.tmp.mp4", fragmented_.substr(0, fragmented_.size() - 100));
    wchar_t saved_directory[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, saved_directory), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(output_folder.c_str()));
    use_folder(L"");
    recover_unfinished_recordings(settings.OutputFolder);
    // The current directory is restored before the checks, so a failing check leaves it as it was.
    SetCurrentDirectoryW(saved_directory);
    use_folder(output_folder);
    EXPECT_TRUE(file_exists(in_folder(L"Q.tmp.mp4"))) << "left where it is";
    EXPECT_FALSE(file_exists(in_folder(L"Q.mp4")));
    EXPECT_FALSE(file_exists(in_folder(L"RECOVERED-RECORDINGS.txt")));
}

// Names around 260 units are renamed and get their manifests, whole (the LongPaths suite goes past 300).
TEST_F(Recovery, NamesAroundMaxPathAreRecoveredWithManifests) {
    // Fills the folder name so that the folder path is exactly 200 units.
    const std::wstring folder = dir_.path() + L"\\" + std::wstring(200 - dir_.path().size() - 1, L'f');
    ASSERT_EQ(folder.size(), 200u);
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    use_folder(folder);
    // 258 units: renamed to 254, whose manifest's temporary name reaches 263.
    const std::wstring shorter = std::wstring(57 - 8, L'm') + L".tmp.mp4";
    // 259 units: renamed to 255, whose manifest reaches 260.
    const std::wstring longer = std::wstring(58 - 8, L'n') + L".tmp.mp4";
    place(shorter, fragmented_);
    place(longer, fragmented_);
    ASSERT_EQ(in_folder(longer).size(), 259u);

    recover_unfinished_recordings(settings.OutputFolder);
    const std::wstring renamed_shorter = in_folder(std::wstring(57 - 8, L'm') + L".mp4");
    const std::wstring renamed_longer = in_folder(std::wstring(58 - 8, L'n') + L".mp4");
    for (const std::wstring& renamed : {renamed_shorter, renamed_longer}) {
        EXPECT_TRUE(finished_from(read_file(renamed), fragmented_));
        // These paths pass 260 units, so they are read through the "\\?\" form.
        EXPECT_NE(read_file(L"\\\\?\\" + renamed + L".json").find("\"result\": \"recovered\""),
                  std::string::npos);
        EXPECT_FALSE(file_exists(L"\\\\?\\" + renamed + L".json.tmp"));
    }
    // The longer name's unfinished file is gone, so it too was renamed.
    EXPECT_FALSE(file_exists(in_folder(longer)));
    const auto lines = entries();
    const std::set<std::string> want = {"recovered  " + narrow(renamed_shorter),
                                        "recovered  " + narrow(renamed_longer)};
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), want);
}

} // namespace
