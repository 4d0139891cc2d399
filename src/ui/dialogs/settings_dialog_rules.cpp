/*
 * Holds the settings dialog's window-free data and decisions: the preset table, the profile list
 * for each codec, which controls are enabled, and how a key release ends a shortcut capture. Each
 * function reads only its arguments and constant tables, so the dialog can call it again after any
 * state change.
 */
#include "ui/dialogs/settings_dialog_rules.h"

#include <iterator>

#include "core/settings.h"

const VideoPreset video_presets[video_preset_count] = {
    {1280, 720, 30, 4000},
    {1920, 1080, 60, 8000},
    {2560, 1440, 60, 12000},
};

namespace {
const ProfileEntry h264_profiles[] = {
    {L"Base", profile_base}, {L"Main", profile_main}, {L"High", profile_high}};
const ProfileEntry h265_profiles[] = {{L"Main (8-bit)", profile_main}, {L"Main10 (10-bit)", profile_main10}};
const ProfileEntry av1_profiles[] = {{L"Main (8-bit)", profile_main}, {L"Main (10-bit)", profile_main10}};
} // namespace

// Every branch sets `count`, so the caller never reads an unset size. Any codec other than H265 or
// AV1 falls back to the H264 list.
const ProfileEntry* profile_entries_for_codec(uint32_t codec, size_t& count) {
    switch (codec) {
    case codec_h265: count = std::size(h265_profiles); return h265_profiles;
    case codec_av1: count = std::size(av1_profiles); return av1_profiles;
    default: count = std::size(h264_profiles); return h264_profiles;
    }
}

SettingsEnableState settings_enable_state(const SettingsEnableInput& in) {
    // "> 19040" means build 19041 or later, and any major above 10 also passes. For example,
    // 10.0.19041 enables the cursor and local audio controls but not the two 22000 ones.
    const bool build_19041 = in.major > 10 || (in.major == 10 && in.build > 19040);
    const bool build_22000 = in.major > 10 || (in.major == 10 && in.build > 21999);
    SettingsEnableState s{};
    s.gpu_preference = in.hardware_encoder;
    s.limit_length_value = in.limit_length;
    s.limit_size_value = in.limit_size;
    s.mouse_cursor = build_19041;
    s.recording_border = build_22000;
    s.rounded_corners = build_22000;
    s.local_audio = build_19041 && in.capture_audio;
    // The fallback control depends on the local audio control being enabled and on local audio
    // being checked.
    s.local_audio_fallback = s.local_audio && in.local_audio;
    s.check_updates = !in.update_running;
    return s;
}

ShortcutCaptureStep shortcut_capture_key_up(uint32_t virtual_key, uint32_t modifiers, uint32_t current_code) {
    switch (virtual_key) {
    case 0x10:
    case 0x11:
    case 0x12: // Shift, Ctrl, Alt
    case 0x5B:
    case 0x5C: // the Windows keys
    case 0xA0:
    case 0xA1:
    case 0xA2:
    case 0xA3:
    case 0xA4:
    case 0xA5: // their left/right variants
        // Releasing a modifier keeps the capture running with the code unchanged, so modifiers
        // alone never finish a capture.
        return {false, current_code};
    case 0x08: // Backspace: no shortcut
        return {true, 0};
    case 0x1B: // Esc: no change
        return {true, current_code};
    // The MOD_* flags go in the top byte and the key in the low 24 bits. For example, Ctrl+Shift
    // (2|4=6) with key 0x41 gives 0x06000041.
    default: return {true, ((modifiers & 0xFF) << 24) | (virtual_key & 0xFFFFFF)};
    }
}
