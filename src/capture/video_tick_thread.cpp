#include "capture/video_tick_thread.h"

#include "app/app.h"

DWORD WINAPI video_tick_thread_main(void*) noexcept {
    for (;;) {
        // Unbounded: the shutdown sets video_thread_quit and then signals the event, so this always wakes.
        if (WaitForSingleObject(video_wake_event.get(), INFINITE) != WAIT_OBJECT_0) break;
        if (video_thread_quit.load()) break;
        if (video_tick_pending.exchange(0) == 0) continue; // woken without a tick: back to waiting
        // Filler ticks, the heartbeat, the audio clamp and the stall watchdog run here once the
        // capture and encoder paths exist.
    }
    return 0;
}
