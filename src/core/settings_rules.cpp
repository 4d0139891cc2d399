/*
 * Holds the process-wide settings record and a table that maps each INI key to its field by byte
 * offset and kind, with an accepted-value list or a name list. The store walks setting_descriptors
 * in order and reads or writes each field through setting_number or setting_text; after loading it
 * runs settings_normalise, then settings_apply_limits, then settings_fix_profile. The other
 * functions are pure rules on a Settings value: defaults, clamps, the trace text, the profile
 * check and the legacy file name.
 */
#include "core/settings.h"

#include <cstddef>
#include <cwchar>

#include "core/text_format.h"

Settings settings;

namespace {

// Accepted lists for the listed() keys; a value read from the file that is not in its list is not
// stored, and the field keeps what it held.
constexpr uint32_t channel_values[] = {1, 2};
constexpr uint32_t samplerate_values[] = {44100, 48000};
constexpr uint32_t audio_bitrate_values[] = {96, 128, 160, 192};
constexpr uint32_t preset_values[] = {0, 1, 2};
// Enumeration names are read from the file into a buffer of this many units.
constexpr size_t enumeration_capacity = 64;

// Each builder fills the eight descriptor members in declaration order; flag and number carry no
// accepted list, so any non-negative value passes.
constexpr SettingDescriptor flag(const wchar_t* key, size_t offset) {
    return {key, SettingKind::boolean, offset, 0, nullptr, 0, nullptr, 0};
}
constexpr SettingDescriptor number(const wchar_t* key, size_t offset) {
    return {key, SettingKind::integer, offset, 0, nullptr, 0, nullptr, 0};
}
// N comes from the array type, so the stored count always matches the list.
template <size_t N>
constexpr SettingDescriptor listed(const wchar_t* key, size_t offset, const uint32_t (&values)[N]) {
    return {key, SettingKind::integer, offset, 0, nullptr, 0, values, N};
}
constexpr SettingDescriptor text(const wchar_t* key, size_t offset, size_t capacity) {
    return {key, SettingKind::text, offset, capacity, nullptr, 0, nullptr, 0};
}
template <size_t N>
constexpr SettingDescriptor named(const wchar_t* key, size_t offset, const wchar_t* const (&names)[N]) {
    return {key, SettingKind::enumeration, offset, enumeration_capacity, names, N, nullptr, 0};
}

// AT(LimitSize) expands to L"LimitSize", offsetof(Settings, LimitSize), so every INI key is
// exactly its field's name.
#define AT(name) L## #name, offsetof(Settings, name)

} // namespace

// The row order is the order written to the file; the store also looks up the FragmentedOutput and
// AudioBitrate rows by key to add or remove neighbouring keys.
const SettingDescriptor setting_descriptors[] = {
    flag(AT(MouseCursor)),
    flag(AT(OnlyClientArea)),
    flag(AT(ShowRecordingBorder)),
    flag(AT(KeepRoundedWindowCorners)),
    flag(AT(HardwareEncoder)),
    flag(AT(HardwarePreferIntegrated)),
    text(AT(OutputFolder), output_folder_capacity),
    flag(AT(OpenFolder)),
    flag(AT(FragmentedOutput)),
    flag(AT(EnableLimitLength)),
    flag(AT(EnableLimitSize)),
    flag(AT(EnableDiskGuard)),
    number(AT(LimitLength)),
    number(AT(LimitSize)),
    number(AT(MinFreeSpaceMB)),
    flag(AT(WriteDiagnostics)),
    flag(AT(GammaCorrectResize)),
    flag(AT(ImprovedColorConversion)),
    named(AT(VideoCodec), video_codec_setting_names.names),
    named(AT(VideoProfile), video_profile_setting_names.names),
    number(AT(VideoMaxWidth)),
    number(AT(VideoMaxHeight)),
    number(AT(VideoMaxFramerate)),
    number(AT(VideoBitrate)),
    flag(AT(EnableAdaptiveGovernor)),
    number(AT(MinAdaptiveFps)),
    number(AT(MinAdaptiveBitrateKbps)),
    number(AT(StartDelaySec)),
    flag(AT(ShowStartCountdownOverlay)),
    flag(AT(ShowPreflight)),
    flag(AT(ShowRecordingHUD)),
    listed(AT(LastPreset), preset_values),
    flag(AT(CaptureAudio)),
    flag(AT(ApplicationLocalAudio)),
    flag(AT(ApplicationLocalAudioFallback)),
    named(AT(AudioCodec), audio_codec_names),
    listed(AT(AudioChannels), channel_values),
    listed(AT(AudioSamplerate), samplerate_values),
    listed(AT(AudioBitrate), audio_bitrate_values),
    flag(AT(CaptureMicrophone)),
    text(AT(MicrophoneDeviceId), microphone_id_capacity),
    number(AT(MicrophoneVolume)),
    flag(AT(AudioTracks)),
    flag(AT(ConstantFrameRate)),
    number(AT(ShortcutMonitor)),
    number(AT(ShortcutWindow)),
    number(AT(ShortcutRect)),
    number(AT(ShortcutPause)),
};
#undef AT

