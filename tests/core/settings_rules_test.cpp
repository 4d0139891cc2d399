/*
 * Checks the settings rules one at a time: the descriptor table against the key order of the
 * settings file, the fixes made on load, the limits clamped before use, the profile each codec may
 * take, the diagnostic text of the main values, the legacy settings file name and the Windows
 * version check. Each table case starts from the defaults, changes one or two fields and checks
 * the result of one rule.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <iterator>
#include <string>

#include "core/settings.h"
#include "base/windows_version.h"

namespace {

// A record filled by settings_fill_defaults, the common start for each case.
Settings defaults() {
    Settings s;
    settings_fill_defaults(s);
    return s;
}

TEST(SettingsRules, DescriptorTableCoversEveryKeyInFileOrder) {
    // The file's keys in the order they are written.
    const wchar_t* const keys[] = {
        L"MouseCursor",
        L"OnlyClientArea",
        L"ShowRecordingBorder",
        L"KeepRoundedWindowCorners",
        L"HardwareEncoder",
        L"HardwarePreferIntegrated",
        L"OutputFolder",
        L"OpenFolder",
        L"FragmentedOutput",
        L"EnableLimitLength",
        L"EnableLimitSize",
        L"EnableDiskGuard",
        L"LimitLength",
        L"LimitSize",
        L"MinFreeSpaceMB",
        L"WriteDiagnostics",
        L"GammaCorrectResize",
        L"ImprovedColorConversion",
        L"VideoCodec",
        L"VideoProfile",
        L"VideoMaxWidth",
        L"VideoMaxHeight",
        L"VideoMaxFramerate",
        L"VideoBitrate",
        L"EnableAdaptiveGovernor",
        L"MinAdaptiveFps",
        L"MinAdaptiveBitrateKbps",
        L"StartDelaySec",
        L"ShowStartCountdownOverlay",
        L"ShowPreflight",
        L"ShowRecordingHUD",
        L"LastPreset",
        L"CaptureAudio",
        L"ApplicationLocalAudio",
        L"ApplicationLocalAudioFallback",
        L"AudioCodec",
        L"AudioChannels",
        L"AudioSamplerate",
        L"AudioBitrate",
        L"CaptureMicrophone",
        L"MicrophoneDeviceId",
        L"MicrophoneVolume",
        L"AudioTracks",
        L"ConstantFrameRate",
        L"ShortcutMonitor",
        L"ShortcutWindow",
        L"ShortcutRect",
        L"ShortcutPause",
    };
    // The static_assert fixes the list at 48 keys, so adding a setting means updating this list at
    // its file position as well as the table.
    static_assert(std::size(keys) == 48);
    ASSERT_EQ(setting_descriptor_count, std::size(keys));
    for (size_t i = 0; i < std::size(keys); ++i)
        EXPECT_STREQ(setting_descriptors[i].key, keys[i]) << "key " << i + 1;
    // Every numeric field is addressed where the record keeps it.
    Settings s = defaults();
    // Indexes 23, 44 and 40 are VideoBitrate, ShortcutMonitor and MicrophoneDeviceId in the list
    // above; the default bitrate is 8000 and the default monitor shortcut 0x0200002C, and the text
    // accessor must return the field's own address, not a copy.
    EXPECT_EQ(setting_number(s, setting_descriptors[23]), 8000u);       // VideoBitrate
    EXPECT_EQ(setting_number(s, setting_descriptors[44]), 0x0200002Cu); // ShortcutMonitor
    EXPECT_EQ(setting_text(s, setting_descriptors[40]), s.MicrophoneDeviceId);
}

// Normalisation on load takes the record and whether FragmentedOutputSet was stored: without it
// fragmented output is switched on whatever the file said. It also caps the microphone volume at
// 200, raises the adaptive minimums from 0 to 1, caps the start delay at 5 and turns preset 7 into
// 2.
TEST(SettingsRules, LoadNormalisationTable) {
    struct Case {
        const char* why;
        void (*set)(Settings&);
        uint32_t fragmented_set;
        bool (*check)(const Settings&);
    };
    const Case cases[] = {
        {"no FragmentedOutputSet forces fragmented output", [](Settings& s) { s.FragmentedOutput = 0; }, 0,
         [](const Settings& s) { return s.FragmentedOutput == 1; }},
        {"with FragmentedOutputSet the choice survives", [](Settings& s) { s.FragmentedOutput = 0; }, 1,
         [](const Settings& s) { return s.FragmentedOutput == 0; }},
        {"microphone volume 500 -> 200", [](Settings& s) { s.MicrophoneVolume = 500; }, 1,
         [](const Settings& s) { return s.MicrophoneVolume == 200; }},
        {"microphone volume 200 stays", [](Settings& s) { s.MicrophoneVolume = 200; }, 1,
         [](const Settings& s) { return s.MicrophoneVolume == 200; }},
        {"adaptive minimums 0 -> 1",
         [](Settings& s) {
             s.MinAdaptiveFps = 0;
             s.MinAdaptiveBitrateKbps = 0;
         },
         1, [](const Settings& s) { return s.MinAdaptiveFps == 1 && s.MinAdaptiveBitrateKbps == 1; }},
        {"start delay 9 -> 5", [](Settings& s) { s.StartDelaySec = 9; }, 1,
         [](const Settings& s) { return s.StartDelaySec == 5; }},
        {"start delay 5 stays", [](Settings& s) { s.StartDelaySec = 5; }, 1,
         [](const Settings& s) { return s.StartDelaySec == 5; }},
        {"preset 7 -> 2", [](Settings& s) { s.LastPreset = 7; }, 1,
         [](const Settings& s) { return s.LastPreset == 2; }},
    };
    // Every case but the first passes 1, so the fragmented-output rule stays out of the way and
    // only the rule under test moves a field.
    for (const Case& c : cases) {
        Settings s = defaults();
        c.set(s);
        settings_normalise(s, c.fragmented_set);
        EXPECT_TRUE(c.check(s)) << c.why;
    }
}

// The clamps: frame-rate cap at most 240, video bitrate from 100 to 500000 kbit/s, width and
// height at most 16384, one or two channels, a sample rate of 22050 replaced by 48000 while 44100
// is kept, an unknown codec turned into H264, and a length or size limit of 0 switching that limit
// off rather than limiting to nothing.
TEST(SettingsRules, ValidationLimitsTable) {
    struct Case {
        const char* why;
        void (*set)(Settings&);
        bool (*check)(const Settings&);
    };
    const Case cases[] = {
        {"frame-rate cap 1000 -> 240", [](Settings& s) { s.VideoMaxFramerate = 1000; },
         [](const Settings& s) { return s.VideoMaxFramerate == 240; }},
        {"frame-rate cap 240 stays", [](Settings& s) { s.VideoMaxFramerate = 240; },
         [](const Settings& s) { return s.VideoMaxFramerate == 240; }},
        // The encoder refuses 0; 4294968 kbit/s x 1000 wraps to 704 bit/s in 32 bits.
        {"video bitrate 0 -> 100", [](Settings& s) { s.VideoBitrate = 0; },
         [](const Settings& s) { return s.VideoBitrate == 100; }},
        {"video bitrate 99 -> 100", [](Settings& s) { s.VideoBitrate = 99; },
         [](const Settings& s) { return s.VideoBitrate == 100; }},
        {"video bitrate 100 stays", [](Settings& s) { s.VideoBitrate = 100; },
         [](const Settings& s) { return s.VideoBitrate == 100; }},
        {"video bitrate 500000 stays", [](Settings& s) { s.VideoBitrate = 500000; },
         [](const Settings& s) { return s.VideoBitrate == 500000; }},
        {"video bitrate 500001 -> 500000", [](Settings& s) { s.VideoBitrate = 500001; },
         [](const Settings& s) { return s.VideoBitrate == 500000; }},
        {"video bitrate 4294968 -> 500000, whose bit/s fit in 32 bits",
         [](Settings& s) { s.VideoBitrate = 4294968; },
         [](const Settings& s) {
             // Multiplying by 1000 and dividing back recovers the value only when the product did
             // not wrap; 500000 × 1000 = 500,000,000 stays below 2^32 = 4,294,967,296.
             return s.VideoBitrate == 500000 && s.VideoBitrate * 1000u / 1000u == s.VideoBitrate;
         }},
        {"video bitrate 0xFFFFFFFF -> 500000", [](Settings& s) { s.VideoBitrate = 0xFFFFFFFFu; },
         [](const Settings& s) { return s.VideoBitrate == 500000; }},
        {"sizes above 16384 -> 16384",
         [](Settings& s) {
             s.VideoMaxWidth = 16385;
             s.VideoMaxHeight = 99999;
         },
         [](const Settings& s) { return s.VideoMaxWidth == 16384 && s.VideoMaxHeight == 16384; }},
        {"channels 0 -> 1", [](Settings& s) { s.AudioChannels = 0; },
         [](const Settings& s) { return s.AudioChannels == 1; }},
        {"channels 6 -> 2", [](Settings& s) { s.AudioChannels = 6; },
         [](const Settings& s) { return s.AudioChannels == 2; }},
        {"sample rate 22050 -> 48000", [](Settings& s) { s.AudioSamplerate = 22050; },
         [](const Settings& s) { return s.AudioSamplerate == 48000; }},
        {"sample rate 44100 stays", [](Settings& s) { s.AudioSamplerate = 44100; },
         [](const Settings& s) { return s.AudioSamplerate == 44100; }},
        {"codec 3 -> H264", [](Settings& s) { s.VideoCodec = 3; },
         [](const Settings& s) { return s.VideoCodec == 0; }},
        {"length limit 0 disables it",
         [](Settings& s) {
             s.EnableLimitLength = 1;
             s.LimitLength = 0;
         },
         [](const Settings& s) { return s.EnableLimitLength == 0; }},
        {"size limit 0 disables it",
         [](Settings& s) {
             s.EnableLimitSize = 1;
             s.LimitSize = 0;
         },
         [](const Settings& s) { return s.EnableLimitSize == 0; }},
        {"length limit 1 stays enabled",
         [](Settings& s) {
             s.EnableLimitLength = 1;
             s.LimitLength = 1;
         },
         [](const Settings& s) { return s.EnableLimitLength == 1; }},
    };
    for (const Case& c : cases) {
        Settings s = defaults();
        c.set(s);
        settings_apply_limits(s);
        EXPECT_TRUE(c.check(s)) << c.why;
    }
}

// H.264 keeps base, main and high and has main10 moved to high; H.265 keeps main and moves base
// and high to main10; AV1 moves high to main10 and keeps main10.
TEST(SettingsRules, ProfileFixTable) {
    struct Case {
        uint32_t codec, profile, want;
    };
    const Case cases[] = {
        {codec_h264, profile_base, profile_base},    {codec_h264, profile_main, profile_main},
        {codec_h264, profile_high, profile_high},    {codec_h264, profile_main10, profile_high},
        {codec_h265, profile_high, profile_main10},  {codec_h265, profile_base, profile_main10},
        {codec_h265, profile_main, profile_main},    {codec_av1, profile_high, profile_main10},
        {codec_av1, profile_main10, profile_main10},
    };
    for (const Case& c : cases) {
        Settings s = defaults();
        s.VideoCodec = c.codec;
        s.VideoProfile = c.profile;
        settings_fix_profile(s);
        EXPECT_EQ(s.VideoProfile, c.want) << "codec " << c.codec << " profile " << c.profile;
    }
}

// With both limits off the text shows 0/0; once enabled it shows the default length and size, 60
// and 25, and a frame-rate cap of 0 prints as "auto".
TEST(SettingsRules, ConfigValuesEventText) {
    Settings s = defaults();
    wchar_t text[256];
    format_config_values_event(s, text, 256);
    EXPECT_STREQ(text, L"config.values fps=60 size=1920x1080 samplerate=48000 channels=2 limits=0/0");
    s.VideoMaxFramerate = 0;
    s.EnableLimitLength = 1;
    s.EnableLimitSize = 1;
    format_config_values_event(s, text, 256);
    EXPECT_STREQ(text, L"config.values fps=auto size=1920x1080 samplerate=48000 channels=2 limits=60/25");
}

// The legacy name replaces a leading "vorlith", matched without regard to case, with the prefix
// shown in the table and keeps the rest of the name as written, so "VORLITH.INI" keeps ".INI".
// Names that do not start with the whole prefix have no legacy file.
TEST(SettingsRules, LegacyFileNameTable) {
    struct Case {
        const wchar_t* name;
        const wchar_t* want; // nullptr: no legacy file
    };
    const Case cases[] = {
        {L"vorlith.ini", L"quib.ini"}, {L"vorlith-x64.ini", L"quib-x64.ini"},
        {L"VORLITH.INI", L"quib.INI"}, {L"Vorlith2.ini", L"quib2.ini"},
        {L"recorder.ini", nullptr},    {L"vorlit.ini", nullptr},
        {L"vorlit", nullptr},          {L"", nullptr},
    };
    for (const Case& c : cases) {
        wchar_t out[260];
        const bool ok = legacy_settings_file_name(c.name, out, 260);
        const std::wstring name = c.name;
        EXPECT_EQ(ok, c.want != nullptr) << std::string(name.begin(), name.end());
        // Only a found name is compared; for names with no legacy file `out` is left unchecked.
        if (ok && c.want) {
            EXPECT_STREQ(out, c.want);
        }
    }
    wchar_t small[8];
    // "vorlith-long.ini" becomes a 13-character name, which with its terminator needs 14
    // characters, more than the 8 given, so the call fails instead of cutting.
    EXPECT_FALSE(legacy_settings_file_name(L"vorlith-long.ini", small, 8)) << "a name that does not fit";
}

// The descriptors are looked up by key rather than by index, so this test does not depend on the
// file order checked above. AudioBitrate accepts 192 but not 320; name lookup for VideoCodec is
// exact and case-sensitive, returning 1 for "H265" and -1 when nothing matches.
TEST(SettingsRules, AcceptedValuesAndNames) {
    const SettingDescriptor* bitrate = nullptr;
    const SettingDescriptor* codec = nullptr;
    for (size_t i = 0; i < setting_descriptor_count; ++i) {
        if (std::wstring(setting_descriptors[i].key) == L"AudioBitrate") bitrate = &setting_descriptors[i];
        if (std::wstring(setting_descriptors[i].key) == L"VideoCodec") codec = &setting_descriptors[i];
    }
    ASSERT_TRUE(bitrate && codec);
    EXPECT_TRUE(setting_value_accepted(*bitrate, 192));
    EXPECT_FALSE(setting_value_accepted(*bitrate, 320));
    EXPECT_EQ(setting_name_index(*codec, L"H265"), 1);
    EXPECT_EQ(setting_name_index(*codec, L"h264"), -1) << "names are case-sensitive";
    EXPECT_EQ(setting_name_index(*codec, L"H2645"), -1);
}

// Supported means major 10 with build 18362 or later, or any major above 10 whatever the build;
// majors below 10 fail even with a high build.
TEST(WindowsVersion, AcceptsBuild18362AndAnyLaterMajor) {
    struct Case {
        uint32_t major, build;
        bool want;
    };
    const Case cases[] = {
        {10, 18362, true}, {10, 18361, false}, {10, 17763, false}, {10, 19045, true}, {10, 22631, true},
        {11, 0, true},     {6, 9600, false},   {6, 99999, false},  {9, 20000, false}, {10, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(windows_version_supported(c.major, c.build), c.want) << c.major << "." << c.build;
    }
}

} // namespace
