#pragma once
// The recording HUD's rules: meter decay, the badge, elapsed-time and free-space texts, and the panel's
// geometry at a DPI. Portable: no Windows header; hud.cpp measures the texts and applies the results.
#include <cstddef>
#include <cstdint>

// MulDiv(value, dpi, 96): rounded to the nearest pixel, halves away from zero.
int dpi_scale(int value, unsigned dpi);

// Whether the HUD can be shown: its windows must be left out of every capture. Build 19041 (version
// 2004) or newer, or any later major version. Older builds accept WDA_EXCLUDEFROMCAPTURE without an
// error but treat it as WDA_MONITOR, so the panel would be recorded as a black box.
bool hud_capture_exclusion_works(uint32_t major, uint32_t build);

// --- Meters ---------------------------------------------------------------------------------------

// A sample of -1 means the source is off; off meters count as 0.
inline constexpr float meter_off_sample = -1.0f;

// One meter as last updated and painted.
struct MeterState {
    bool off;
    float level; // decayed level, linear 0 to 1
    int percent; // what the bar shows, 0 to 100
};

// The larger of the sample and previous × 0.7; a level below 0.003 becomes 0 (a full-scale meter
// falls to 0 in 17 silent updates).
float decay_meter_level(float previous, float sample);
// 0 for a level of 0, else the smaller of 100 and (int)(sqrt(level) × 100 + 0.5).
int meter_percent(float level);
// Applies one sample (meter_off_sample when off) to `meter`; true when the off flag or the percent
// changed, i.e. the panel needs a repaint.
bool step_meter(MeterState& meter, float sample);
// Width of the filled bar inside a meter of `meter_width` pixels (1-pixel frame on each side).
int meter_fill_width(int meter_width, float level);

// --- Texts ----------------------------------------------------------------------------------------

inline constexpr size_t hud_elapsed_capacity = 32;
inline constexpr size_t hud_free_capacity = 192;

// "STARTING" while no recording is active, "PAUSED" while paused, "REC" otherwise.
const wchar_t* hud_badge_text(bool active, bool paused);
// "Pause recording", or "Resume recording" while paused.
const wchar_t* hud_pause_button_text(bool paused);

// The free-space line: "Free: %.1f TB" from 2^40 bytes, "Free: %.1f GB" from 2^30, else
// "Free: %llu MB" (whole MiB); " (low)" appended when `low`; "Free: unknown" when not `known`.
void hud_free_space_text(bool known, uint64_t free_bytes, bool low, wchar_t (&out)[hud_free_capacity]);

// The widest texts the panel can show; the layout reserves room for them so it never changes size.
inline constexpr const wchar_t* hud_reserved_time_text = L"000:00:00";
inline constexpr const wchar_t* hud_reserved_free_texts[] = {L"Free: 1023.9 TB (low)",
                                                             L"Free: 9999.9 GB (low)", L"Free: unknown"};

// --- Geometry -------------------------------------------------------------------------------------

struct HudRect {
    int left, top, right, bottom;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// Text sizes in device pixels, measured with the panel's fonts at its DPI.
struct HudTextMetrics {
    int normal_height; // tmHeight of the normal font (S(14) when not positive)
    int bold_height;   // tmHeight of the bold font (S(18) when not positive)
    int bold_starting, bold_paused, bold_reserved_time;
    int normal_mic_off, normal_system_off;
    int normal_free[3]; // hud_reserved_free_texts in order
    int normal_pause, normal_resume, normal_stop;
};

// Everything in display-window client pixels, except that the controls strip (x, y) is relative to
// the display window's top-left corner and the buttons to the controls window.
struct HudLayout {
    HudRect badge, time, mic_label, mic_meter, system_label, system_meter, free;
    int width, height;
    int controls_x, controls_y, controls_width, controls_height;
    int pause_width, stop_x, stop_width;
};

HudLayout layout_hud_panel(const HudTextMetrics& metrics, unsigned dpi);

struct HudPoint {
    int x, y;
};
// Bottom-right of the work area, S(16) from its edges, never left of or above it.
HudPoint place_hud_panel(const HudRect& work, int width, int height, unsigned dpi);
