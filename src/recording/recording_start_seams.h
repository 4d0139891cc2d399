#pragma once
// What the start of a recording reaches beyond its own subsystem, for tests: the compositor's timing
// (which Wine reports differently from Windows) and the HUD meters' sampler.
#include <windows.h>
#include <dwmapi.h>

#include "ui/hud/hud.h"

// DwmGetCompositionTimingInfo by default; tests replace it on the user-interface thread while no
// recording starts.
struct RecordingStartPlatform {
    HRESULT(WINAPI* composition_timing)(HWND window, DWM_TIMING_INFO* info);
};
extern RecordingStartPlatform recording_start_platform;

// The HUD meters' samples from the audio clients: each client's peak since the last take (reset with
// an atomic exchange), raising the recording's mic_peak_level and system_peak_level; meter_off_sample
// for a source that is not recorded. The start points hud_take_meter_samples here.
HudMeterSamples take_audio_meter_samples();
