#pragma once
#include <windows.h>

struct StandInLog {
    int starts, hud_shows, hud_hides;
    HWND app_window;
    HMONITOR hud_monitor;
    bool got_device;
};
extern StandInLog stand_in;
