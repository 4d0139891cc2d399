#pragma once
// The recordings an earlier run left unfinished and the manifests it left pending, dealt with on a
// worker thread that starts once the main window and its tray icon exist: start-up never waits for
// files, the hand-over from a second start is answered meanwhile, and a command-line recording starts
// at once (its own file is open and being written, which recovery leaves alone). The steps show in
// the tray tooltip. The calls below are for the user-interface thread.
#include <windows.h>

// The worker's two steps; tests replace them (for example with steps held on an event) to see what
// the program does while they run. Both run on the worker, in this order.
struct StartupRecoverySteps {
    void (*recover)(const wchar_t* folder);          // recover_unfinished_recordings
    void (*finish_manifests)(const wchar_t* folder); // finish_pending_manifests
};
extern StartupRecoverySteps startup_recovery_steps;

// The steps as WM_REC_RECOVERY's wParam: posted to the window as each step begins and when the
// worker is about to end.
enum StartupRecoveryStep : WPARAM {
    startup_recovery_recovering = 1,
    startup_recovery_manifests = 2,
    startup_recovery_done = 3,
};

// Starts the worker on `folder` (copied). Without a thread (the failed call traced) the steps run here,
// on the calling thread, as before anything records. False when the worker runs already.
bool startup_recovery_start(HWND window, const wchar_t* folder);

// True from the start until the worker has ended and been joined.
bool startup_recovery_running();

// WM_REC_RECOVERY: the step goes to the tooltip (unless a recording shows its own); the last
// one joins the worker and gives the tooltip back to the program's state.
void startup_recovery_progress(WPARAM step);

// Waits until the worker has ended and joins it, so that a run that ends first leaves no recovery half
// done. Messages sent to this thread's windows meanwhile are answered. The wait has no limit of its own;
// after the end of the Windows session it keeps to the session's deadline and then leaves the worker
// to be ended with the process (what it had not done, the next start does). True when it ended.
bool startup_recovery_wait();
