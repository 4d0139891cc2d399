#include "shell/background_threads.h"

#include "core/app.h"
#include "core/trace.h"
#include "audio/audio_thread.h"
#include "capture/video_tick_thread.h"

namespace {

void close_thread_state() {
    audio_thread.reset();
    video_tick_thread.reset();
    audio_wake_event.reset();
    video_wake_event.reset();
    DeleteCriticalSection(&audio_lock);
    DeleteCriticalSection(&video_lock);
}

// Creates one wake event; traces the failed call.
bool create_wake_event(UniqueHandle& event) {
    event.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!event) trace_call_failed(L"startup.thread_failed", L"CreateEventW", GetLastError());
    return static_cast<bool>(event);
}

bool start_thread(UniqueThread& thread, LPTHREAD_START_ROUTINE main) {
    thread.reset(CreateThread(nullptr, 0, main, nullptr, 0, nullptr));
    if (!thread) trace_call_failed(L"startup.thread_failed", L"CreateThread", GetLastError());
    return static_cast<bool>(thread);
}

} // namespace

bool start_background_threads() {
    // Each thread starts only after its event exists, so a started thread can always be woken.
    const bool ok = create_wake_event(audio_wake_event) && start_thread(audio_thread, audio_thread_main) &&
                    create_wake_event(video_wake_event) &&
                    start_thread(video_tick_thread, video_tick_thread_main);
    if (ok) return true;
    // A thread that did start is woken to see its quit flag and joined before its event goes.
    stop_background_threads();
    return false;
}

void stop_background_threads() {
    audio_thread_quit = true;
    video_thread_quit = true;
    if (audio_wake_event) SetEvent(audio_wake_event.get());
    if (video_wake_event) SetEvent(video_wake_event.get());
    if (audio_thread) WaitForSingleObject(audio_thread.get(), INFINITE);
    if (video_tick_thread) WaitForSingleObject(video_tick_thread.get(), INFINITE);
    close_thread_state();
}
