// The settings store against the real profile functions and file system (under Wine).
#include <gtest/gtest.h>

#include <string>

#include "core/settings_store.h"
#include "core/trace.h"
#include "support/win_test_support.h"

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

// Every test starts from a fresh Settings filled by settings_set_defaults, so any field a load
// leaves alone still shows its default value.
Settings defaults() {
    Settings s;
    settings_set_defaults(s);
    return s;
}

// Writes the given bytes as vorlith.ini in the temporary folder, then loads them over defaults. A
// failed write is recorded by EXPECT_TRUE without stopping the test.
Settings load_text(const TempDir& dir, const std::string& ini) {
    const std::wstring path = dir.file(L"vorlith.ini");
    EXPECT_TRUE(write_file(path, ini));
    Settings s = defaults();
    settings_load(s, path.c_str());
    return s;
}

TEST(SettingsStore, DefaultsResolveTheVideosFolder) {
    const Settings s = defaults();
    // The output folder is resolved when defaults are set, so it is non-empty before any file is
    // read.
    EXPECT_NE(s.OutputFolder[0], L'\0') << "the Videos folder is the default output folder";
    EXPECT_EQ(s.VideoBitrate, 8000u);
    EXPECT_EQ(s.ShortcutRect, 0x0600002Cu);
}

TEST(SettingsStore, MissingFileKeepsDefaultsAndCreatesNothing) {
    TempDir dir;
    const std::wstring path = dir.file(L"vorlith.ini");
    Settings s = defaults();
    settings_load(s, path.c_str());
    const Settings d = defaults();
    // memcmp compares every byte, including the unused tails of the character arrays and any
    // padding, so the load must leave the struct exactly as defaults left it.
    EXPECT_EQ(memcmp(&s, &d, sizeof s), 0);
    // Loading must not create the file it looked for.
    EXPECT_FALSE(test_support::file_exists(path));
}

