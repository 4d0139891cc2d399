// The three start operations: check the target, show the HUD, create the device and the capture item,
// then hand both to the start of a recording. User-interface thread only.
#include <windows.h>
#include <shellapi.h>

#include "core/settings.h"
#include "core/notices.h"
#include "capture/capture.h"
#include "core/recording.h"
#include "recording/recording_control.h"
#include "ui/hud/hud.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr wchar_t cannot_start[] = L"Cannot Start Recording";

void refuse(const wchar_t* text) {
    tray_balloon(text, cannot_start, NIIF_WARNING);
}

// Shows the HUD on `monitor` (or the primary monitor) and creates the device; null after the device
// message, with the HUD gone again.
ComPtr<ID3D11Device> show_hud_and_create_device(HMONITOR monitor) {
    hud.hud_monitor = monitor ? monitor : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    show_recording_hud();
    ComPtr<ID3D11Device> device = create_graphics_device();
    if (!device) hide_recording_hud();
    return device;
}

void fail_start(const wchar_t* text) {
    hide_recording_hud();
    tray_balloon(text, L"Error", NIIF_WARNING);
}

// Monitor and region starts: a null region records the whole monitor.
void start_monitor_capture(HMONITOR monitor, const RECT* region, const wchar_t* failure_text) {
    ComPtr<ID3D11Device> device = show_hud_and_create_device(monitor);
    if (!device) return;
    if (!capture_create_for_monitor(device.Get(), monitor, region)) {
        device.Reset();
        fail_start(failure_text);
        return;
    }
    start_recording(device.Detach(), nullptr); // the start of the recording owns the reference now
}

} // namespace

void start_window_recording(HWND window) {
    if (recording.stopping) return; // no start inside the stop of the last recording
    if (!window) {
        refuse(L"No window is selected!");
        return;
    }
    while (const HWND parent = GetParent(window))
        window = parent;
    DWORD affinity = 0;
    if (GetWindowDisplayAffinity(window, &affinity) && affinity != 0) {
        refuse(L"Window is excluded from capture!");
        return;
    }
    if (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) {
        refuse(L"Cannot capture toolbar window!");
        return;
    }
    ComPtr<ID3D11Device> device =
        show_hud_and_create_device(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
    if (!device) return;
    if (!capture_create_for_window(device.Get(), window, settings.OnlyClientArea != 0,
                                   settings.KeepRoundedWindowCorners == 0)) {
        device.Reset();
        fail_start(L"Cannot record selected window!");
        return;
    }
    start_recording(device.Detach(), window);
}

void start_monitor_recording(HMONITOR monitor) {
    if (recording.stopping) return;
    if (!monitor) {
        refuse(L"Unknown monitor!");
        return;
    }
    start_monitor_capture(monitor, nullptr, L"Cannot record selected monitor!");
}

void start_region_recording(HMONITOR monitor, const RECT& region) {
    if (recording.stopping) return;
    if (!monitor || !(region.left < region.right && region.top < region.bottom)) {
        refuse(L"The selected region is empty. Choose the region again.");
        return;
    }
    start_monitor_capture(monitor, &region, L"Cannot record monitor!");
}
