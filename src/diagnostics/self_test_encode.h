#pragma once
// The encoder group's own seam: the list of video encoders with their names. (The recording itself
// goes through the encoder's seams, encoder_platform and gpu_stage_override.)
#include <windows.h>
#include <d3d11.h>

#include <string>
#include <vector>

struct SelfTestEncoderSearch {
    // The friendly names of the video encoders from NV12 to `output_subtype`: hardware ones (on the
    // adapter of `device`) or software ones, as encoder_create searches them. The HRESULT of the
    // search; an encoder without a name is listed as "(no name)".
    HRESULT(*list_video_encoders)
    (ID3D11Device* device, bool hardware, const GUID& output_subtype, std::vector<std::wstring>& names);
};
// Starts as the product's search (MFTEnum2); tests replace it on the thread that runs the self-test.
extern SelfTestEncoderSearch self_test_encoder_search;
extern const SelfTestEncoderSearch self_test_encoder_search_product;

// The recording's frame size and rate, and its length in frames (two seconds).
inline constexpr uint32_t self_test_video_width = 640, self_test_video_height = 360;
inline constexpr uint32_t self_test_video_fps = 30;
inline constexpr uint32_t self_test_video_frames = 2 * self_test_video_fps;

// The watchdog's thread, before it ends the process: the self-test's temporary recording is deleted by
// its name, or, while our sink still has it open, left to the delete disposition the self-test set on
// it, which removes it when the process's handles close. Never blocks on the self-test's thread.
void self_test_discard_recording();
