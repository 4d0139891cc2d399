// Manifests whose save was ended by a shutdown, sign-out or crash, on real files under Wine: the marker
// the save keeps beside the recording while it hashes, and what the next start makes of the markers it
// finds (and of the files that only look like markers).
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "output/manifest.h"
#include "output/manifest_file.h"
#include "output/pending_manifest.h"
#include "output/pending_manifest_file.h"
#include "support/win_test_support.h"

using namespace test_support;

namespace {

constexpr char hash_abc[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

uint64_t last_write_of(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 |
           data.ftLastWriteTime.dwLowDateTime;
}

ManifestInfo saved_info(const std::wstring& path, uint64_t size) {
    ManifestInfo info{};
    info.recording_path = path;
    info.size_bytes = size;
    info.result = manifest_result_ok;
    info.has_video_info = true;
    info.width = 1280;
    info.height = 720;
    info.fps_numerator = 30;
    info.fps_denominator = 1;
    return info;
}

// A marker as the save leaves it when the program is ended during the hash.
std::string marker_for(const std::wstring& path, uint64_t size) {
    std::string text;
    EXPECT_TRUE(build_pending_marker(saved_info(path, size), last_write_of(path), text));
    return text;
}

TEST(PendingManifests, MarkerTakenDuringASaveBecomesTheSameManifestAtTheNextStart) {
    TempDir dir;
    const std::wstring recording = dir.file(L"20250131_142501.mp4");
    const std::wstring marker = recording + L".manifest-pending";
    ASSERT_TRUE(write_file(recording, std::string(64u << 20, 'r')));
    ManifestInfo info = saved_info(recording, 64u << 20);

    // The save runs on a thread of its own, as in the program; the marker is read while it hashes.
    std::atomic<uint64_t> hashed{0};
    std::atomic<bool> written{false};
    std::thread save([&] { written = write_manifest_marked(info, &hashed); });
    while (hashed.load() == 0 && !written.load())
        Sleep(1);
    std::string marker_during_hash;
    HANDLE held = CreateFileW(marker.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    const bool during_hash = hashed.load() < (64u << 20);
    if (held != INVALID_HANDLE_VALUE) {
        char buffer[16384];
        DWORD got = 0;
        if (ReadFile(held, buffer, sizeof buffer, &got, nullptr)) marker_during_hash.assign(buffer, got);
        CloseHandle(held);
    }
    save.join();
    ASSERT_TRUE(written.load());
    if (!during_hash) GTEST_SKIP() << "the hash ended before the marker could be read";
    EXPECT_EQ(marker_during_hash, marker_for(recording, 64u << 20))
        << "the marker beside the hashed recording";
    EXPECT_FALSE(file_exists(marker)) << "removed when the manifest was written";
    const std::string manifest = read_file(recording + L".json");

    // The program is ended at that moment: the manifest never reached the disk, the marker stayed.
    ASSERT_TRUE(DeleteFileW((recording + L".json").c_str()));
    ASSERT_TRUE(write_file(marker, marker_during_hash));
    const PendingManifestsRun run = finish_pending_manifests(dir.path().c_str());
    EXPECT_EQ(run.written, 1);
    EXPECT_EQ(read_file(recording + L".json"), manifest) << "the manifest the save would have written";
    EXPECT_FALSE(file_exists(marker));
    const std::string list = read_file(dir.file(L"RECOVERED-RECORDINGS.txt"));
    EXPECT_NE(list.find("  manifest written  " + narrow(recording) + "\r\n"), std::string::npos) << list;

    // The next start finds nothing left to do.
    const PendingManifestsRun again = finish_pending_manifests(dir.path().c_str());
    EXPECT_EQ(again.written + again.refused + again.failed + again.in_use, 0);
}

// The end of the session leaves no time for the hash: the marker alone is written and closed, and the
// next start writes the manifest a full save would have written.
TEST(PendingManifests, MarkerLeftAtTheEndOfTheSessionBecomesTheManifestAtTheNextStart) {
    TempDir dir;
    const std::wstring recording = dir.file(L"20250131_142501.mp4");
    ASSERT_TRUE(write_file(recording, "abc"));
    ManifestInfo info = saved_info(recording, 3);
    ASSERT_TRUE(write_pending_marker(info));
    EXPECT_EQ(read_file(recording + L".manifest-pending"), marker_for(recording, 3));
    EXPECT_FALSE(file_exists(recording + L".json")) << "no hash, no manifest yet";

    const PendingManifestsRun run = finish_pending_manifests(dir.path().c_str());
    EXPECT_EQ(run.written, 1);
    EXPECT_EQ(run.in_use, 0) << "the marker is not held open";
    const std::string manifest = read_file(recording + L".json");
    EXPECT_NE(manifest.find(hash_abc), std::string::npos) << manifest;
    EXPECT_FALSE(file_exists(recording + L".manifest-pending"));

    // A recording whose size is not the one the stop saw gets no marker: it would be refused.
    ManifestInfo changed = saved_info(dir.file(L"20250131_150000.mp4"), 4);
    ASSERT_TRUE(write_file(changed.recording_path, "abc"));
    EXPECT_FALSE(write_pending_marker(changed));
    EXPECT_FALSE(file_exists(changed.recording_path + L".manifest-pending"));
}

TEST(PendingManifests, OnlyTheProgramsOwnUnchangedRecordingsGetAManifest) {
    TempDir dir;
    const auto recording = [&](const wchar_t* name) { return dir.file(name); };
    // Each case: a recording (or none) and a marker file beside it.
    struct Case {
        const wchar_t* recording; // written with "abc"; nullptr: none
        const wchar_t* marker;    // the marker's file name
        enum { ours, ours_other_size, ours_other_folder, foreign } content;
        bool manifest_written;
        bool marker_left;
        const char* why;
    };
    const Case cases[] = {
        {L"a.mp4", L"a.mp4.manifest-pending", Case::ours, true, false, "the recording as saved"},
        {nullptr, L"b.mp4.manifest-pending", Case::ours, false, false, "deleted since: no manifest"},
        {L"c.mp4", L"c.mp4.manifest-pending", Case::ours_other_size, false, false, "changed since"},
        {L"d.mp4", L"d.mp4.manifest-pending", Case::ours_other_folder, false, false,
         "a marker from elsewhere"},
        {L"e.mp4", L"e.mp4.manifest-pending", Case::foreign, false, true, "not a marker of ours: left"},
        {L"f.txt", L"f.txt.manifest-pending", Case::ours, false, true, "not a recording: left"},
    };
    for (const Case& c : cases) {
        const std::wstring target = recording(c.recording ? c.recording : L"b.mp4");
        if (c.recording) ASSERT_TRUE(write_file(target, "abc"));
        std::string text;
        switch (c.content) {
        case Case::ours:
        case Case::ours_other_size: text = marker_for(target, 3); break;
        case Case::ours_other_folder: // the same size and time, made for a file of that name elsewhere
            ASSERT_TRUE(
                build_pending_marker(saved_info(L"C:\\Elsewhere\\d.mp4", 3), last_write_of(target), text));
            break;
        case Case::foreign: text = "my own notes\n"; break;
        }
        ASSERT_TRUE(write_file(dir.file(c.marker), text));
        if (c.content == Case::ours_other_size)
            ASSERT_TRUE(write_file(target, "abcd")); // grown after the save began
    }
    const PendingManifestsRun run = finish_pending_manifests(dir.path().c_str());
    EXPECT_EQ(run.written, 1);
    EXPECT_EQ(run.refused, 3);
    for (const Case& c : cases) {
        const std::wstring target = recording(c.recording ? c.recording : L"b.mp4");
        EXPECT_EQ(file_exists(target + L".json"), c.manifest_written) << c.why;
        EXPECT_EQ(file_exists(dir.file(c.marker)), c.marker_left) << c.why;
    }
    const std::string manifest = read_file(recording(L"a.mp4") + L".json");
    EXPECT_NE(manifest.find(hash_abc), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("\"width\": 1280,"), std::string::npos) << "the saved recording's facts";
}

TEST(PendingManifests, AManifestAlreadyWrittenOrASaveStillRunningIsLeftAlone) {
    TempDir dir;
    const std::wstring done = dir.file(L"done.mp4");
    ASSERT_TRUE(write_file(done, "abc"));
    ASSERT_TRUE(write_file(done + L".json", "{\"written\": \"whole, before the end\"}\n"));
    ASSERT_TRUE(write_file(done + L".manifest-pending", marker_for(done, 3)));

    // Another instance (a command-line recording beside the tray program) is hashing this one now.
    const std::wstring running = dir.file(L"running.mp4");
    ASSERT_TRUE(write_file(running, "abc"));
    const std::wstring running_marker = running + L".manifest-pending";
    ASSERT_TRUE(write_file(running_marker, marker_for(running, 3)));
    HANDLE held = CreateFileW(running_marker.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    const PendingManifestsRun run = finish_pending_manifests(dir.path().c_str());
    CloseHandle(held);
    EXPECT_EQ(run.in_use, 1);
    EXPECT_EQ(run.written, 0);
    EXPECT_EQ(read_file(done + L".json"), "{\"written\": \"whole, before the end\"}\n") << "never replaced";
    EXPECT_FALSE(file_exists(done + L".manifest-pending"));
    EXPECT_TRUE(file_exists(running_marker)) << "its own save removes it";
    EXPECT_FALSE(file_exists(running + L".json"));
}

} // namespace
