#include "recording/session_end.h"

#include <windows.h>

#include "core/app.h"
#include "core/recording.h"
#include "core/trace.h"
#include "recording/stop_rules.h"

namespace {

// Kept back from the deadline for what follows the waits: the rename and the pending marker.
constexpr uint32_t end_margin_ms = 300;

int64_t deadline = 0; // performance counter; 0 while the session is not ending
bool ended = false;
bool close_requested = false;

bool deadline_running() {
    return deadline != 0 && performance_counter() < deadline;
}

void start_deadline() {
    deadline = performance_counter() + qpc_frequency * session_end_limit_ms / 1000;
}

} // namespace

void session_end_queried() {
    if (!deadline_running()) start_deadline();
    if (recording.active && !recording.stopping) {
        trace_event(L"message.query_end_session_stop");
        PostMessageW(main_window, WM_REC_STOP, 0, 0);
    }
}

void session_end_confirmed(bool close_app) {
    // A deadline that passed belongs to a query whose stop has ended since: this message gets its own.
    if (!deadline_running()) start_deadline();
    ended = true;
    close_requested = close_requested || close_app;
}

void session_end_cancelled() {
    deadline = 0;
    ended = false;
    close_requested = false;
}

bool session_ended() {
    return ended;
}

bool session_close_requested() {
    return close_requested;
}

uint32_t session_wait_limit(uint32_t limit_ms) {
    if (deadline == 0) return limit_ms;
    const int64_t now = performance_counter();
    // A query's deadline covers the stop it requested; one that passed without the session ending
    // (a cancel Windows never announced) must not cut every later wait to nothing.
    if (now >= deadline) return ended ? 0 : limit_ms;
    const uint64_t left = elapsed_ms_between(now, deadline, qpc_frequency);
    const uint64_t usable = left > end_margin_ms ? left - end_margin_ms : 0;
    return usable < limit_ms ? static_cast<uint32_t>(usable) : limit_ms;
}
