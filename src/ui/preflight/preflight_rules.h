#pragma once
// The pre-flight dialog's rules that need no Windows: the disk/time and encoder texts, the meters'
// decay and status texts, the start checks, the 5-second test's limits and result text, the target
// summary and labels, the preview's fit, and the dialog's layout arithmetic. Portable: no Windows
// header; the dialog gathers the facts (free space, monitor sizes, display rate) and passes them in.
#include <cstddef>
#include <cstdint>

struct Settings;

// --- Estimates ---

// "about N s" below a minute, "about N min" below an hour, else "about H h M min" (truncating).
inline constexpr size_t duration_text_capacity = 64;
void duration_estimate_text(uint64_t seconds, wchar_t* out, size_t capacity);

// Formats a byte count the way the free-space text does ("%llu MB" / "%.1f GB (%llu MB)").
using ByteTextFunction = void (*)(uint64_t bytes, wchar_t (&out)[64]);

// What the free-space query of OutputFolder gave.
struct DiskFacts {
    bool ok;
    uint64_t free_bytes;
    const wchar_t* error_text; // the system's text for the failed query; used when !ok
};

// The "Disk and time" block (at most `capacity` units, cut when longer): folder, free space, the
// disk guard's reserve and how long the configured bitrates last on what is left above the guard.
inline constexpr size_t disk_time_text_capacity = 2048;
void disk_time_text(const Settings& s, const DiskFacts& disk, ByteTextFunction bytes_text, wchar_t* out,
                    size_t capacity);

// The target as the encoder would see it: its size (0 when unknown) and the display's refresh rate
// (0 when unknown; 0 and 1 both mean the hardware default).
struct EncoderFacts {
    uint32_t width, height;
    uint32_t display_hz;
    bool has_monitor; // a monitor was found whose rate could be asked
    // The system side would be application-local audio: a window target, ApplicationLocalAudio on, and a
    // Windows build that has it.
    bool application_audio;
};

// The "Encoder" block: codec and profile, GPU or software, size after the output limits, frame rate,
// bitrate, container, and the audio tracks the settings give (when audio is on).
inline constexpr size_t encoder_text_capacity = 512;
void encoder_summary_text(const Settings& s, const EncoderFacts& facts, wchar_t* out, size_t capacity);

// --- Meters ---

// One meter of the dialog: the decayed level the bar shows and the last time (in milliseconds of any
// monotonic clock) its sample was above the loud threshold.
struct PreflightMeter {
    float level;
    int64_t last_loud_ms;
};
inline constexpr float meter_loud_threshold = 0.004f;
inline constexpr float meter_decay = 0.72f;
inline constexpr int64_t meter_quiet_ms = 2000; // this long below the threshold reads as no sound

// A peak read from a capture ring (magnitude × 1000000) as a level; the microphone's gain (percent,
// at most 200) applies before the dB value, so a full-scale microphone at 200 reads 2.0.
float meter_sample(uint32_t peak, uint32_t gain_percent);
// One tick (every 100 ms): a loud sample refreshes last_loud; the level is the larger of the sample
// and the decayed level.
void meter_tick(PreflightMeter& meter, float sample, int64_t now_ms);

// The status line under a bar (at most 160 units).
inline constexpr size_t meter_status_capacity = 160;
void meter_status(bool on, bool unavailable, float level, int64_t ms_since_loud, bool microphone,
                  wchar_t* out, size_t capacity);
// Replaces the system-audio status when per-application audio has been quiet for 2 s.
inline constexpr const wchar_t no_app_audio_text[] = L"No app audio - try Local Audio off";

// --- Start checks ---

struct TargetFacts {
    int32_t mode;       // CaptureType: 1 window, 2 monitor, 3 region
    bool has_monitor;   // a monitor is chosen
    bool window_usable; // a window is chosen, is still a window and is visible
    bool region_chosen; // a region is chosen
    int32_t region_left, region_top, region_right, region_bottom;
};

// The message that keeps the start from running, or null when the target can be recorded.
const wchar_t* preflight_target_problem(const TargetFacts& target);

inline constexpr const wchar_t start_failed_text[] =
    L"Recording did not start. Check the target and audio devices, then try again.";

// --- The 5-second test ---

// The user's limits while the test replaces them in memory.
struct SavedTestLimits {
    uint32_t enable_limit_length, limit_length, enable_limit_size;
};
// Saves the three limits and sets a 5-second length limit without a size limit.
SavedTestLimits apply_test_limits(Settings& s);
void restore_test_limits(Settings& s, const SavedTestLimits& saved);

struct TestResultFacts {
    bool capture_microphone, capture_audio, application_local_audio; // the settings
    bool microphone_started, system_started;                         // the recording's clients
    float mic_peak, system_peak;                                     // the recording's peaks
    int32_t capture_mode;
    const wchar_t* file_name; // the test file's name, or empty when nothing was saved
    bool manifest_written;    // the manifest exists beside it
};