TEST(SettingsStore, LoadTable) {
    // Each case pairs raw file text with a predicate on the loaded Settings; why is printed when
    // the predicate fails.
    struct Case {
        const char* why;
        std::string ini;
        bool (*check)(const Settings&);
    };
    // Each case starts from defaults and checks only the fields its file touches. The cases show
    // VideoBitrate 8000, AudioSamplerate 48000, AudioChannels 2, AudioBitrate 160, LastPreset 1
    // and codec_h264. In the shortcut case, 100663416 is 0x06000078, so decimal codes load
    // unchanged.
    const Case cases[] = {
        {"FragmentedOutput 0 without FragmentedOutputSet loads as 1", "[vorlith]\r\nFragmentedOutput=0\r\n",
         [](const Settings& s) { return s.FragmentedOutput == 1u; }},
        {"FragmentedOutput 0 with FragmentedOutputSet survives",
         "[vorlith]\r\nFragmentedOutput=0\r\nFragmentedOutputSet=1\r\n",
         [](const Settings& s) { return s.FragmentedOutput == 0u; }},
        {"a key only in the legacy section is used", "[quib]\r\nVideoBitrate=4321\r\n",
         [](const Settings& s) { return s.VideoBitrate == 4321u; }},
        {"a key in both sections takes our section",
         "[quib]\r\nVideoBitrate=4321\r\n[vorlith]\r\nVideoBitrate=1234\r\n",
         [](const Settings& s) { return s.VideoBitrate == 1234u; }},
        {"-1 in our section falls back to the legacy one",
         "[vorlith]\r\nMouseCursor=-1\r\nLimitSize=-1\r\n[quib]\r\nMouseCursor=0\r\nLimitSize=77\r\n",
         [](const Settings& s) { return s.MouseCursor == 0u && s.LimitSize == 77u; }},
        {"a boolean 5 reads as 1", "[vorlith]\r\nHardwarePreferIntegrated=5\r\n",
         [](const Settings& s) { return s.HardwarePreferIntegrated == 1u; }},
        {"a file without AudioTracks keeps one mixed track", "[vorlith]\r\nCaptureMicrophone=1\r\n",
         [](const Settings& s) { return s.AudioTracks == 0u && s.CaptureMicrophone == 1u; }},
        {"AudioTracks 7 reads as 1", "[vorlith]\r\nAudioTracks=7\r\n",
         [](const Settings& s) { return s.AudioTracks == 1u; }},
        {"AudioTracks -1 falls back to the default", "[vorlith]\r\nAudioTracks=-1\r\n",
         [](const Settings& s) { return s.AudioTracks == 0u; }},
        {"a file without ConstantFrameRate keeps a variable rate", "[vorlith]\r\nVideoMaxFramerate=30\r\n",
         [](const Settings& s) { return s.ConstantFrameRate == 0u && s.VideoMaxFramerate == 30u; }},
        {"ConstantFrameRate 2 reads as 1", "[vorlith]\r\nConstantFrameRate=2\r\n",
         [](const Settings& s) { return s.ConstantFrameRate == 1u; }},
        {"ConstantFrameRate text falls back to the default", "[vorlith]\r\nConstantFrameRate=yes\r\n",
         [](const Settings& s) { return s.ConstantFrameRate == 0u; }},
        {"a negative number is ignored", "[vorlith]\r\nVideoBitrate=-20\r\n",
         [](const Settings& s) { return s.VideoBitrate == 8000u; }},
        {"a lower-case codec name is ignored", "[vorlith]\r\nVideoCodec=h265\r\n",
         [](const Settings& s) { return s.VideoCodec == codec_h264; }},
        {"H265 with High loads as Main10", "[vorlith]\r\nVideoCodec=H265\r\nVideoProfile=High\r\n",
         [](const Settings& s) { return s.VideoCodec == codec_h265 && s.VideoProfile == profile_main10; }},
        {"H264 with Main10 loads as High", "[vorlith]\r\nVideoCodec=H264\r\nVideoProfile=Main10\r\n",
         [](const Settings& s) { return s.VideoProfile == profile_high; }},
        {"unlisted sample rate, channels and bitrate are ignored",
         "[vorlith]\r\nAudioSamplerate=22050\r\nAudioChannels=6\r\nAudioBitrate=320\r\n",
         [](const Settings& s) {
             // 22050, 6 and 320 are not among the accepted values, so each field keeps its
             // default.
             return s.AudioSamplerate == 48000u && s.AudioChannels == 2u && s.AudioBitrate == 160u;
         }},
        {"listed values are taken",
         "[vorlith]\r\nAudioSamplerate=44100\r\nAudioChannels=1\r\nAudioBitrate=96\r\n",
         [](const Settings& s) {
             // 44100, 1 and 96 are accepted values, so they replace the defaults as written.
             return s.AudioSamplerate == 44100u && s.AudioChannels == 1u && s.AudioBitrate == 96u;
         }},
        {"start delay 9, volume 500, cap 1000, width 20000 are clamped",
         "[vorlith]\r\nStartDelaySec=9\r\nMicrophoneVolume=500\r\nVideoMaxFramerate=1000\r\nVideoMaxWidth="
         "20000\r\n",
         [](const Settings& s) {
             // Out-of-range numbers are pulled down to the upper bound instead of being dropped: 9
             // becomes 5, 500 becomes 200, 1000 becomes 240 and 20000 becomes 16384.
             return s.StartDelaySec == 5u && s.MicrophoneVolume == 200u && s.VideoMaxFramerate == 240u &&
                    s.VideoMaxWidth == 16384u;
         }},
        {"length limit 0 disables the limit", "[vorlith]\r\nEnableLimitLength=1\r\nLimitLength=0\r\n",
         [](const Settings& s) { return s.EnableLimitLength == 0u; }},
        {"preset 0 loads, 7 is ignored", "[vorlith]\r\nLastPreset=0\r\n",
         [](const Settings& s) { return s.LastPreset == 0u; }},
        {"preset 7 is ignored", "[vorlith]\r\nLastPreset=7\r\n",
         [](const Settings& s) { return s.LastPreset == 1u; }},
        {"an empty folder keeps the default", "[vorlith]\r\nOutputFolder=\r\n",
         [](const Settings& s) { return s.OutputFolder[0] != L'\0'; }},
        {"a folder and a microphone id are taken",
         "[vorlith]\r\nOutputFolder=C:\\Clips\r\nMicrophoneDeviceId={0.0.1.00000000}.{abc}\r\n",
         [](const Settings& s) {
             // Text values are taken as written, including backslashes, braces and dots.
             return std::wstring(s.OutputFolder) == L"C:\\Clips" &&
                    std::wstring(s.MicrophoneDeviceId) == L"{0.0.1.00000000}.{abc}";
         }},
        {"shortcut codes take any value", "[vorlith]\r\nShortcutPause=100663416\r\nShortcutMonitor=0\r\n",
         [](const Settings& s) { return s.ShortcutPause == 0x06000078u && s.ShortcutMonitor == 0u; }},
    };
    // A fresh TempDir per case keeps the files apart, so no case reads what an earlier one wrote.
    for (const Case& c : cases) {
        TempDir dir;
        EXPECT_TRUE(c.check(load_text(dir, c.ini))) << c.why;
    }
}

