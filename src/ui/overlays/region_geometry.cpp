/*
 * Computes the region selection's geometry on plain integers: the handle under a point, one drag
 * step per mouse move, corner ordering, presets and the final clip to the monitor. A drag runs
 * region_drag_step on unordered corners. region_order puts them in order afterwards, and
 * region_clip_to_monitor orders and clips them on confirmation. Width and height stay even because
 * each span is rounded through even_away_from_zero.
 */
#include "ui/overlays/region_geometry.h"

#include <algorithm>

#include "ui/hud/hud_rules.h"

namespace {

bool inside(int32_t x, int32_t y, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return x >= left && x < right && y >= top && y < bottom;
}

} // namespace

int region_hit_test(const RegionSelection& s, int32_t x, int32_t y, int32_t fx, int32_t fy) {
    const int32_t l = std::min(s.x0, s.x1), r = std::max(s.x0, s.x1);
    const int32_t t = std::min(s.y0, s.y1), b = std::max(s.y0, s.y1);
    // Corners are tested first, so where a corner zone overlaps an edge zone or the inside, the
    // corner is reported.
    if (inside(x, y, l - fx, t - fy, l + fx, t + fy)) return 1;
    if (inside(x, y, r - fx, t - fy, r + fx, t + fy)) return 3;
    if (inside(x, y, l - fx, b - fy, l + fx, b + fy)) return 7;
    if (inside(x, y, r - fx, b - fy, r + fx, b + fy)) return 9;
    if (inside(x, y, l, t - fy, r, t + fy)) return 2;
    if (inside(x, y, l, b - fy, r, b + fy)) return 8;
    if (inside(x, y, l - fx, t, l + fx, b)) return 4;
    if (inside(x, y, r - fx, t, r + fx, b)) return 6;
    if (inside(x, y, l, t, r, b)) return 5;
    return 0;
}

int32_t even_away_from_zero(int32_t d) {
    // In two's complement, d & 1 is also 1 for odd negative values, so -3 becomes -4.
    if (d > 0 && (d & 1)) return d + 1;
    if (d < 0 && (d & 1)) return d - 1;
    return d;
}

bool region_drag_step(RegionSelection& s, int mode, int32_t mx, int32_t my, DragAnchor& anchor) {
    const auto E = even_away_from_zero;
    if (mode == 0) {
        // Corner 0 stays fixed and the span is made even: x0 = 10 and mx = 15 give E(-5) = -6, so
        // x1 = 16 and the width is 6.
        s.x1 = s.x0 - E(s.x0 - mx);
        s.y1 = s.y0 - E(s.y0 - my);
        if (s.x1 != s.x0 && s.y1 != s.y0) {
            s.selected = true;
            return true;
        }
        return false;
    }
    if (mode == 5) {
        const int32_t dx = mx - anchor.x, dy = my - anchor.y;
        s.x0 += dx;
        s.x1 += dx;
        s.y0 += dy;
        s.y1 += dy;
        anchor = {mx, my};
        return true;
    }
    if (mode == 1 || mode == 4 || mode == 7) {
        s.x0 = s.x1 - E(s.x1 - mx);
        // A side or corner handle also re-evens the other axis from its current span, so both
        // spans are even after every step.
        s.y0 = s.y1 - E(s.y1 - s.y0);
    } else if (mode == 3 || mode == 6 || mode == 9) {
        s.x1 = s.x0 - E(s.x0 - mx);
        s.y1 = s.y0 - E(s.y0 - s.y1);
    }
    if (mode == 1 || mode == 2 || mode == 3) {
        s.x0 = s.x1 - E(s.x1 - s.x0);
        s.y0 = s.y1 - E(s.y1 - my);
    } else if (mode == 7 || mode == 8 || mode == 9) {
        s.x1 = s.x0 - E(s.x0 - s.x1);
        s.y1 = s.y0 - E(s.y0 - my);
    }
    return true;
}

void region_order(RegionSelection& s) {
    const int32_t l = std::min(s.x0, s.x1), r = std::max(s.x0, s.x1);
    const int32_t t = std::min(s.y0, s.y1), b = std::max(s.y0, s.y1);
    s.x0 = l;
    s.y0 = t;
    s.x1 = r;
    s.y1 = b;
}

void region_apply_preset(RegionSelection& s, int32_t width, int32_t height) {
    s.x1 = s.x0 + width;
    s.y1 = s.y0 + height;
}

bool region_clip_to_monitor(RegionSelection& s, int32_t monitor_width, int32_t monitor_height) {
    region_order(s);
    s.x0 = std::clamp(s.x0, 0, monitor_width);
    s.x1 = std::clamp(s.x1, 0, monitor_width);
    s.y0 = std::clamp(s.y0, 0, monitor_height);
    s.y1 = std::clamp(s.y1, 0, monitor_height);
    if ((s.x1 - s.x0) & 1) --s.x1;
    if ((s.y1 - s.y0) & 1) --s.y1;
    s.selected = s.x1 > s.x0 && s.y1 > s.y0;
    return s.selected;
}

RegionOverlaySizes region_overlay_sizes(unsigned dpi, int32_t frame_x_96, int32_t frame_y_96) {
    return {-dpi_scale(16, dpi), dpi_scale(frame_x_96, dpi), dpi_scale(frame_y_96, dpi)};
}