inline constexpr size_t result_line_capacity = 160;
void microphone_result_line(const TestResultFacts& f, wchar_t* out, size_t capacity);
void system_result_line(const TestResultFacts& f, wchar_t* out, size_t capacity);
// The status text after a test (at most 1024 units).
inline constexpr size_t preflight_status_capacity = 1024;
void test_result_text(const TestResultFacts& f, wchar_t* out, size_t capacity);

// --- Targets and preview ---

// "Monitor N" with " (primary)" for the primary one (N is the 1-based position in the list).
inline constexpr size_t monitor_label_capacity = 128;
void monitor_label_text(int position, bool primary, wchar_t* out, size_t capacity);
// "TITLE  (IMAGE)" with the file-name part of the process image path, or the title alone when the
// image is unknown (null or empty); at most 255 characters.
inline constexpr size_t window_label_capacity = 256;
void window_label_text(const wchar_t* title, const wchar_t* image_path, wchar_t* out, size_t capacity);

// The line under the preview; `label` is the monitor's or window's label (null when not known).
struct SummaryFacts {
    int32_t mode;
    bool has_target;    // monitor (mode 2) or window (mode 1) chosen
    bool region_chosen; // mode 3
    int32_t region_width, region_height;
    const wchar_t* label; // the monitor's label (modes 2, 3) or the window's (mode 1); null: unknown
};
inline constexpr size_t summary_text_capacity = 512;
void target_summary_text(const SummaryFacts& f, wchar_t* out, size_t capacity);

struct PreviewRect {
    int32_t x, y, w, h;
};
// Where a picture of w × h goes in a box of cw × ch keeping its aspect ratio, centred.
PreviewRect fit_preview(int32_t w, int32_t h, int32_t cw, int32_t ch);
// The region outline (picture pixels) scaled into the fitted picture; right and bottom exclusive.
struct OutlineRect {
    int32_t left, top, right, bottom;
};
OutlineRect preview_outline(const PreviewRect& fitted, int32_t w, int32_t h, const OutlineRect& region);

// --- Layout ---

// The controls in creation (and tab) order.
enum PreflightControl : uint16_t {
    id_mode_label = 2119,
    id_target_label = 2120,
    id_mode_list = 2100,
    id_target_list = 2101,
    id_select_region = 2103,
    id_refresh = 2102,
    id_preview = 2104,
    id_summary = 2105,
    id_microphone = 2106,
    id_microphone_list = 2107,
    id_microphone_meter = 2108,
    id_microphone_status = 2109,
    id_system_audio = 2110,
    id_system_meter = 2111,
    id_system_status = 2112,
    id_disk_text = 2113,
    id_encoder_text = 2114,
    id_status_text = 2115,
    id_settings = 2116,
    id_test = 2118,
    id_start = 2117,
    id_close = 2121,
};
inline constexpr uint16_t preflight_control_ids[] = {id_mode_label,
                                                     id_target_label,
                                                     id_mode_list,
                                                     id_target_list,
                                                     id_select_region,
                                                     id_refresh,
                                                     id_preview,
                                                     id_summary,
                                                     id_microphone,
                                                     id_microphone_list,
                                                     id_microphone_meter,
                                                     id_microphone_status,
                                                     id_system_audio,
                                                     id_system_meter,
                                                     id_system_status,
                                                     id_disk_text,
                                                     id_encoder_text,
                                                     id_status_text,
                                                     id_settings,
                                                     id_test,
                                                     id_start,
                                                     id_close};
inline constexpr size_t preflight_control_count =
    sizeof preflight_control_ids / sizeof preflight_control_ids[0];

struct LayoutInput {
    unsigned dpi;
    // DrawTextW heights of the current texts at their widths (0 for an empty text).
    int32_t summary_height, encoder_height, disk_height, status_height;
    int32_t frame_width, frame_height; // window rectangle less client rectangle
    bool has_work_area;
    int32_t work_left, work_top, work_right, work_bottom; // of the monitor under the mouse
};
struct PreflightLayout {
    PreviewRect controls[preflight_control_count]; // in the order of preflight_control_ids
    PreviewRect window;
};
// The widths the texts are measured at: the summary, the encoder text (left column), the disk text
// (right column) and the status line (both columns).
struct PreflightTextWidths {
    int32_t summary, left, right, status;
};
PreflightTextWidths preflight_text_widths(unsigned dpi);
// Places every control in pixels at the dialog's DPI and centres the window on the work area.
PreflightLayout layout_preflight_controls(const LayoutInput& in);
// The index of `id` in preflight_control_ids, or -1.
int preflight_control_index(uint16_t id);
