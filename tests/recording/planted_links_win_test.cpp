// Links planted at the names the program writes and reads beside a recording, on real files under
// Wine (hard links; a reparse point is shown through the facts seam in the base tests): nothing is
// ever written, appended or hashed through them.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "core/recording.h"
#include "core/settings.h"
#include "core/trace.h"
#include "output/atomic_write.h"
#include "output/file_hash.h"
#include "output/manifest.h"
#include "output/manifest_file.h"
#include "output/pending_manifest_file.h"
#include "output/recovery.h"
#include "output/recovery_rules.h"
#include "recording/diag_sidecar.h"
#include "support/win_test_support.h"

using namespace test_support;

namespace {

constexpr char victim_text[] = "a file of the user's that the program never wrote\r\n";
constexpr char hash_abc[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// `name` in `dir` made a second name of a victim file outside the program's files.
class PlantedLink : public ::testing::Test {
  protected:
    bool plant(const std::wstring& name) {
        return write_file(victim_, victim_text) && CreateHardLinkW(name.c_str(), victim_.c_str(), nullptr);
    }
    void expect_victim_untouched(const char* what) { EXPECT_EQ(read_file(victim_), victim_text) << what; }
    TempDir dir_;
    TempDir elsewhere_;
    const std::wstring victim_ = elsewhere_.file(L"victim.txt");
};

TEST_F(PlantedLink, FilesWrittenAtPredictableNamesAreNeverWrittenThrough) {
    const std::wstring clip = dir_.file(L"20250131_142501.mp4");
    ASSERT_TRUE(write_file(clip, "abc"));
    if (!plant(clip + L".json.tmp")) GTEST_SKIP() << "CreateHardLinkW failed: " << GetLastError();

    // The manifest's temporary file.
    EXPECT_FALSE(write_file_atomic((clip + L".json").c_str(), "{}", 2));
    expect_victim_untouched("manifest temporary file");
    EXPECT_FALSE(file_exists(clip + L".json"));

    // The pending marker.
    ASSERT_TRUE(CreateHardLinkW((clip + L".manifest-pending").c_str(), victim_.c_str(), nullptr));
    ManifestInfo info{};
    info.recording_path = clip;
    info.size_bytes = 3;
    info.result = manifest_result_ok;
    EXPECT_FALSE(write_pending_marker(info));
    expect_victim_untouched("pending marker");

    // The recovery list (appended).
    ASSERT_TRUE(CreateHardLinkW(dir_.file(recovery_list_name).c_str(), victim_.c_str(), nullptr));
    append_recovery_log(dir_.path().c_str(), L"manifest written  x.mp4");
    expect_victim_untouched("recovery list");

    // The stop trace (and any trace log) is appended only to a plain file.
    ASSERT_TRUE(CreateHardLinkW((clip + L".stoptrace.txt").c_str(), victim_.c_str(), nullptr));
    append_trace_line((clip + L".stoptrace.txt").c_str(), L"stop.event");
    expect_victim_untouched("stop trace");

    // The diagnostics sidecar.
    ASSERT_TRUE(CreateHardLinkW((clip + L".diag.txt").c_str(), victim_.c_str(), nullptr));
    const Settings saved = settings;
    settings.WriteDiagnostics = 1;
    recording.final_path = clip;
    write_diag_sidecar();
    recording.final_path.clear();
    settings = saved;
    expect_victim_untouched("diagnostics sidecar");
}

TEST_F(PlantedLink, PlainFilesAtTheSameNamesAreWrittenAsBefore) {
    const std::wstring clip = dir_.file(L"20250131_142501.mp4");
    ASSERT_TRUE(write_file(clip + L".json.tmp", "stale temporary file"));
    EXPECT_TRUE(write_file_atomic((clip + L".json").c_str(), "{}", 2));
    EXPECT_EQ(read_file(clip + L".json"), "{}");

    ASSERT_TRUE(write_file(clip + L".stoptrace.txt", "older\r\n"));
    append_trace_line((clip + L".stoptrace.txt").c_str(), L"stop.event");
    const std::string trace = read_file(clip + L".stoptrace.txt");
    EXPECT_EQ(trace.rfind("older\r\n", 0), 0u);
    EXPECT_NE(trace.find(" stop.event\r\n"), std::string::npos) << trace;

    ASSERT_TRUE(write_file(clip + L".diag.txt", std::string(10000, 'o')));
    const Settings saved = settings;
    settings.WriteDiagnostics = 1;
    recording.final_path = clip;
    write_diag_sidecar();
    recording.final_path.clear();
    settings = saved;
    const std::string diag = read_file(clip + L".diag.txt");
    EXPECT_EQ(diag.find('o' + std::string(20, 'o')), std::string::npos) << "the older sidecar is replaced";
    EXPECT_NE(diag.find('='), std::string::npos) << diag.substr(0, 200);
}

// A marker whose recording is a second name of another file vouches for nothing: no hash, no manifest.
TEST_F(PlantedLink, PendingMarkerOfAHardLinkedRecordingIsRefused) {
    const std::wstring clip = dir_.file(L"20250131_142501.mp4");
    if (!write_file(victim_, "abc") || !CreateHardLinkW(clip.c_str(), victim_.c_str(), nullptr))
        GTEST_SKIP() << "CreateHardLinkW failed: " << GetLastError();
    ManifestInfo info{};
    info.recording_path = clip;
    info.size_bytes = 3;
    info.result = manifest_result_ok;
    info.has_video_info = true;
    info.width = 1280;
    info.height = 720;
    info.fps_numerator = 30;
    info.fps_denominator = 1;
    ASSERT_TRUE(write_pending_marker(info));

    const PendingManifestsRun run = finish_pending_manifests(dir_.path().c_str());
    EXPECT_EQ(run.written, 0);
    EXPECT_EQ(run.refused, 1);
    EXPECT_FALSE(file_exists(clip + L".json"));
    EXPECT_EQ(read_file(dir_.file(recovery_list_name)).find(hash_abc), std::string::npos);
    EXPECT_EQ(read_file(victim_), "abc");

    // The same recording as a plain file of its own gets its manifest.
    ASSERT_TRUE(DeleteFileW(victim_.c_str()));
    ASSERT_TRUE(write_pending_marker(info));
    EXPECT_EQ(finish_pending_manifests(dir_.path().c_str()).written, 1);
    EXPECT_NE(read_file(clip + L".json").find(hash_abc), std::string::npos);
}

} // namespace
