// The pre-flight dialog's own audio captures, independent of any recording, with their level bars and
// status lines, and the microphone list.
#include <windows.h>

#include <algorithm>

#include "core/settings.h"
#include "core/text_format.h"
#include "audio/audio.h"
#include "audio/microphones.h"
#include "base/windows_version.h"
#include "ui/preflight/preflight_internal.h"

namespace {

// These two records are the dialog's alone: the recording's mixer never reads them, and only this
// file (on the user-interface thread) consumes their rings; their capture threads fill the rings and
// raise peak_level.
AudioCapture meter_system_capture, meter_mic_capture;

// The flags are set by start_preflight_meters; the two PreflightMeter levels advance through
// meter_tick on every 100 ms timer tick.
struct MeterSides {
    bool system_unavailable, mic_unavailable;
    bool app_audio; // the system side is the per-application capture of the chosen window
    PreflightMeter system, mic;
};
MeterSides meters{};

// Dividing the frequency by 1000 first keeps the product from overflowing: at 10,000,000 ticks a
// second the divisor is 10,000, so each 10,000 counter ticks count as one millisecond.
int64_t now_ms() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<int64_t>(counter.QuadPart / (frequency.QuadPart / 1000));
}

// The captured sound is not used; consuming it keeps the ring from filling up.
void drain(AudioCapture& capture) {
    // A timeout of 0 means it never waits, and at most 1001 packets are read per call, so one tick
    // cannot loop for long.
    AudioPacketView packet{};
    for (int i = 0; i < 1001 && read_packet(capture, packet, 0); ++i)
        ring_consume(capture, packet.frames);
}

// Starts at index 1 because item 0 ("Default microphone") holds 0; each id is freed and its data
// set to 0, so a second call frees nothing twice.
void free_list_data(HWND list) {
    const LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 1; i < count; ++i) {
        const LRESULT data = SendMessageW(list, CB_GETITEMDATA, i, 0);
        if (data != 0 && data != CB_ERR) CoTaskMemFree(reinterpret_cast<void*>(data));
        SendMessageW(list, CB_SETITEMDATA, i, 0);
    }
}

} // namespace

// Only captures that are open are stopped, streams first and then the capture itself.
void stop_preflight_meters() {
    for (AudioCapture* c : {&meter_system_capture, &meter_mic_capture}) {
        if (!c->open) continue;
        stop_capture_streams(*c);
        stop_audio_capture(*c);
    }
}

// Stops and resets first, so calling it again replaces the captures. last_loud_ms starts at now so
// the quiet time is counted from this start. The system side uses the chosen window's application
// audio only in window mode on build 19041 or later; when that fails it falls back to the whole
// system, and only a failure of that fallback marks it unavailable.
void start_preflight_meters() {
    stop_preflight_meters();
    meters = {};
    const int64_t now = now_ms();
    meters.system.last_loud_ms = now;
    meters.mic.last_loud_ms = now;
    if (settings.CaptureAudio) {
        const HWND window = settings.ApplicationLocalAudio && is_windows_build_19041_or_newer() &&
                                    preflight.mode == 1 && preflight.window
                                ? preflight.window
                                : nullptr;
        if (start_system_audio(meter_system_capture, window)) {
            meters.app_audio = window != nullptr;
        } else if (window) {
            // The whole system instead, without a message.
            if (!open_loopback(meter_system_capture, nullptr) ||
                !start_capture_thread(meter_system_capture) || !meter_system_capture.open) {
                stop_audio_capture(meter_system_capture);
                meters.system_unavailable = true;
            }
        } else if (!meter_system_capture.open) {
            meters.system_unavailable = true;
        }
    }
    if (settings.CaptureMicrophone) {
        // An empty stored id passes null, which selects the default microphone.
        const wchar_t* id = settings.MicrophoneDeviceId[0] ? settings.MicrophoneDeviceId : nullptr;
        if (!start_microphone(meter_mic_capture, id, nullptr)) meters.mic_unavailable = true;
    }
}

