#pragma once
// The layouts of the program's dialogs: the settings dialog's table and the templates of the settings,
// About and Donate dialogs.
// Portable: no Windows header.
#include <cstddef>
#include <cstdint>

#include "ui/dialogs/dialog_template.h"

// Kinds of a row; they combine (check box + number field, check box + list).
enum SettingsRowFlags : uint8_t {
    row_check_box = 0x01,
    row_number = 0x02,
    row_list = 0x04,
    row_folder = 0x08,
    row_button = 0x10,       // push button carrying the row's text
    row_blank_button = 0x20, // push button without text (the shortcut fields)
};

struct SettingsRow {
    const char* text;
    uint16_t id;
    uint8_t flags;
    int16_t label_width;
};

struct SettingsGroup {
    const char* title;
    int16_t x, y, width, height;
    const SettingsRow* rows;
    size_t row_count;
};

struct SettingsDescriptor {
    const char* caption;
    const SettingsGroup* groups;
    size_t group_count;
};

// The settings dialog as shown, captioned with the build label.
extern const SettingsDescriptor settings_descriptor;

inline constexpr size_t settings_template_capacity = 16384;
inline constexpr size_t about_template_capacity = 4096;

// Writes the header and every control of the settings dialog; returns the end position (0 with
// buffer.overflow set when the template does not fit).
size_t build_settings_template(const SettingsDescriptor& descriptor, TemplateBuffer& buffer);

// Writes the About dialog; returns the end position (0 with buffer.overflow set when it does not fit).
size_t build_about_template(TemplateBuffer& buffer);

// Writes the Donate dialog; returns the end position (0 with buffer.overflow set when it does not fit).
inline constexpr size_t donate_template_capacity = 4096;
size_t build_donate_template(TemplateBuffer& buffer);
inline constexpr uint16_t donate_list_id = 1052;
inline constexpr uint16_t donate_copy_id = 1053;

// Control ids of the settings dialog that the dialog code refers to.
namespace settings_id {
inline constexpr uint16_t ok = 1, cancel = 2, defaults = 3;
inline constexpr uint16_t mouse_cursor = 20, only_client_area = 30, recording_border = 40,
                          rounded_corners = 50;
inline constexpr uint16_t hardware_encoder = 60, gpu_preference = 61, start_delay = 70,
                          countdown_overlay = 80;
inline constexpr uint16_t show_preflight = 90, show_hud = 91;
inline constexpr uint16_t output_folder = 100, browse = 101, open_folder = 110, fragmented = 120;
inline constexpr uint16_t limit_length = 130, limit_length_value = 131, limit_size = 140,
                          limit_size_value = 141;
inline constexpr uint16_t write_diagnostics = 160, delete_logs = 161;
inline constexpr uint16_t gamma_resize = 200, preset = 205, improved_color = 210, video_codec = 220;
inline constexpr uint16_t video_profile = 230, max_width = 240, max_height = 250, max_framerate = 260;
inline constexpr uint16_t video_bitrate = 270;
inline constexpr uint16_t capture_audio = 300, local_audio = 310, local_audio_fallback = 311;
inline constexpr uint16_t audio_codec = 320, audio_channels = 330, audio_samplerate = 340,
                          audio_bitrate = 350;
inline constexpr uint16_t capture_microphone = 360, microphone = 370, microphone_volume = 380;
inline constexpr uint16_t audio_tracks = 390;
inline constexpr uint16_t constant_frame_rate = 280;
inline constexpr uint16_t shortcut_monitor = 400, shortcut_window = 410, shortcut_region = 420,
                          shortcut_pause = 430;
inline constexpr uint16_t about = 1050, donate = 1051, check_updates = 1056;
} // namespace settings_id

// Control ids of the About dialog's two links.
inline constexpr uint16_t about_link_first_id = 1054;
inline constexpr uint16_t about_link_second_id = 1055;
