#include "shell/startup_recovery.h"

#include <string>

#include "core/app.h"
#include "core/notices.h"
#include "core/recording.h"
#include "core/trace.h"
#include "output/pending_manifest_file.h"
#include "output/recovery.h"
#include "recording/session_end.h"

namespace {

void run_recovery(const wchar_t* folder) {
    recover_unfinished_recordings(folder);
}

void run_pending_manifests(const wchar_t* folder) {
    (void)finish_pending_manifests(folder);
}

struct Worker {
    UniqueThread thread;
    HWND window = nullptr;
    std::wstring folder; // the worker's own copy; read only by it while it runs
};
Worker worker;

void post_step(WPARAM step) {
    if (worker.window) PostMessageW(worker.window, WM_REC_RECOVERY, step, 0);
}

// Recovery first: it may rename a recording that a pending marker names.
void run_steps() {
    post_step(startup_recovery_recovering);
    trace_event(L"startup.recovery_begun");
    startup_recovery_steps.recover(worker.folder.c_str());
    post_step(startup_recovery_manifests);
    startup_recovery_steps.finish_manifests(worker.folder.c_str());
    trace_event(L"startup.recovery_ended");
    post_step(startup_recovery_done);
}

DWORD WINAPI worker_main(void*) {
    run_steps();
    return 0;
}

// The tooltip's text for a step; null when the program's own status is due.
const wchar_t* step_text(WPARAM step) {
    switch (step) {
    case startup_recovery_recovering: return L"Vorlith - Recovering unfinished recordings of the last run";
    case startup_recovery_manifests: return L"Vorlith - Writing the manifests the last run left pending";
    default: return nullptr;
    }
}

void join_worker() {
    worker.thread.reset();
    worker.window = nullptr;
    worker.folder.clear();
}

} // namespace

StartupRecoverySteps startup_recovery_steps{run_recovery, run_pending_manifests};

bool startup_recovery_start(HWND window, const wchar_t* folder) {
    if (worker.thread) return false;
    worker.window = window;
    worker.folder = folder ? folder : L"";
    worker.thread.reset(CreateThread(nullptr, 0, worker_main, nullptr, 0, nullptr));
    if (worker.thread) return true;
    trace_call_failed(L"startup.recovery_thread_failed", L"CreateThread", GetLastError());
    worker.window = nullptr; // nothing to tell: the steps are over when this returns
    run_steps();
    worker.folder.clear();
    return true;
}

bool startup_recovery_running() {
    return static_cast<bool>(worker.thread);
}

void startup_recovery_progress(WPARAM step) {
    if (step == startup_recovery_done) {
        // The worker posts this as its last act: the join is at most a moment.
        if (worker.thread) WaitForSingleObject(worker.thread.get(), INFINITE);
        join_worker();
    }
    if (cli_mode || recording.active || recording.stopping) return; // no icon, or the recording's status
    if (const wchar_t* text = step_text(step))
        tray_set_tooltip(text);
    else
        tray_refresh_tooltip();
}

bool startup_recovery_wait() {
    if (!worker.thread) return true;
    const HANDLE thread = worker.thread.get();
    for (;;) {
        // After WM_ENDSESSION only what is left of the session's deadline (a sent WM_ENDSESSION is
        // answered inside this loop, so the limit is taken again each round).
        const DWORD limit = session_ended() ? session_wait_limit(INFINITE) : INFINITE;
        const DWORD waited = MsgWaitForMultipleObjects(1, &thread, FALSE, limit, QS_SENDMESSAGE);
        if (waited == WAIT_OBJECT_0) break;
        if (waited == WAIT_OBJECT_0 + 1) {
            MSG msg;
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE); // answers sent messages
            continue;
        }
        if (waited == WAIT_FAILED)
            trace_call_failed(L"startup.recovery_wait_failed", L"MsgWaitForMultipleObjects", GetLastError());
        trace_event(L"startup.recovery_left_running");
        return false;
    }
    join_worker();
    return true;
}
