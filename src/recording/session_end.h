#pragma once
// The end of the Windows session (sign-out, restart, shutdown, or an installer closing the program).
// Windows ends a program without a visible window about 5 s after it sent WM_ENDSESSION, and a
// shutdown reason set on the hidden window buys no time. So the stop starts as soon as the session's
// end is asked about, every wait of the stop keeps to the session's deadline, and what does not fit
// (the manifest's hash) is left to the pending marker and the next start: the recording file itself
// is crash-safe as far as it was written. User-interface thread only.
#include <cstdint>

// How long the stop and the save may take after WM_QUERYENDSESSION or WM_ENDSESSION.
inline constexpr uint32_t session_end_limit_ms = 4000;

// WM_QUERYENDSESSION: the deadline starts (unless one runs already) and a running recording's stop is
// requested (posted), so it begins right after the answer.
void session_end_queried();
// WM_ENDSESSION with TRUE: the session ends; the deadline is the running one or now + the limit.
// `close_app` (ENDSESSION_CLOSEAPP): an installer or Windows asked the program to close.
void session_end_confirmed(bool close_app);
// WM_ENDSESSION with FALSE: the session goes on; the waits get their own limits back.
void session_end_cancelled();
// True after WM_ENDSESSION with TRUE: nothing may be shown and nothing waited for beyond the deadline.
bool session_ended();
// True after WM_ENDSESSION with ENDSESSION_CLOSEAPP: the program exits once the stop is over, even
// from the region overlay.
bool session_close_requested();
// What a wait with its own limit of `limit_ms` may take now: the limit, or what is left before the
// session's deadline (less a margin for the end of the stop); once that has passed, 0 after
// WM_ENDSESSION, or the limit again after a query alone.
uint32_t session_wait_limit(uint32_t limit_ms);
