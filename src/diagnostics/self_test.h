#pragma once
// "--self-test": each stage of the recording road run against this machine's own platform, one line
// per check. The run creates nothing the user sees and records no screen; its test files go to a
// temporary folder and are removed afterwards unless the user asked to keep them.
//
// The checks are grouped by subsystem, each group in its own file; a group appends its lines to the
// run in the order it checks. All groups run on the thread that runs the self-test (the main thread of
// a "--self-test" process), one after the other.
#include <d3d11.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "diagnostics/self_test_rules.h" // CheckStatus, SelfTestLine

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

// The whole run, group after group: Windows and Media Foundation, the Direct3D 11 device and the formats
// the stages use, the GPU stages, Windows.Graphics.Capture, the encoders and a test recording, then
// audio. After each group `group_done` (may be null) is given the run, so the caller can print the new
// lines at once. Needs COM initialised on this thread (apartment-threaded, as the user-interface thread
// has it) and the settings loaded; every wait is bounded.
void self_test_run(SelfTest& run, void (*group_done)(const SelfTest& run));

// The name of the group running now ("capture", "audio", ...), for the run's watchdog; empty before the
// first and after the last. Written by the self-test's thread, read by any.
const wchar_t* self_test_current_group();

// The check groups self_test_run calls, each appending its lines.
void self_test_system(SelfTest& run); // Windows build and edition, Media Foundation
Microsoft::WRL::ComPtr<ID3D11Device>
self_test_device(SelfTest& run); // the device and the formats; null when none
// Without a device the capture's checks are missing, with `device_failure` (the device line's detail).
void self_test_capture(SelfTest& run, ID3D11Device* device, const std::wstring& device_failure);
void self_test_audio(SelfTest& run);

// The name of the self-test's own output in the keep folder.
inline constexpr wchar_t self_test_output_name[] = L"self-test.txt";
