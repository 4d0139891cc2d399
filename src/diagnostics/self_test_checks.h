#pragma once
// The self-test's GPU and encoder groups append their lines through this (the status of a failed call's
// code is status_for_hresult, self_test_rules.h).
#include <windows.h>
#include <d3d11.h>
#include <wrl/client.h>

#include <cstdint>

#include "diagnostics/self_test.h"

// Appends one line; the detail is formatted like swprintf (cut at 1023 characters).
void self_test_add(SelfTest& run, CheckStatus status, const wchar_t* check, bool needed,
                   const wchar_t* format, ...);

// A captured frame as the encoder receives it: a B8G8R8A8 texture of width x height that shaders read,
// filled with `bgra` (rows of width x 4 bytes) when given. Null, with CreateTexture2D's code in `hr`,
// when it cannot be made.
Microsoft::WRL::ComPtr<ID3D11Texture2D> self_test_frame_texture(ID3D11Device* device, uint32_t width,
                                                                uint32_t height, const uint8_t* bgra,
                                                                HRESULT& hr);