TEST(SettingsStore, SaveWritesEveryKeyInOrderAsUnicode) {
    TempDir dir;
    const std::wstring path = dir.file(L"vorlith.ini");
    Settings s = defaults();
    settings_save_to(s, path.c_str());

    const std::string bytes = read_file(path);
    // A Unicode file must start with the two bytes FF FE, the UTF-16 little-endian byte-order
    // mark.
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xFE);
    // The bytes after the mark are read as wchar_t, two bytes each on Windows; the division drops
    // an odd trailing byte.
    const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);

    // Key searches start at the section header, so every key must come after it.
    size_t position = text.find(L"[vorlith]");
    ASSERT_NE(position, std::wstring::npos);
    for (size_t i = 0; i < setting_descriptor_count; ++i) {
        // The leading newline keeps a key from matching the tail of a longer key name, and the
        // trailing "=" keeps it from matching a longer name that starts with it.
        const std::wstring key = std::wstring(L"\n") + setting_descriptors[i].key + L"=";
        // Each search starts from the previous key's position, so the keys must appear in
        // descriptor-table order. A key written before its predecessor is not found, and the
        // ASSERT ends the test.
        const size_t at = text.find(key, position);
        ASSERT_NE(at, std::wstring::npos) << test_support::narrow(key);
        position = at;
        if (key == L"\nFragmentedOutput=") {
            // position + 1 skips the newline that starts FragmentedOutput's own line. The next
            // newline found therefore starts the following line, and the marker must begin exactly
            // there.
            EXPECT_EQ(text.find(L"\nFragmentedOutputSet=1", position), text.find(L"\n", position + 1))
                << "FragmentedOutputSet follows FragmentedOutput";
        }
    }
    EXPECT_NE(text.find(L"VideoCodec=H264"), std::wstring::npos) << "enumerations are written as names";
    // 167772204 is 0x0A00002C; the default ShortcutWindow code must appear in plain unsigned
    // decimal.
    EXPECT_NE(text.find(L"ShortcutWindow=167772204"), std::wstring::npos) << "codes as unsigned decimal";
}

TEST(SettingsStore, SaveDeletesAudioMixModeAndKeepsChoicesAcrossLoads) {
    TempDir dir;
    const std::wstring path = dir.file(L"vorlith.ini");
    // The file holds FragmentedOutput=0 without FragmentedOutputSet, plus AudioMixMode in both
    // sections, so one load and save exercises both the migration and the removal.
    ASSERT_TRUE(write_file(
        path, "[vorlith]\r\nAudioMixMode=2\r\nFragmentedOutput=0\r\n[quib]\r\nAudioMixMode=1\r\n"));
    Settings s = defaults();
    settings_load(s, path.c_str());
    EXPECT_EQ(s.FragmentedOutput, 1u) << "old files switch to fragmented output once";
    // The choice of 0 is made after the migrated load; the save must mark it so that the next load
    // keeps it.
    s.FragmentedOutput = 0;
    settings_save_to(s, path.c_str());

    wchar_t value[16];
    // GetPrivateProfileStringW copies the given default "gone" when the key is absent, so "gone"
    // shows the save removed AudioMixMode from the vorlith section.
    GetPrivateProfileStringW(L"vorlith", L"AudioMixMode", L"gone", value, 16, path.c_str());
    EXPECT_STREQ(value, L"gone");
    GetPrivateProfileStringW(L"quib", L"AudioMixMode", L"gone", value, 16, path.c_str());
    EXPECT_STREQ(value, L"1") << "the legacy section is never written";

    // The second load starts from fresh defaults, so a 0 can only come from the saved file.
    Settings again = defaults();
    settings_load(again, path.c_str());
    EXPECT_EQ(again.FragmentedOutput, 0u) << "after one save the choice survives loading";
}

