/*
 * Defines the globals declared in app.h with their starting values; the critical sections and
 * handles here are only storage until start-up initializes them.
 */
#include "core/app.h"

int32_t app_exit_code = 0;
bool cli_mode = false;
std::wstring ini_path;
HWND main_window = nullptr;
bool app_exiting = false;
bool encoder_stop_timed_out = false;
int64_t qpc_frequency = 0;
CRITICAL_SECTION audio_lock;
CRITICAL_SECTION video_lock;
UniqueHandle audio_wake_event;
UniqueHandle video_wake_event;
UniqueThread audio_thread;
UniqueThread video_tick_thread;
std::atomic<bool> audio_thread_quit{false};
std::atomic<bool> video_thread_quit{false};
std::atomic<uint32_t> audio_tick_pending{0};
std::atomic<uint32_t> video_tick_pending{0};

// Raw ticks; differences divided by qpc_frequency give seconds.
int64_t performance_counter() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}
