#pragma once
#include <windows.h>

#include <cstdint>

// The video tick thread: started at program start, woken by video_wake_event (timer 2 every 100 ms
// while recording, and once at shutdown), ends when video_thread_quit is set or its wait fails.
// Each timer tick: the once-a-second heartbeat, the audio clamp and, over a static screen, a filler
// stream tick (with a constant frame rate: the held picture in every slot that has passed); then the
// stall watchdog.
DWORD WINAPI video_tick_thread_main(void*) noexcept;

// One timer tick's work (what the thread does after taking video_tick_pending); exposed for tests.
void video_tick();

// The counter the watchdog reads; tests replace it to show an eight-second stall without waiting.
using CounterFn = int64_t (*)();
extern CounterFn watchdog_counter;