TEST(SettingsStore, NonAnsiTextRoundTrips) {
    // The folders mix CJK, Cyrillic and accented Latin text. The last one holds an emoji outside
    // the Basic Multilingual Plane, stored in UTF-16 as a surrogate pair.
    const wchar_t* folders[] = {L"C:\\Users\\\u7530\u4e2d\\Videos",
                                L"C:\\Users\\\u0418\u0432\u0430\u043d\\Videos",
                                L"D:\\\u00e9t\u00e9 \U0001F3AC"};
    for (const wchar_t* folder : folders) {
        TempDir dir;
        const std::wstring path = dir.file(L"vorlith.ini");
        Settings s = defaults();
        wcscpy(s.OutputFolder, folder);
        wcscpy(s.MicrophoneDeviceId, L"{0.0.1.00000000}.{\u00fc}");
        // Each folder is saved into a new file, which the save test shows is written as Unicode
        // with its mark.
        settings_save_to(s, path.c_str());
        Settings loaded = defaults();
        settings_load(loaded, path.c_str());
        EXPECT_STREQ(loaded.OutputFolder, folder) << test_support::narrow(folder);
        EXPECT_STREQ(loaded.MicrophoneDeviceId, L"{0.0.1.00000000}.{\u00fc}");
    }
}

TEST(SettingsStore, ExistingAnsiFileKeepsItsEncoding) {
    TempDir dir;
    const std::wstring path = dir.file(L"vorlith.ini");
    // The file is written as single-byte text without a byte-order mark.
    ASSERT_TRUE(write_file(path, "[vorlith]\r\nOutputFolder=C:\\Clips\r\nVideoBitrate=1000\r\n"));
    Settings s = defaults();
    settings_load(s, path.c_str());
    EXPECT_STREQ(s.OutputFolder, L"C:\\Clips");
    s.VideoBitrate = 2000;
    settings_save_to(s, path.c_str());
    const std::string bytes = read_file(path);
    // rfind with position 0 only matches at the start, so the file must still begin with the
    // section header rather than FF FE.
    EXPECT_EQ(bytes.rfind("[vorlith]", 0), 0u) << "no byte-order mark is put in front of an existing file";
    // A narrow search finds the new value, so the rewritten key stays single-byte text.
    EXPECT_NE(bytes.find("VideoBitrate=2000"), std::string::npos);
}

TEST(SettingsStore, LegacyPathTable) {
    struct Case {
        std::wstring settings_path;
        const wchar_t* want; // nullptr: none
    };
    // The vorlith part of the name is matched regardless of case and replaced by quib. The folder,
    // a suffix such as "-x64" and the extension's case are kept. A name without vorlith has no
    // legacy path.
    const Case cases[] = {
        {L"C:\\Tools\\vorlith.ini", L"C:\\Tools\\quib.ini"},
        {L"C:\\Tools\\vorlith-x64.ini", L"C:\\Tools\\quib-x64.ini"},
        {L"C:\\Tools\\Vorlith.INI", L"C:\\Tools\\quib.INI"},
        {L"C:\\Tools\\recorder.ini", nullptr},
    };
    for (const Case& c : cases) {
        // out starts as "stale" so the check shows a refused name clears it to empty.
        std::wstring out = L"stale";
        const bool ok = legacy_settings_path_for(c.settings_path.c_str(), out);
        EXPECT_EQ(ok, c.want != nullptr) << test_support::narrow(c.settings_path);
        EXPECT_EQ(out, c.want ? c.want : L"");
    }
    // A long folder keeps its legacy file beside the settings file, whole.
    const std::wstring deep = L"C:\\" + std::wstring(300, L'a');
    std::wstring out;
    // The folder alone is 303 characters, past the 260 of MAX_PATH, and the result must still be
    // whole.
    EXPECT_TRUE(legacy_settings_path_for((deep + L"\\vorlith.ini").c_str(), out));
    EXPECT_EQ(out, deep + L"\\quib.ini");
}

} // namespace

