#pragma once
// "--self-test": each stage of the recording road run against this machine's own platform, one line
// per check. The run creates nothing the user sees and records no screen; its test files go to a
// temporary folder and are removed afterwards unless the user asked to keep them.
//
// The checks are grouped by subsystem, each group in its own file; a group appends its lines to the
// run in the order it checks. All groups run on the thread that runs the self-test (the main thread of
// a "--self-test" process), one after the other.
#include <d3d11.h>

#include <string>
#include <vector>

// `ok`: it works. `missing`: this machine's platform lacks it. `failed`: it is there but did not work.
enum class CheckStatus { ok, missing, failed };

struct SelfTestLine {
    CheckStatus status;
    std::wstring check;  // a short name without spaces, for example "gpu.convert.nv12"
    std::wstring detail; // what was found; for every line that is not ok, the call and its HRESULT or error code
    // True when a recording with the current settings needs this check to be ok (a missing microphone
    // matters only when the settings record one).
    bool needed;
};

struct SelfTest {
    std::vector<SelfTestLine> lines;
    std::wstring keep_folder; // "--keep FOLDER" as a full path; empty: keep nothing
};

// The GPU stages on `device` (null: the device check failed, so these checks are missing): each compute
// shader compiled as a recording compiles it, then run on a small built-in picture through the real
// scaling and conversion (plain and improved, NV12 and P010), read back and compared with the CPU
// reference.
void self_test_gpu(SelfTest& run, ID3D11Device* device);

// The encoders found for each codec, then a 2-second recording of a built-in moving picture through the
// real encoder set-up, queues, worker and sink writer into a temporary file, read back with the box walk
// and hashed; kept with its manifest in run.keep_folder when that is set.
void self_test_encode(SelfTest& run, ID3D11Device* device);
