// A link-time stand-in for the start of a recording, which this build does not have yet: it records
// what the start operations hand over and releases the device it owns.
#include "capture/capture.h"
#include "recording/recording.h"
#include "recording_stand_in.h"

StandInLog stand_in;

void start_recording(ID3D11Device* device, HWND app_window) {
    ++stand_in.starts;
    stand_in.app_window = app_window;
    stand_in.got_device = device != nullptr;
    if (device) device->Release(); // the start owns the reference
    capture_stop();
}
