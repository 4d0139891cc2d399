#pragma once
// The recording HUD: a small always-on-top panel in the bottom-right corner of the recorded monitor's
// work area with the state badge ("STARTING", "REC", "PAUSED"), the elapsed time, the microphone and
// system-audio meters, the free space on the output drive, and the "Pause recording" / "Stop
// recording" buttons. It is two top-level windows of one class: the display window, which draws
// everything and lets the mouse through, and the controls window over its bottom strip, which holds
// the buttons. Neither ever takes the focus. Both are excluded from screen capture; where the system
// refuses that or cannot really do it (before build 19041), there is no HUD at all. A display or
// work-area change places the panel in its corner again. Everything here runs on the user-interface
// thread.
#include <windows.h>

#include "base/windows_version.h"
#include "ui/hud/hud_rules.h"

inline constexpr wchar_t hud_window_class_name[] = L"vorlith_hud_window_class";
inline constexpr wchar_t hud_display_title[] = L"Vorlith recording HUD";
inline constexpr wchar_t hud_controls_title[] = L"Vorlith recording HUD controls";
inline constexpr int hud_pause_button_id = 2200;
inline constexpr int hud_stop_button_id = 2201;
// Display-window timers.
inline constexpr UINT_PTR hud_timer_meters = 1;     // 100 ms
inline constexpr UINT_PTR hud_timer_time = 2;       // 250 ms
inline constexpr UINT_PTR hud_timer_free_space = 3; // 2000 ms

// The process-wide HUD record (`hud`). Zero at start; the user-interface thread alone touches it.
struct Hud {
    HMONITOR hud_monitor; // the capture target's monitor; set by the starts, cleared by the stop
    HWND display_window;
    HWND controls_window;
    HWND pause_button;
    HWND stop_button;
    bool class_registered;
    // "Segoe UI" 11 pixels high at 96 DPI (scaled to the display window's DPI), weight 400; and 13
    // pixels, weight 700. Created by show_recording_hud and WM_DPICHANGED, deleted by WM_DESTROY.
    HFONT normal_font;
    HFONT bold_font;
    // Paint buffer: created at the first paint and kept; the bitmap is recreated when the size changes.
    HDC back_dc;
    HBITMAP back_bitmap;
    HGDIOBJ back_old_bitmap;
    int back_width, back_height;
    HudLayout layout; // display-window client pixels
    MeterState mic, system;
    bool shown_paused;
    wchar_t elapsed_text[hud_elapsed_capacity];
    wchar_t free_text[hud_free_capacity];
    bool free_low;
};

extern Hud hud;

// The meters' samples: the audio capture clients' peak levels since the last update, each taken and
// reset with an atomic exchange (the capture threads raise them). The audio side points this at its
// clients; until then the default reports both sources off.
struct HudMeterSamples {
    float mic;    // 0 to 1, or meter_off_sample unless `microphone` is set and its client exists
    float system; // the larger of system and fallback capture, or meter_off_sample likewise
};
using HudMeterSampler = HudMeterSamples (*)();
extern HudMeterSampler hud_take_meter_samples;

// SetWindowDisplayAffinity, replaceable so that tests can reach the shown HUD where the system
// refuses WDA_EXCLUDEFROMCAPTURE.
using DisplayAffinitySetter = BOOL(WINAPI*)(HWND window, DWORD affinity);
extern DisplayAffinitySetter hud_set_display_affinity;

// The running Windows version (read_windows_version), replaceable so that tests can stand for builds
// older than 19041, where SetWindowDisplayAffinity accepts WDA_EXCLUDEFROMCAPTURE but acts as
// WDA_MONITOR.
using WindowsVersionReader = bool (*)(WindowsVersion& version);
extern WindowsVersionReader hud_read_windows_version;

// Creates and shows the HUD in the "STARTING" or current state, unless ShowRecordingHUD is off, the
// program runs in command-line mode or is exiting. Any failure leaves no HUD and tells nobody; a
// Windows build older than 19041 (or an unknown one, traced as build 0) traces
// "hud.exclude_unavailable build=%u", a refused capture exclusion "hud.exclude_failed error=%u".
void show_recording_hud();
// Forgets and destroys both windows (each only while it is a live window). Safe when there is none.
void hide_recording_hud();

// The start's contract once the recording runs: enables Pause, runs the three updates, repaints, and
// when Stop was pressed during "STARTING" (recording.stop_during_start), clears that and posts
// WM_REC_STOP to the main window. Does nothing without a HUD.
void hud_recording_running();

// The periodic updates (timers 2, 1 and 3 of the display window); each repaints only on a change.
void hud_update_time(HWND display);
// Takes one pair of samples with hud_take_meter_samples while a recording is active; otherwise the
// off states follow CaptureMicrophone and CaptureAudio.
void hud_update_meters(HWND display);
// From the disk guard's free_known, free_bytes and hud_low_space.
void hud_update_free_space(HWND display);

// Measures the texts, lays out and places both windows (bottom-right of hud_monitor's work area).
void layout_hud(HWND display);

// Paints the display window into `dc` (hud_paint.cpp).
void paint_hud_display(HDC dc, const RECT& client);
