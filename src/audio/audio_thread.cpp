#include "audio/audio_thread.h"

#include "app/app.h"

DWORD WINAPI audio_thread_main(void*) noexcept {
    for (;;) {
        // Unbounded: the shutdown sets audio_thread_quit and then signals the event, so this always wakes.
        if (WaitForSingleObject(audio_wake_event.get(), INFINITE) != WAIT_OBJECT_0) break;
        if (audio_thread_quit.load()) break;
        if (audio_tick_pending.exchange(0) == 0) continue; // woken without a tick: back to waiting
        // The mixing and hand-over to the encoder run here once audio capture exists.
    }
    return 0;
}
