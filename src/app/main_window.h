#pragma once
// The hidden main window: the program's message hub (tray callback, shortcuts, timers, stop requests,
// suspend queries) and the surface of the region and countdown overlays.
#include <windows.h>

// Main-window timer ids.
inline constexpr UINT_PTR main_timer_audio = 1;     // 50 ms: wakes the audio thread
inline constexpr UINT_PTR main_timer_video = 2;     // 100 ms: wakes the video tick thread, length limit
inline constexpr UINT_PTR main_timer_countdown = 3; // 1000 ms: the start countdown
inline constexpr UINT_PTR main_timer_disk = 4;      // 2000 ms: disk guard
inline constexpr UINT_PTR main_timer_status = 7;    // 1000 ms: tray tooltip

inline constexpr UINT wm_rec_unused = WM_USER + 3; // reserved; ignored

LRESULT CALLBACK main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
