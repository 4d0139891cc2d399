#pragma once
// Which window a window capture records. The program's own windows (the "Recording Saved" window, a
// message box, the pre-flight dialog, the HUD) are never the target: when one of them is in front, the
// capture takes the window the user was working in, the first one below it in the z-order that a
// person uses. Portable: includes no Windows header; capture_request.cpp reads the facts.
#include <cstddef>

// What the z-order walk knows about one top-level window.
struct WindowFacts {
    bool ours;      // belongs to this process
    bool visible;   // IsWindowVisible
    bool minimized; // IsIconic
    bool tool;      // WS_EX_TOOLWINDOW: palettes, the taskbar
    bool topmost;   // WS_EX_TOPMOST: overlays and notifications float above the user's work
    bool empty;     // no area on screen
    bool cloaked;   // hidden by the compositor (a suspended app, another virtual desktop)
    bool shell;     // the desktop's own window
};

// True for a window a person works in, below one of ours in the z-order.
bool is_user_window(const WindowFacts& window);

// The index of the window to record: `foreground` when it is not ours (index -1), otherwise the first
// user window of `z_order` (top first); -2 when there is none (the capture is refused).
inline constexpr int pick_foreground = -1;
inline constexpr int pick_none = -2;
int pick_capture_window(const WindowFacts* foreground, const WindowFacts* z_order, size_t count);
