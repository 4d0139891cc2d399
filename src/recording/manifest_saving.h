#pragma once
// Writing the manifest of a finished recording without freezing the program: the SHA-256 of a
// recording of several GB takes many seconds, so the hashing and writing run on a worker while this
// (the user-interface) thread keeps handling messages, with the tray tooltip showing
// "Saving recording... NN %".
#include "output/manifest_file.h"

// Main thread only. Runs write_manifest(info) on a worker and pumps messages until it ended; returns
// its result. `info` belongs to the worker meanwhile: nothing else touches it. A nested call (a
// message handled meanwhile that wants to save too) is refused with false.
bool write_manifest_while_pumping(ManifestInfo& info);
// True while a manifest is being written; a stop request or Exit then waits for it.
bool manifest_saving();
// WM_CLOSE (Exit) during the save: remembered and carried out when the save has finished.
void close_after_saving();
// "Saving recording... NN %" with the percentage of `done` in `total` (0 % for an empty file).
void saving_tooltip(uint64_t done, uint64_t total, wchar_t* out, size_t capacity);
