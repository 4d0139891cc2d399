#pragma once
// The end of the stop sequence, once the encoder has finished or been abandoned: the final rename
// (which never replaces a file), the outcome told to the user with the command-line exit code, the
// folder opened, and for a saved file its manifest, hashed on a worker while messages are handled,
// and the "Recording Saved" window (outside command-line mode, unless the recording ended early).
// A saved file's outcome is told only once its manifest is saved, so a session that ends while a
// notice waits loses nothing. After WM_ENDSESSION nothing is shown and the manifest is left to its
// pending marker (no time for the hash). User-interface thread only.
#include "output/manifest.h"

struct StopConclusion {
    bool stalled;      // the encoder was abandoned (stop_timed_out)
    bool has_video;    // the encoder wrote at least one video frame (false when stalled)
    bool write_failed; // encoder_write_failed read after the encoder stopped
    bool finalized;    // the worker ended in time and reported a complete file
    bool device_lost;  // the encoder's graphics device was removed or reset
};

// The end of the stop that follows the conclusion (the idle icon, the stop state cleared).
using StopConcluded = void (*)();

// Acts on recording.temp_path / final_path (nothing to rename when temp_path is empty). `facts`
// describe the recording for its manifest (their final_path is recording.final_path). Returns
// whether the file was saved under its final name. `done` runs once before this returns, after the
// saved window; while the manifest is saved, a modal loop that notices the end of the save first runs
// it there, so the program is idle again even while that dialog stays open.
bool conclude_recording_file(const StopConclusion& conclusion, ManifestFacts facts,
                             StopConcluded done = nullptr);
