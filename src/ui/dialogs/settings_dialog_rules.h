#pragma once
// The settings dialog's rules that need no window: presets, the per-codec lists, the enable rules and
// how a shortcut capture ends. Portable: no Windows header.
#include <cstddef>
#include <cstdint>

// The four number fields a preset writes.
struct VideoPreset {
    uint32_t max_width, max_height, max_framerate, bitrate_kbps;
};
inline constexpr size_t video_preset_count = 3; // "Performance", "Balanced", "Quality"
extern const VideoPreset video_presets[video_preset_count];

// One entry of the profile list: its text and the profile index stored in VideoProfile.
struct ProfileEntry {
    const wchar_t* text;
    uint32_t value;
};
// The profile entries for a codec index (an unknown codec gets H264's); `count` receives their number.
const ProfileEntry* profile_entries_for_codec(uint32_t codec, size_t& count);

inline constexpr uint32_t aac_bitrates[] = {96, 128, 160, 192}; // the AAC bitrate list, kbit/s

// Which controls are enabled, from the Windows version and the current check states.
struct SettingsEnableInput {
    uint32_t major, build;
    bool hardware_encoder, limit_length, limit_size, capture_audio, local_audio, update_running;
};
struct SettingsEnableState {
    bool gpu_preference;       // 61
    bool limit_length_value;   // 131
    bool limit_size_value;     // 141
    bool mouse_cursor;         // 20: the cursor can be left out of the capture from build 19041
    bool recording_border;     // 40: from build 22000
    bool rounded_corners;      // 50: from build 22000
    bool local_audio;          // 310: process loopback, from build 19041
    bool local_audio_fallback; // 311
    bool check_updates;        // 1056
};
SettingsEnableState settings_enable_state(const SettingsEnableInput& in);

// A key released while a shortcut button captures. `modifiers` holds the MOD_* flags of the keys down
// at that moment (MOD_ALT 1, MOD_CONTROL 2, MOD_SHIFT 4, MOD_WIN 8).
struct ShortcutCaptureStep {
    bool finished; // false: a modifier was released, the capture goes on
    uint32_t code; // the new code when finished
};
ShortcutCaptureStep shortcut_capture_key_up(uint32_t virtual_key, uint32_t modifiers, uint32_t current_code);
