#pragma once
// Shared between the pre-flight dialog's files: the target lists and preview, and the meters.
// User-interface thread only.
#include <windows.h>

#include <cstdint>

#include "ui/preflight/preflight_dialog.h"

// --- Targets and preview (preflight_targets.cpp) ---
struct MonitorEntry {
    HMONITOR monitor;
    RECT rect;
    bool primary;
    wchar_t label[monitor_label_capacity + 2];
};
struct WindowEntry {
    HWND window;
    wchar_t label[window_label_capacity];
};
struct TargetSnapshot {
    MonitorEntry monitors[16];
    int32_t monitor_count;
    WindowEntry windows[128];
    int32_t window_count;
};
extern TargetSnapshot target_snapshot;

void fill_mode_list(HWND dialog);
// Lists the monitors, then the top-level windows a user would record (visible, not minimised, titled,
// no tool window, another process's, not excluded from capture, not cloaked).
void enumerate_targets();
// Keeps Preflight's target among the listed ones (or picks one), then fills the target list.
void ensure_target(HWND dialog);
void read_target_selection(HWND dialog);
// "Refresh": lists again, keeping the selection when it is still there.
void refresh_targets(HWND dialog);
void preflight_summary_text(wchar_t* out, size_t capacity);
// The label of Preflight's monitor in the snapshot, or null.
const wchar_t* listed_monitor_label();
// Takes the still picture of the target (hiding the dialog for monitor and region pictures). A window's
// picture is drawn by PrintWindow on a worker thread, which waits for the target to paint: after
// preview_print_limit_ms the picture is taken from the screen instead, and the worker is left to end
// (and free what it made) when the target answers; while one is left waiting, no other is started.
void snapshot_preview(HWND dialog);
inline constexpr DWORD preview_print_limit_ms = 1000;
// The call that draws a window's picture (PrintWindow); tests replace it (e.g. with one that blocks).
// Called on the worker thread.
using PrintWindowFunction = BOOL(WINAPI*)(HWND window, HDC dc, UINT flags);
extern PrintWindowFunction preview_print_window;
// The current picture's size in pixels (0 x 0 without one).
SIZE preview_picture_size();
void paint_preview(HWND dialog, const DRAWITEMSTRUCT& item);
void clear_preview();

// --- Meters and microphone list (preflight_meters.cpp) ---
void start_preflight_meters();
void stop_preflight_meters();
void update_preflight_meters(HWND dialog);
// Draws a level bar for the system (control 2111) or microphone (2108) meter.
void paint_level_meter(const DRAWITEMSTRUCT& item, bool microphone);
void fill_microphone_list(HWND dialog);
void free_microphone_list(HWND dialog);

// --- The dialog (preflight_dialog.cpp) ---
void refresh_preflight(HWND dialog);
