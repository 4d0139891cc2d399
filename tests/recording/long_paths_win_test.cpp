// Paths past 260 characters on the real file system under Wine, in one process: the recording's
// folder and names, the stop's rename with its manifest and sidecars, the settings file and start-up
// recovery. (Wine handles long paths inside a process; starting an exe from such a folder is what it
// cannot do, so the settings path of a moved exe is shown by the table of SettingsStore.)
//
// The tests look at the files through their own "\\?\" forms, never through the program's helper.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/command_line.h"
#include "core/settings.h"
#include "core/settings_store.h"
#include "core/trace.h"
#include "shell/tray.h"
#include "output/recovery.h"
#include "recording/diag_sidecar.h"
#include "core/recording.h"
#include "recording/recording_files.h"
#include "recording/stop_conclusion.h"
#include "support/win_test_support.h"
#include "ui/dialogs/delete_logs.h"

using namespace test_support;

namespace {

// The extended-length form of an absolute, clean path (the temporary folders are both).
std::wstring nt(const std::wstring& path) {
    return L"\\\\?\\" + path;
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(nt(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool is_folder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(nt(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The names in `folder`, without "." and "..".
std::vector<std::wstring> names_in(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(nt(folder + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (wcscmp(found.cFileName, L".") != 0 && wcscmp(found.cFileName, L"..") != 0)
            names.push_back(found.cFileName);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return names;
}

// Removes `path` and everything below it at any length (the shell's removal of TempDir cannot).
void remove_tree(const std::wstring& path) {
    for (const std::wstring& name : names_in(path)) {
        const std::wstring child = path + L"\\" + name;
        if (is_folder(child))
            remove_tree(child);
        else
            DeleteFileW(nt(child).c_str());
    }
    RemoveDirectoryW(nt(path).c_str());
}

BOOL WINAPI quiet_notify(DWORD, NOTIFYICONDATAW*) {
    return TRUE;
}

class LongPaths : public ::testing::Test {
  protected:
    void SetUp() override {
        memcpy(saved_folder_, settings.OutputFolder, sizeof saved_folder_);
        settings_set_defaults(settings);
        settings.OpenFolder = 0;
        reset_recording();
        cli_mode = true; // messages to the console, never a box
        app_exit_code = 0;
        tray_notify_icon = quiet_notify;
        command_line.output_path[0] = L'\0';
        // Three folders of 100 characters: past 300 characters before any file name.
        deep_ = dir_.path() + L"\\" + std::wstring(100, L'a') + L"\\" + std::wstring(100, L'b') + L"\\" +
                std::wstring(100, L'c');
        ASSERT_GT(deep_.size(), 300u);
    }
    void TearDown() override {
        settings.WriteDiagnostics = 0;
        set_stoptrace_path(nullptr);
        reset_recording();
        cli_mode = false;
        app_exit_code = 0;
        tray_notify_icon = Shell_NotifyIconW;
        command_line.output_path[0] = L'\0';
        memcpy(settings.OutputFolder, saved_folder_, sizeof saved_folder_);
        for (const std::wstring& name : names_in(dir_.path()))
            remove_tree(dir_.file(name));
    }
    TempDir dir_;
    std::wstring deep_;
    wchar_t saved_folder_[output_folder_capacity];
};

TEST_F(LongPaths, FolderIsCreatedProbedAndMeasured) {
    ASSERT_TRUE(ensure_directory(deep_.c_str())) << "every missing folder of the chain";
    EXPECT_TRUE(is_folder(deep_));
    EXPECT_TRUE(ensure_directory(deep_.c_str())) << "an existing folder";

    DWORD error = 1;
    EXPECT_TRUE(probe_folder_writable(deep_.c_str(), error));
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(names_in(deep_).empty()) << "the probe file is gone";
    EXPECT_FALSE(probe_folder_writable((deep_ + L"\\missing").c_str(), error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    uint64_t bytes = 0;
    EXPECT_TRUE(query_free_space(deep_.c_str(), bytes, error));
    EXPECT_GT(bytes, 0u);
}

TEST_F(LongPaths, RelativeOutputInALongCurrentFolder) {
    ASSERT_TRUE(ensure_directory(deep_.c_str()));
    wchar_t saved_directory[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, saved_directory), 0u);
    if (!SetCurrentDirectoryW(deep_.c_str())) GTEST_SKIP() << "this system takes no long current folder";
    wcscpy(command_line.output_path, L"take\\clip");
    const bool resolved = resolve_output_option();
    SetCurrentDirectoryW(saved_directory);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(recording.final_path, deep_ + L"\\take\\clip.mp4");
    EXPECT_EQ(recording.temp_path, deep_ + L"\\take\\clip.tmp.mp4");
    EXPECT_TRUE(is_folder(deep_ + L"\\take")) << "the folder of --output is created";
}

// The whole end of a recording past 300 characters: the stop-trace sidecar, the diagnostics sidecar,
// the rename, the manifest with the file's SHA-256, and the deletion of the sidecars.
TEST_F(LongPaths, StopRenamesAndWritesManifestAndSidecars) {
    ASSERT_TRUE(ensure_directory(deep_.c_str()));
    settings.WriteDiagnostics = 1;
    recording.final_path = deep_ + L"\\20250131_142501.mp4";
    recording.temp_path = deep_ + L"\\20250131_142501.tmp.mp4";
    ASSERT_TRUE(write_file(nt(recording.temp_path), "abc"));
    const std::wstring final_path = recording.final_path;

    ASSERT_TRUE(set_stoptrace_path(final_path.c_str()));
    trace_event(L"long.path.event");
    write_diag_sidecar();
    ManifestFacts facts{};
    facts.qpc_frequency = 10000000;
    facts.have_video = true;
    EXPECT_TRUE(conclude_recording_file({false, true, false, true}, facts));

    EXPECT_EQ(recording.final_path, final_path) << "saved under its final name";
    EXPECT_FALSE(exists(deep_ + L"\\20250131_142501.tmp.mp4"));
    EXPECT_EQ(read_file(nt(final_path)), "abc");
    const std::string manifest = read_file(nt(final_path + L".json"));
    EXPECT_NE(
        manifest.find("\"sha256\": \"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\""),
        std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find("\"name\": \"20250131_142501.mp4\""), std::string::npos);
    EXPECT_NE(manifest.find(std::string(100, 'c') + "\\\\20250131_142501.mp4\""), std::string::npos)
        << "the whole path, never cut";
    EXPECT_NE(read_file(nt(final_path + L".stoptrace.txt")).find(" long.path.event\r\n"), std::string::npos);
    EXPECT_NE(read_file(nt(final_path + L".diag.txt")).find("\r\n"), std::string::npos);

    // Nothing landed anywhere else: the folders above hold only the next folder of the chain.
    EXPECT_EQ(names_in(dir_.path()), std::vector<std::wstring>{std::wstring(100, L'a')});
    EXPECT_EQ(names_in(dir_.file(std::wstring(100, L'a'))),
              std::vector<std::wstring>{std::wstring(100, L'b')});
    EXPECT_EQ(names_in(deep_).size(), 4u) << "the recording, its manifest and two sidecars";

    EXPECT_EQ(count_sidecars(deep_.c_str(), false), 2u);
    EXPECT_EQ(count_sidecars(deep_.c_str(), true), 2u);
    EXPECT_FALSE(exists(final_path + L".diag.txt"));
    EXPECT_TRUE(exists(final_path)) << "recordings are never matched";
}

// A suite of its own: where the system cannot run it (Wine), it shows as skipped on its own.
class LongPathSettings : public LongPaths {};

TEST_F(LongPathSettings, FileRoundTrips) {
    ASSERT_TRUE(ensure_directory(deep_.c_str()));
    std::wstring path;
    ASSERT_TRUE(settings_path_for_exe((deep_ + L"\\vorlith.exe").c_str(), path));
    EXPECT_EQ(path, deep_ + L"\\vorlith.ini");
    // Wine's profile functions form the full path in a MAX_PATH buffer and so take no longer file, in
    // either form; Windows' take both (docs/windows-validation.md has the check there).
    const std::wstring probe = deep_ + L"\\probe.ini";
    WritePrivateProfileStringW(L"probe", L"key", L"1", nt(probe).c_str());
    const bool profile_takes_long_paths = exists(probe);
    DeleteFileW(nt(probe).c_str());
    if (!profile_takes_long_paths) GTEST_SKIP() << "this system's profile functions take no long path";

    const std::wstring saved_ini = ini_path;
    ini_path = path;
    settings.VideoBitrate = 2000;
    settings_save(settings);
    settings_fill_defaults(settings);
    settings_load(settings, ini_path.c_str());
    const uint32_t loaded = settings.VideoBitrate;
    ini_path = saved_ini;
    EXPECT_EQ(loaded, 2000u);
    EXPECT_EQ(names_in(deep_), std::vector<std::wstring>{L"vorlith.ini"});
    EXPECT_EQ(names_in(dir_.path()), std::vector<std::wstring>{std::wstring(100, L'a')})
        << "no stray file in a parent folder";
}

TEST_F(LongPaths, TraceLogAppendsThere) {
    ASSERT_TRUE(ensure_directory(deep_.c_str()));
    const std::wstring log = deep_ + L"\\vorlith-runtrace.txt";
    append_trace_line(log.c_str(), L"long.log.line");
    append_trace_line(log.c_str(), L"long.log.second");
    const std::string text = read_file(nt(log));
    EXPECT_NE(text.find(" long.log.line\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" long.log.second\r\n"), std::string::npos) << text;
    EXPECT_EQ(names_in(deep_), std::vector<std::wstring>{L"vorlith-runtrace.txt"});
}

// OutputFolder holds at most 259 characters; the unfinished files in it, their recovered names, their
// manifests and the list file reach past 300.
TEST_F(LongPaths, RecoveryRenamesListsAndLeavesAlone) {
    const std::string fragmented = read_file(environment(L"VORLITH_TEST_DATA") + L"\\fragmented.mp4");
    ASSERT_GT(fragmented.size(), 20000u) << "tests/data/make_mp4_samples.sh makes the samples";
    const std::wstring folder = dir_.file(std::wstring(258 - dir_.path().size(), L'r'));
    ASSERT_EQ(folder.size(), 259u);
    ASSERT_TRUE(ensure_directory(folder.c_str()));
    wcscpy(settings.OutputFolder, folder.c_str());

    const std::wstring stem = std::wstring(40, L's') + L"_20250131_142501";
    const std::wstring unfinished = folder + L"\\" + stem + L".tmp.mp4";
    const std::wstring junk = folder + L"\\" + std::wstring(40, L'j') + L".tmp.mp4";
    ASSERT_GT(unfinished.size(), 300u);
    ASSERT_TRUE(write_file(nt(unfinished), fragmented));
    ASSERT_TRUE(write_file(nt(junk), std::string(20000, 'x')));
    // Written an hour ago: not in use.
    for (const std::wstring* path : {&unfinished, &junk}) {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
        t.QuadPart -= 36000000000ull;
        const FILETIME past{t.LowPart, t.HighPart};
        HANDLE file = CreateFileW(nt(*path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        SetFileTime(file, nullptr, nullptr, &past);
        CloseHandle(file);
    }

    recover_unfinished_recordings(settings.OutputFolder);

    const std::wstring recovered = folder + L"\\" + stem + L".mp4";
    EXPECT_FALSE(exists(unfinished));
    // Finished in place at its long path: the first fragment's bytes where they were, an index last.
    const std::string kept = read_file(nt(recovered));
    const size_t first_fragment = fragmented.find("moof") + 4;
    ASSERT_GT(kept.size(), first_fragment);
    EXPECT_EQ(kept.substr(first_fragment, 4000), fragmented.substr(first_fragment, 4000));
    const size_t index = kept.rfind("moov") - 4;
    const auto be32 = [&](size_t at) {
        return static_cast<size_t>(static_cast<uint8_t>(kept[at])) << 24 |
               static_cast<uint8_t>(kept[at + 1]) << 16 | static_cast<uint8_t>(kept[at + 2]) << 8 |
               static_cast<uint8_t>(kept[at + 3]);
    };
    EXPECT_EQ(be32(index), kept.size() - index) << "a moov reaching to the end";
    EXPECT_NE(read_file(nt(recovered + L".json")).find("\"result\": \"recovered\""), std::string::npos);
    EXPECT_TRUE(exists(junk)) << "not crash-safe: left untouched";
    const std::string list = read_file(nt(folder + L"\\RECOVERED-RECORDINGS.txt"));
    EXPECT_NE(list.find("  recovered  " + narrow(recovered) + "\r\n"), std::string::npos) << list;
    EXPECT_NE(list.find("  unrecoverable  " + std::string(40, 'j') + ".tmp.mp4  (not crash-safe"),
              std::string::npos)
        << list;
    EXPECT_EQ(list.find("could not be renamed"), std::string::npos) << list;
}

} // namespace