const size_t setting_descriptor_count = sizeof setting_descriptors / sizeof setting_descriptors[0];

// Adds the byte offset to the record's address; only for boolean, integer and enumeration rows,
// whose fields are all uint32_t.
uint32_t& setting_number(Settings& s, const SettingDescriptor& d) {
    return *reinterpret_cast<uint32_t*>(reinterpret_cast<unsigned char*>(&s) + d.offset);
}

// Only for text rows; the result points at the field's first unit, which holds `d.capacity` units.
wchar_t* setting_text(Settings& s, const SettingDescriptor& d) {
    return reinterpret_cast<wchar_t*>(reinterpret_cast<unsigned char*>(&s) + d.offset);
}

// The const overloads reuse the mutable ones and hand back a value or a const pointer, so nothing
// is written through them.
uint32_t setting_number(const Settings& s, const SettingDescriptor& d) {
    return setting_number(const_cast<Settings&>(s), d);
}

const wchar_t* setting_text(const Settings& s, const SettingDescriptor& d) {
    return setting_text(const_cast<Settings&>(s), d);
}

// A null list accepts anything; otherwise an exact match is needed, for example AudioSamplerate
// 44100 passes and 32000 fails.
bool setting_value_accepted(const SettingDescriptor& d, uint32_t value) {
    if (!d.accepted) return true;
    for (size_t i = 0; i < d.accepted_count; ++i) {
        if (d.accepted[i] == value) return true;
    }
    return false;
}

// wcscmp is exact, so "aac" does not match "AAC"; the returned position equals the enum value
// because the names are listed in index order.
int setting_name_index(const SettingDescriptor& d, const wchar_t* name) {
    for (size_t i = 0; i < d.name_count; ++i) {
        if (wcscmp(d.names[i], name) == 0) return static_cast<int>(i);
    }
    return -1;
}

void settings_fill_defaults(Settings& s) {
    // Value-initialising first leaves both text fields empty and any field not set below at zero.
    s = Settings{};
    s.MouseCursor = 1;
    s.OnlyClientArea = 1;
    s.ShowRecordingBorder = 1;
    s.KeepRoundedWindowCorners = 1;
    s.HardwareEncoder = 1;
    s.HardwarePreferIntegrated = 0;
    s.OpenFolder = 1;
    s.FragmentedOutput = 1;
    s.EnableLimitLength = 0;
    s.EnableLimitSize = 0;
    s.EnableDiskGuard = 1;
    s.LimitLength = 60;
    s.LimitSize = 25;
    s.MinFreeSpaceMB = 512;
    s.WriteDiagnostics = 0;
    s.GammaCorrectResize = 0;
    s.ImprovedColorConversion = 0;
    s.VideoCodec = codec_h264;
    s.VideoProfile = profile_high;
    s.VideoMaxWidth = 1920;
    s.VideoMaxHeight = 1080;
    s.VideoMaxFramerate = 60;
    s.VideoBitrate = 8000;
    s.EnableAdaptiveGovernor = 1;
    s.MinAdaptiveFps = 24;
    s.MinAdaptiveBitrateKbps = 2000;
    s.StartDelaySec = 0;
    s.ShowStartCountdownOverlay = 1;
    s.ShowPreflight = 0;
    s.ShowRecordingHUD = 1;
    s.LastPreset = 1;
    s.CaptureAudio = 1;
    s.ApplicationLocalAudio = 1;
    s.ApplicationLocalAudioFallback = 0;
    s.AudioCodec = audio_aac;
    s.AudioChannels = 2;
    s.AudioSamplerate = 48000;
    s.AudioBitrate = 160;
    s.CaptureMicrophone = 0;
    s.MicrophoneVolume = 100;
    s.AudioTracks = 0;
    s.ConstantFrameRate = 0;
    s.ShortcutMonitor = 0x0200002C; // Ctrl + PrtScr
    s.ShortcutWindow = 0x0A00002C;  // Ctrl + Win + PrtScr
    s.ShortcutRect = 0x0600002C;    // Ctrl + Shift + PrtScr
    s.ShortcutPause = 0x06000050;   // Ctrl + Shift + P
}

