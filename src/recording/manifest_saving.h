#pragma once
// Writing the manifest of a finished recording without freezing the program: the SHA-256 of a
// recording of several GB takes many seconds, so the hashing and writing run on a worker while this
// (the user-interface) thread keeps handling messages, with the tray tooltip showing
// "Saving recording... NN %". A marker beside the recording lets the next start finish a save that a
// shutdown or sign-out ended (output/pending_manifest_file.h).
#include <windows.h>

#include "output/manifest_file.h"

// What follows the save, run once when it has ended: `written` is the result; `exit_pending` tells
// that Exit was chosen meanwhile (the program closes right after this call).
using ManifestSavedAction = void (*)(bool written, bool exit_pending);

// Main thread only. Runs the marked write_manifest(info) on a worker and pumps messages until it
// ended; returns its result. `info` belongs to the worker meanwhile: nothing else touches it. The end
// of the save (the save state cleared, `after`, then a deferred Exit) is carried out by whichever
// message loop notices it first: this one, or a modal loop (a dialog opened from the tray meanwhile)
// that handles the worker's WM_REC_MANIFEST_SAVED. A nested call (a message handled meanwhile that
// wants to save too) is refused with false.
bool write_manifest_while_pumping(ManifestInfo& info, ManifestSavedAction after = nullptr);
// True while a manifest is being written; a stop request or Exit then waits for it.
bool manifest_saving();
// WM_CLOSE (Exit) during the save: remembered and carried out when the save has finished.
void close_after_saving();
// WM_REC_MANIFEST_SAVED: the worker has ended; ends the save when that has not happened yet.
void manifest_save_ended();
// The session ends (WM_ENDSESSION) or the program closes: waits at most `limit_ms` for a running
// save's worker and, when it has ended (the manifest is on disk), ends the save. False when the worker
// still runs: its pending marker stays on disk until it ends, or for the next start when Windows ends
// the process first.
bool finish_manifest_save(uint32_t limit_ms = INFINITE);
// "Saving recording... NN %" with the percentage of `done` in `total` (0 % for an empty file).
void saving_tooltip(uint64_t done, uint64_t total, wchar_t* out, size_t capacity);
