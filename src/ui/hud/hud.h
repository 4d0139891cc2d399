#pragma once
// The recording HUD (user-interface thread only).
#include <windows.h>

struct Hud {
    // The monitor of the capture target: set by the start operations before they show the HUD,
    // cleared by the stop sequence.
    HMONITOR hud_monitor;
};
extern Hud hud;

// Creates and shows the HUD in its "STARTING" state (it decides itself whether it is shown).
void show_recording_hud();
// Destroys the HUD's windows, if any.
void hide_recording_hud();
