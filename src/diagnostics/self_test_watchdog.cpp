/*
 * Runs a thread that waits on a manual-reset event for up to limit_ms. If stop sets the event in
 * time, the thread returns. Otherwise the thread prints the current group, has the recording
 * discarded and terminates the process. start fills the struct before the thread reads it, and
 * stop signals, joins and closes the handles. The struct is passed by address, so it must stay in
 * place until stop returns.
 */
#include "diagnostics/self_test_watchdog.h"

#include <string>

#include "core/trace.h"
#include "diagnostics/self_test.h"
#include "diagnostics/self_test_encode.h"

namespace {

DWORD WINAPI watch(void* argument) noexcept {
    const SelfTestWatchdog& watchdog = *static_cast<const SelfTestWatchdog*>(argument);
    // Both a signalled event and a failed wait end the thread quietly. Only a timeout stops the
    // run.
    if (WaitForSingleObject(watchdog.done, watchdog.limit_ms) != WAIT_TIMEOUT) return 0;
    // Whole seconds, truncated: a limit of 90,500 ms prints as 90 s.
    const std::wstring line = std::wstring(L"self-test: stopped after ") +
                              std::to_wstring(watchdog.limit_ms / 1000) + L" s in " +
                              self_test_current_group() + L"\r\n";
    console_line(ConsoleStream::error, line.c_str());
    self_test_discard_recording();
    TerminateProcess(GetCurrentProcess(), self_test_watchdog_exit_code);
    return 0; // not reached: TerminateProcess on the own process does not return
}

} // namespace

bool self_test_watchdog_start(SelfTestWatchdog& watchdog, DWORD limit_ms) {
    watchdog.limit_ms = limit_ms;
    // Manual reset, so the event stays set once stop signals it, even if the thread waits on it
    // later.
    watchdog.done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!watchdog.done) {
        trace_call_failed(L"self_test.watchdog_failed", L"CreateEventW", GetLastError());
        return false;
    }
    // The thread reads limit_ms and done through this pointer, so both are set before the thread
    // is created.
    watchdog.thread = CreateThread(nullptr, 0, watch, &watchdog, 0, nullptr);
    if (!watchdog.thread) {
        trace_call_failed(L"self_test.watchdog_failed", L"CreateThread", GetLastError());
        return false;
    }
    return true;
}

void self_test_watchdog_stop(SelfTestWatchdog& watchdog) {
    if (watchdog.thread) {
        SetEvent(watchdog.done);
        WaitForSingleObject(watchdog.thread, INFINITE); // it returns at once now
        CloseHandle(watchdog.thread);
        watchdog.thread = nullptr;
    }
    if (watchdog.done) CloseHandle(watchdog.done);
    watchdog.done = nullptr;
}