namespace {

// A folder longer than the field would be cut to another folder: it is refused whole, with a notice.
TEST(SettingsStore, OutputFolderIsReadWholeOrRefused) {
    TempDir dir;
    const std::string at_limit = "C:\\" + std::string(256, 'f'); // 259 characters
    {
        // NoticeCapture collects the notices shown within its scope, so each block sees only the
        // notices of its own load.
        NoticeCapture notices;
        const Settings s = load_text(dir, "[vorlith]\r\nOutputFolder=" + at_limit + "\r\n");
        // Exactly 259 characters is taken whole and raises no notice.
        EXPECT_EQ(s.OutputFolder, std::wstring(at_limit.begin(), at_limit.end()));
        EXPECT_EQ(notices.text(), L"");
    }
    // 1 extra character gives 260, one past the limit; 40 gives 299.
    for (const size_t extra : {1u, 40u}) {
        NoticeCapture notices;
        // Every pass writes the same vorlith.ini, replacing the previous content.
        const Settings s =
            load_text(dir, "[vorlith]\r\nOutputFolder=" + at_limit + std::string(extra, 'g') + "\r\n");
        // Compared with fresh defaults: an over-long folder leaves the default in place, not its
        // first 259 characters.
        EXPECT_EQ(std::wstring(s.OutputFolder), std::wstring(defaults().OutputFolder))
            << extra << ": the default stays, never a cut folder";
        // The notice must name both the key and the limit.
        EXPECT_NE(notices.text().find(L"OutputFolder"), std::wstring::npos) << extra;
        EXPECT_NE(notices.text().find(L"259 characters"), std::wstring::npos) << extra;
    }
}

// The settings path is the executable's path with ".ini", at any length Windows takes; it is never
// cut, because a cut path names another file (for example "<parent>\\<cut folder name>.ini" in a
// parent folder). The LongPaths suite saves and loads such a file.
TEST(SettingsStore, SettingsPathIsNeverCut) {
    const std::wstring folder_253 = L"C:\\" + std::wstring(250, L'f'); // 253 characters
    // 3 + 32756 = 32759 units; adding 4 for the prefix and 4 for ".ini" gives exactly 32767.
    const std::wstring at_limit = L"C:\\" + std::wstring(32756, L'f'); // with \\?\\ and ".ini": 32767
    struct Case {
        std::wstring exe;
        bool want_ok;
        std::wstring want;
        const char* why;
    };
    // ".exe" is replaced by ".ini" of the same length, so 253 + 1 + "a.exe" is 259 units and
    // "ab.exe" is 260. A name without an extension gets ".ini" appended, and a dot in a folder
    // name is not taken as an extension.
    const Case cases[] = {
        {L"C:\\Tools\\vorlith.exe", true, L"C:\\Tools\\vorlith.ini", "the usual case"},
        {L"C:\\Tools.v2\\vorlith", true, L"C:\\Tools.v2\\vorlith.ini", "no extension; a dot in the folder"},
        {folder_253 + L"\\a.exe", true, folder_253 + L"\\a.ini", "259 characters fit"},
        {folder_253 + L"\\ab.exe", true, folder_253 + L"\\ab.ini", "260 characters"},
        {L"C:\\" + std::wstring(300, L'f') + L"\\vorlith.exe", true,
         L"C:\\" + std::wstring(300, L'f') + L"\\vorlith.ini", "a folder of 300 characters"},
        {L"\\\\srv\\share\\" + std::wstring(300, L'f') + L"\\v.exe", true,
         L"\\\\srv\\share\\" + std::wstring(300, L'f') + L"\\v.ini", "a long UNC folder"},
        {at_limit + L".exe", true, at_limit + L".ini", "32767 units with the prefix"},
        {at_limit + L"f.exe", false, L"", "one unit more: refused, never cut"},
        {L"", false, L"", "no path"},
    };
    for (const Case& c : cases) {
        // out starts as "unchanged", so the refused cases show the function clears it to empty.
        std::wstring out = L"unchanged";
        EXPECT_EQ(settings_path_for_exe(c.exe.c_str(), out), c.want_ok) << c.why;
        EXPECT_EQ(out, c.want) << c.why;
    }
}

} // namespace
