#pragma once
// The program's process-wide state. Everything here is created during start-up on the user-interface
// thread and lives for the whole run.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "base/product_name.h"
#include "base/unique_handle.h"

// The program's own window messages (posted or sent to main_window).
inline constexpr UINT WM_REC_ACTIVATE = WM_USER + 1;        // a second instance was started
inline constexpr UINT WM_REC_STOP = WM_USER + 2;            // any thread asks to stop the recording
inline constexpr UINT WM_REC_TRAY = WM_USER + 4;            // notification-area icon callback
inline constexpr UINT WM_REC_PREFLIGHT_START = WM_USER + 5; // deferred start from the pre-flight dialog
inline constexpr UINT WM_REC_PAUSE = WM_USER + 6;           // the HUD's Pause: pause or resume
inline constexpr UINT WM_REC_MANIFEST_SAVED = WM_USER + 8;  // the manifest's save worker has ended
inline constexpr UINT WM_REC_RECOVERY = WM_USER + 9;        // a step of the start-up recovery

// Main-window timer ids.
inline constexpr UINT_PTR main_timer_audio = 1;     // 50 ms: wakes the audio thread
inline constexpr UINT_PTR main_timer_video = 2;     // 100 ms: wakes the video tick thread, length limit
inline constexpr UINT_PTR main_timer_countdown = 3; // 1000 ms: the start countdown
inline constexpr UINT_PTR main_timer_disk = 4;      // 2000 ms: disk guard
inline constexpr UINT_PTR main_timer_status = 7;    // 1000 ms: tray tooltip

inline constexpr UINT wm_rec_unused = WM_USER + 3; // reserved; ignored

inline constexpr wchar_t main_window_class_name[] = L"vorlith_window_class";
inline constexpr wchar_t cli_window_class_name[] = L"vorlith_cli_window_class";
inline constexpr const wchar_t* app_caption = product_name_wide; // every message box's caption

// What is captured; the same numbers are the shortcut ids, the "--mode" values and the capture mode.
enum CaptureType : int32_t { capture_window = 1, capture_monitor = 2, capture_region = 3 };

// Written on the user-interface thread only.
extern int32_t app_exit_code; // passed to ExitProcess when the message loop ends
extern bool cli_mode;         // started with command-line options
// The settings file: the executable's path with ".ini", however long; empty when none can be named.
extern std::wstring ini_path;
extern HWND main_window;
extern bool app_exiting;            // set first thing when the main window is destroyed
extern bool encoder_stop_timed_out; // the stop sequence abandoned a stuck encoder worker

extern int64_t qpc_frequency; // QueryPerformanceFrequency, taken once before any thread starts

extern CRITICAL_SECTION audio_lock; // audio capture and mixing state
extern CRITICAL_SECTION video_lock; // video state shared by the frame path, tick thread and stop

// Auto-reset events that wake the two background threads (signalled by timers 1 and 2 and at shutdown).
extern UniqueHandle audio_wake_event;
extern UniqueHandle video_wake_event;
extern UniqueThread audio_thread;
extern UniqueThread video_tick_thread;

// Set by the user-interface thread at shutdown, read by the background threads.
extern std::atomic<bool> audio_thread_quit;
extern std::atomic<bool> video_thread_quit;
// Set by timers 1 and 2 (exchange to 1), consumed by the threads (exchange to 0), so a tick requested
// while a thread is busy is consumed exactly once.
extern std::atomic<uint32_t> audio_tick_pending;
extern std::atomic<uint32_t> video_tick_pending;

int64_t performance_counter();