// Example: MicrophoneVolume 350 becomes 200, MinAdaptiveFps 0 becomes 1, StartDelaySec 9 becomes
// 5.
void settings_normalise(Settings& s, uint32_t fragmented_output_set) {
    // Files written before FragmentedOutputSet existed switch to fragmented output once.
    if (fragmented_output_set == 0) s.FragmentedOutput = 1;
    if (s.MicrophoneVolume > 200) s.MicrophoneVolume = 200;
    if (s.MinAdaptiveFps == 0) s.MinAdaptiveFps = 1;
    if (s.MinAdaptiveBitrateKbps == 0) s.MinAdaptiveBitrateKbps = 1;
    if (s.StartDelaySec > 5) s.StartDelaySec = 5;
    if (s.LastPreset > 2) s.LastPreset = 2;
}

// Example: VideoBitrate 50 becomes 100 and 900000 becomes 500000, AudioChannels 0 becomes 1,
// AudioSamplerate 32000 becomes 48000, VideoCodec 5 becomes H.264. The profile is not checked
// here; settings_fix_profile does that.
void settings_apply_limits(Settings& s) {
    if (s.VideoMaxFramerate > 240) s.VideoMaxFramerate = 240;
    if (s.VideoBitrate < video_bitrate_min_kbps) s.VideoBitrate = video_bitrate_min_kbps;
    if (s.VideoBitrate > video_bitrate_max_kbps) s.VideoBitrate = video_bitrate_max_kbps;
    if (s.VideoMaxWidth > 16384) s.VideoMaxWidth = 16384;
    if (s.VideoMaxHeight > 16384) s.VideoMaxHeight = 16384;
    if (s.AudioChannels == 0) s.AudioChannels = 1;
    if (s.AudioChannels > 2) s.AudioChannels = 2;
    if (s.AudioSamplerate != 44100 && s.AudioSamplerate != 48000) s.AudioSamplerate = 48000;
    if (s.VideoCodec > codec_av1) s.VideoCodec = codec_h264;
    // A zero limit switches its own limit off.
    if (s.LimitLength == 0) s.EnableLimitLength = 0;
    if (s.LimitSize == 0) s.EnableLimitSize = 0;
}

// Example: VideoMaxFramerate 0, 1920x1080, 48000 Hz, 2 channels, both limits off gives
// "config.values fps=auto size=1920x1080 samplerate=48000 channels=2 limits=0/0"; a disabled limit
// prints 0 whatever value it holds.
void format_config_values_event(const Settings& s, wchar_t* out, size_t capacity) {
    wchar_t fps[16];
    if (s.VideoMaxFramerate == 0) {
        copy_text(fps, 16, L"auto");
    } else {
        format_text(fps, 16, L"%u", s.VideoMaxFramerate);
    }
    format_text(out, capacity, L"config.values fps=%ls size=%ux%u samplerate=%u channels=%u limits=%u/%u",
                fps, s.VideoMaxWidth, s.VideoMaxHeight, s.AudioSamplerate, s.AudioChannels,
                s.EnableLimitLength ? s.LimitLength : 0u, s.EnableLimitSize ? s.LimitSize : 0u);
}

// Any codec other than H.264 is judged by the H.265 and AV1 rule, so Base and High are refused for
// them.
bool profile_allowed_for_codec(uint32_t codec, uint32_t profile) {
    if (codec == codec_h264)
        return profile == profile_base || profile == profile_main || profile == profile_high;
    return profile == profile_main || profile == profile_main10; // H265 and AV1
}

void settings_fix_profile(Settings& s) {
    if (profile_allowed_for_codec(s.VideoCodec, s.VideoProfile)) return;
    // Example: H.265 with High becomes Main10, and H.264 with Main10 becomes High.
    s.VideoProfile = s.VideoCodec == codec_h264 ? profile_high : profile_main10;
}

// Only ASCII A to Z are folded to lower case before the comparison; "Vorlith-x64.ini" gives
// "quib-x64.ini". A name shorter than the word fails at its terminator, so no character past it is
// read.
bool legacy_settings_file_name(const wchar_t* file_name, wchar_t* out, size_t capacity) {
    static constexpr wchar_t word[] = L"vorlith";
    constexpr size_t word_length = sizeof word / sizeof word[0] - 1;
    for (size_t i = 0; i < word_length; ++i) {
        wchar_t c = file_name[i];
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != word[i]) return false; // also stops at the terminator
    }
    return format_text(out, capacity, L"quib%ls", file_name + word_length) >= 0;
}
