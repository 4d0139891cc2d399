/*
 * Shared record of start_recording calls: how many, which window, whether a device arrived.
 */
#pragma once
#include <windows.h>

struct StandInLog {
    int starts;
    HWND app_window;
    bool got_device;
};
extern StandInLog stand_in;
