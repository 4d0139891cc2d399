#pragma once
// Cursors, fonts and icons loaded once at start-up and never freed.
#include <windows.h>

struct UiResources {
    HCURSOR arrow_cursor;
    HCURSOR hand_cursor;
    HCURSOR region_cursors[10]; // indexed by the region overlay's hit-test code
    HFONT normal_font;          // "Segoe UI", -16, weight 400
    HFONT bold_font;            // the same, weight 700
    HICON idle_icon;            // resource icon 1
    HICON recording_icon;       // resource icon 2
    HICON paused_icon;          // resource icon 3 (drawn from icon 2 when missing)
    UINT taskbar_created_message;
};

extern UiResources ui_resources;

void load_ui_resources(HINSTANCE instance);
