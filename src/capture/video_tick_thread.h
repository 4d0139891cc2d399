#pragma once
#include <windows.h>

// The video tick thread: started at program start, woken by video_wake_event (timer 2 while
// recording, and once at shutdown), ends when video_thread_quit is set or its wait fails.
DWORD WINAPI video_tick_thread_main(void*) noexcept;
