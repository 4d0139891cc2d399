#pragma once
// CoTaskMemAlloc'd WAVEFORMATEX values shared by the capture clients.
#include <windows.h>
#include <mmreg.h>

#include <memory>

struct TaskMemFree {
    void operator()(void* memory) const noexcept { CoTaskMemFree(memory); }
};
using TaskFormat = std::unique_ptr<WAVEFORMATEX, TaskMemFree>;

// 48000 Hz stereo 32-bit float, WAVE_FORMAT_EXTENSIBLE (40 bytes); null when out of memory.
TaskFormat allocate_float_format();

// A copy of `format` with its extension (cbSize + 18 bytes); null when out of memory.
TaskFormat copy_format(const WAVEFORMATEX& format);
