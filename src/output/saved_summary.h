#pragma once
// The "Recording Saved" window's rules: its summary text, built from a finished recording's
// ManifestInfo, and the geometry that fits the window to that text. Portable: no Windows header;
// saved_dialog.cpp measures the text and applies the geometry.
#include <cstddef>
#include <cstdint>
#include <string>

#include "output/manifest.h"

inline constexpr size_t saved_summary_capacity = 2048;

// What the summary needs besides ManifestInfo, read when the window opens.
struct SavedSummaryExtras {
    bool manifest_written;
    bool application_local_audio; // the ApplicationLocalAudio setting
    float system_peak_level;      // highest system-audio level seen during the recording, 0 to 1
};

// The file name, duration, resolution, frame rate, codec, audio, losses, size and manifest lines.
// A text longer than the buffer is cut (and terminated).
void build_saved_summary_text(const ManifestInfo& info, const SavedSummaryExtras& extras,
                              wchar_t (&out)[saved_summary_capacity]);

// The Delete button's question, with the whole path however long it is.
std::wstring saved_delete_question(const wchar_t* path);

// The part of `path` after its last '\\', '/' or ':'.
const wchar_t* path_file_name(const wchar_t* path);

// --- Fitting the window ---------------------------------------------------------------------------

// Text wider than this (700 pixels at 96 DPI, scaled) is measured again wrapped at it.
int saved_text_width_limit(unsigned dpi);

struct SavedFitInput {
    unsigned dpi;
    int text_width, text_height;   // the measured summary (after wrapping, when it was needed)
    int row_left, row_right;       // left edge of the first button, right edge of the last
    int button_height;             // height of the first button
    int frame_width, frame_height; // window size minus client size
    bool have_work;                // the monitor's work area is known
    int work_left, work_top, work_right, work_bottom;
};

struct SavedFit {
    int x, y, window_width, window_height;
    int client_width, client_height;
    int text_x, text_y, text_width, text_height;
    int button_shift; // a button moves to x = its old left - row_left + button_shift
    int button_y;
};

// False (nothing to change) when the text has no size.
bool fit_saved_window(const SavedFitInput& in, SavedFit& out);
