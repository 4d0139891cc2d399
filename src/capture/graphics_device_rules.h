#pragma once
// What a recording with the GPU encoder says when the graphics driver makes no device with video
// support. Portable: no Windows header.
#include <cstdint>
#include <string>

// The refusal: the adapter (its name and PCI ids, which name the driver), the failed call with its
// code, and the two ways on (a driver update, or the software encoder with GPU Encoder off).
std::wstring video_support_refusal_text(const wchar_t* adapter, uint32_t vendor, uint32_t device, int32_t hr);
