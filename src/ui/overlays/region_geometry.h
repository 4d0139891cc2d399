#pragma once
// The region overlay's selection geometry: hit test, drag steps with even sizes, presets, ordering and
// the clip to the monitor on confirmation. Portable: includes no Windows header.
#include <cstdint>

// Corners in monitor-relative coordinates; not ordered while a drag runs.
struct RegionSelection {
    int32_t x0, y0, x1, y1;
    bool selected; // a rectangle of non-zero width and height exists
};

// Handle codes, laid out like a numeric keypad: 1 2 3 top-left, top, top-right; 4 left, 5 inside
// (move), 6 right; 7 8 9 bottom-left, bottom, bottom-right; 0 elsewhere.
// `frame_x`/`frame_y` are the grab zones' half widths (region_overlay_sizes). Corners win over edges,
// edges over the inside; right and bottom bounds are excluded.
int region_hit_test(const RegionSelection& selection, int32_t x, int32_t y, int32_t frame_x, int32_t frame_y);

// E(d): d rounded away from zero to an even number, so every drag keeps width and height even.
int32_t even_away_from_zero(int32_t d);

// Drag position of the move mode (5): where the mouse was at the previous step.
struct DragAnchor {
    int32_t x, y;
};

// One mouse-move step of a drag in `mode` (0 new rectangle, 1..9 a handle) to (mx, my). Returns true
// when the picture changed (a new-rectangle step that stays empty changes nothing visible).
bool region_drag_step(RegionSelection& selection, int mode, int32_t mx, int32_t my, DragAnchor& anchor);

// Corner 0 top-left, corner 1 bottom-right.
void region_order(RegionSelection& selection);

// A preset size applied at corner 0.
void region_apply_preset(RegionSelection& selection, int32_t width, int32_t height);

struct RegionPreset {
    int32_t width, height;
};
inline constexpr RegionPreset region_presets[4] = {{800, 600}, {1280, 720}, {1920, 1080}, {2560, 1440}};

// On confirmation: orders the corners and clips the rectangle to the monitor (0, 0, width, height),
// so that what is recorded can be captured; a clipped side that became odd loses one pixel. False
// when nothing of the rectangle is left on the monitor.
bool region_clip_to_monitor(RegionSelection& selection, int32_t monitor_width, int32_t monitor_height);

// The overlay's sizes at a DPI: the label fonts' height (16 pixels at 96 DPI, as a negative character
// height) and the grab zones around the selection's edges, scaled from the sizing-frame metrics at 96
// DPI (SM_CXFRAME, SM_CYFRAME). Each scales like MulDiv(value, dpi, 96).
struct RegionOverlaySizes {
    int font_height;
    int32_t grab_x, grab_y;
};
RegionOverlaySizes region_overlay_sizes(unsigned dpi, int32_t frame_x_96, int32_t frame_y_96);
