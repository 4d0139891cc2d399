/*
 * Picks a window capture's target: the foreground window unless this process owns it, else the
 * first user window in z-order.
 */
#include "recording/window_target.h"

bool is_user_window(const WindowFacts& w) {
    return !w.ours && w.visible && !w.minimized && !w.tool && !w.topmost && !w.empty && !w.cloaked &&
           !w.shell;
}

int pick_capture_window(const WindowFacts* foreground, const WindowFacts* z_order, size_t count) {
    // A null foreground falls through to the z-order walk.
    if (foreground && !foreground->ours) return pick_foreground;
    for (size_t i = 0; i < count; ++i)
        if (is_user_window(z_order[i])) return static_cast<int>(i);
    return pick_none;
}
