#pragma once
// The user settings record, its defaults, its INI key table and its pure rules (normalisation,
// validation limits, the codec/profile fix, the legacy file name). Portable: no Windows header.
// Reading and writing the INI file is settings_store.h.
#include <cstddef>
#include <cstdint>

#include "base/video_names.h"

inline constexpr size_t output_folder_capacity = 260;
inline constexpr size_t microphone_id_capacity = 256;

// One process-wide instance, `settings`. Written on the user-interface thread only (start-up, the
// settings and pre-flight dialogs), never while a recording runs; read by every thread.
// Field names are the INI keys. Booleans are 0 or 1, enumerations the index into their name table.
struct Settings {
    uint32_t MouseCursor;
    uint32_t OnlyClientArea;
    uint32_t ShowRecordingBorder;
    uint32_t KeepRoundedWindowCorners;
    uint32_t HardwareEncoder;
    uint32_t HardwarePreferIntegrated;
    wchar_t OutputFolder[output_folder_capacity];
    uint32_t OpenFolder;
    uint32_t FragmentedOutput;
    uint32_t EnableLimitLength;
    uint32_t EnableLimitSize;
    uint32_t EnableDiskGuard;
    uint32_t LimitLength; // seconds
    uint32_t LimitSize;   // MB
    uint32_t MinFreeSpaceMB;
    uint32_t WriteDiagnostics;
    uint32_t GammaCorrectResize;
    uint32_t ImprovedColorConversion;
    uint32_t VideoCodec;   // video_codec_table
    uint32_t VideoProfile; // video_profile_table
    uint32_t VideoMaxWidth;
    uint32_t VideoMaxHeight;
    uint32_t VideoMaxFramerate; // 0 = the display's rate
    uint32_t VideoBitrate;      // kbit/s
    uint32_t EnableAdaptiveGovernor;
    uint32_t MinAdaptiveFps;
    uint32_t MinAdaptiveBitrateKbps;
    uint32_t StartDelaySec;
    uint32_t ShowStartCountdownOverlay;
    uint32_t ShowPreflight;
    uint32_t ShowRecordingHUD;
    uint32_t LastPreset; // preset_names
    uint32_t CaptureAudio;
    uint32_t ApplicationLocalAudio;
    uint32_t ApplicationLocalAudioFallback;
    uint32_t AudioCodec; // audio_codec_names
    uint32_t AudioChannels;
    uint32_t AudioSamplerate;
    uint32_t AudioBitrate; // kbit/s
    uint32_t CaptureMicrophone;
    wchar_t MicrophoneDeviceId[microphone_id_capacity];
    uint32_t MicrophoneVolume;  // percent, 0..200
    uint32_t AudioTracks;       // 0: the mix alone; 1: the mix, then each source on a track of its own
    uint32_t ConstantFrameRate; // 1: one video frame per interval of the nominal rate, repeats included
    uint32_t ShortcutMonitor;   // shortcut codes: modifier flags in the top byte, virtual key below
    uint32_t ShortcutWindow;
    uint32_t ShortcutRect;
    uint32_t ShortcutPause;
};

extern Settings settings;

enum VideoCodecIndex : uint32_t { codec_h264 = 0, codec_h265 = 1, codec_av1 = 2 };
enum VideoProfileIndex : uint32_t {
    profile_base = 0,
    profile_main = 1,
    profile_high = 2,
    profile_main10 = 3
};
enum AudioCodecIndex : uint32_t { audio_aac = 0, audio_flac = 1 };

// The exact strings stored in the file; their order gives the index.
inline constexpr auto video_codec_setting_names = name_column(video_codec_table, &VideoCodecNames::setting);
inline constexpr auto video_profile_setting_names =
    name_column(video_profile_table, &VideoProfileNames::setting);
inline constexpr const wchar_t* audio_codec_names[] = {L"AAC", L"FLAC"};
inline constexpr const wchar_t* preset_names[] = {L"Performance", L"Balanced", L"Quality"};

enum class SettingKind { boolean, integer, text, enumeration };

// One row per INI key, in the order of the file. `offset` locates the field in Settings.
struct SettingDescriptor {
    const wchar_t* key;
    SettingKind kind;
    size_t offset;
    size_t capacity;             // text: buffer size in units; enumeration: longest name read (64)
    const wchar_t* const* names; // enumeration names
    size_t name_count;
    const uint32_t* accepted; // integer: accepted values, or nullptr for any non-negative value
    size_t accepted_count;
};

extern const SettingDescriptor setting_descriptors[];
extern const size_t setting_descriptor_count;

uint32_t& setting_number(Settings& s, const SettingDescriptor& d);
wchar_t* setting_text(Settings& s, const SettingDescriptor& d);
uint32_t setting_number(const Settings& s, const SettingDescriptor& d);
const wchar_t* setting_text(const Settings& s, const SettingDescriptor& d);
bool setting_value_accepted(const SettingDescriptor& d, uint32_t value);
// The index of `name` in the descriptor's names (exact, case-sensitive), or -1.
int setting_name_index(const SettingDescriptor& d, const wchar_t* name);

// Every field as its default, with an empty OutputFolder (the Videos folder is resolved by
// settings_set_defaults in the store).
void settings_fill_defaults(Settings& s);

// Load-time rules after all keys were read: FragmentedOutput forced on when the file did not carry
// FragmentedOutputSet, then the microphone volume, adaptive minimums, start delay and preset limits.
void settings_normalise(Settings& s, uint32_t fragmented_output_set);

// The video bitrate's range, kbit/s. An encoder refuses 0; the top keeps the bit/s value that the
// encoder set-up computes (kbit/s x 1000, a 32-bit field) far from overflowing.
inline constexpr uint32_t video_bitrate_min_kbps = 100;
inline constexpr uint32_t video_bitrate_max_kbps = 500000;
static_assert(uint64_t{video_bitrate_max_kbps} * 1000 <= UINT32_MAX, "bit/s must fit in 32 bits");

// The clamping part of validation (frame-rate cap, sizes, video bitrate, channels, sample rate, codec,
// limits).
void settings_apply_limits(Settings& s);

// "config.values ..." trace text for the current values.
void format_config_values_event(const Settings& s, wchar_t* out, size_t capacity);

// A profile the codec does not allow becomes the codec's last allowed one.
void settings_fix_profile(Settings& s);
bool profile_allowed_for_codec(uint32_t codec, uint32_t profile);

// The legacy settings file name for a settings file name ("vorlith-x64.ini" -> "quib-x64.ini").
// False when the name does not begin with "vorlith" (any letter case) or the result does not fit.
bool legacy_settings_file_name(const wchar_t* file_name, wchar_t* out, size_t capacity);
