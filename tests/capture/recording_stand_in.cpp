// Link-time stand-ins for the start of a recording and the HUD, which this build does not have yet:
// they record what the start operations hand over.
#include "capture/capture.h"
#include "recording_stand_in.h"
#include "recording/recording.h"
#include "ui/hud/hud.h"

Hud hud;
StandInLog stand_in;

void start_recording(ID3D11Device* device, HWND app_window) {
    ++stand_in.starts;
    stand_in.app_window = app_window;
    stand_in.got_device = device != nullptr;
    if (device) device->Release(); // the start owns the reference
    capture_stop();
}
void show_recording_hud() {
    ++stand_in.hud_shows;
    stand_in.hud_monitor = hud.hud_monitor;
}
void hide_recording_hud() {
    ++stand_in.hud_hides;
}