// Runs every 100 ms and on each text refresh. exchange(0) takes the peak since the last call and
// resets it, so each tick shows only the newest peak. The microphone is scaled by MicrophoneVolume
// and the system side by 100. An application capture that has been quiet for meter_quiet_ms shows
// no_app_audio_text instead of the usual status.
void update_preflight_meters(HWND dialog) {
    float a = 0, b = 0;
    if (meter_system_capture.open) {
        drain(meter_system_capture);
        a = meter_sample(meter_system_capture.peak_level.exchange(0), 100);
    }
    if (meter_mic_capture.open) {
        drain(meter_mic_capture);
        b = meter_sample(meter_mic_capture.peak_level.exchange(0), settings.MicrophoneVolume);
    }
    const int64_t now = now_ms();
    meter_tick(meters.system, a, now);
    meter_tick(meters.mic, b, now);
    wchar_t status[meter_status_capacity];
    meter_status(settings.CaptureAudio != 0, meters.system_unavailable, meters.system.level,
                 now - meters.system.last_loud_ms, false, status, meter_status_capacity);
    if (meters.app_audio && now - meters.system.last_loud_ms >= meter_quiet_ms)
        copy_text(status, meter_status_capacity, no_app_audio_text);
    SetDlgItemTextW(dialog, id_system_status, status);
    meter_status(settings.CaptureMicrophone != 0, meters.mic_unavailable, meters.mic.level,
                 now - meters.mic.last_loud_ms, true, status, meter_status_capacity);
    SetDlgItemTextW(dialog, id_microphone_status, status);
    // FALSE skips erasing, since paint_level_meter fills the whole rectangle itself.
    InvalidateRect(GetDlgItem(dialog, id_system_meter), nullptr, FALSE);
    InvalidateRect(GetDlgItem(dialog, id_microphone_meter), nullptr, FALSE);
}

// The bar sits inside the 1-pixel frame: a 102-pixel-wide meter at level 0.5 gets a bar (102 - 2)
// * 0.5 = 50 pixels wide, and levels above 1 are held to the full width.
void paint_level_meter(const DRAWITEMSTRUCT& item, bool microphone) {
    const float level = microphone ? meters.mic.level : meters.system.level;
    RECT r{};
    GetClientRect(item.hwndItem, &r);
    FillRect(item.hDC, &r, GetSysColorBrush(COLOR_WINDOW));
    if (level > 0) {
        RECT bar{r.left + 1, r.top + 1,
                 r.left + 1 + static_cast<LONG>((r.right - r.left - 2) * std::min(level, 1.0f)),
                 r.bottom - 1};
        FillRect(item.hDC, &bar, GetSysColorBrush(COLOR_HIGHLIGHT));
    }
    FrameRect(item.hDC, &r, GetSysColorBrush(COLOR_BTNSHADOW));
}

// Frees the old ids before CB_RESETCONTENT, which would otherwise drop the pointers. The combo box
// copies each name, so every name is freed after it is added; an id is kept by the list only when
// CB_SETITEMDATA succeeds, otherwise freed at once. Unnamed devices are dropped. When the stored
// id is not found, chosen stays 0 and the default entry is selected.
void fill_microphone_list(HWND dialog) {
    const HWND list = GetDlgItem(dialog, id_microphone_list);
    free_microphone_list(dialog);
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Default microphone"));
    SendMessageW(list, CB_SETITEMDATA, 0, 0);
    LRESULT chosen = 0;
    wchar_t* names[64]{};
    wchar_t* ids[64]{};
    const uint32_t count = list_microphones(names, ids, 64);
    for (uint32_t i = 0; i < count; ++i) {
        if (!names[i] || !names[i][0]) {
            CoTaskMemFree(names[i]);
            CoTaskMemFree(ids[i]);
            continue;
        }
        const LRESULT item = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(names[i]));
        if (item >= 0 &&
            SendMessageW(list, CB_SETITEMDATA, item, reinterpret_cast<LPARAM>(ids[i])) != CB_ERR) {
            // The list owns the id now.
            if (settings.MicrophoneDeviceId[0] && ids[i] &&
                lstrcmpW(settings.MicrophoneDeviceId, ids[i]) == 0)
                chosen = item;
        } else {
            CoTaskMemFree(ids[i]);
        }
        CoTaskMemFree(names[i]);
    }
    SendMessageW(list, CB_SETCURSEL, chosen, 0);
}

// Does nothing when the list control does not exist.
void free_microphone_list(HWND dialog) {
    if (const HWND list = GetDlgItem(dialog, id_microphone_list)) free_list_data(list);
}
