#pragma once
#include <windows.h>

// The audio thread: started at program start, woken by audio_wake_event (timer 1 while a recording
// with audio runs, and once at shutdown), ends when audio_thread_quit is set or its wait fails.
DWORD WINAPI audio_thread_main(void*) noexcept;
