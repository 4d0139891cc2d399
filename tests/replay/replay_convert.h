#pragma once
// The plain conversion of the GPU stages (no luma correction, no scaling), as the CPU reference
// (src/encode/convert_reference.h) computes it and with the same result to the bit, but fast enough for a
// replay in real time: no per-frame allocation once `out` has its size, tables instead of divisions.
// Portable: no Windows header.
#include <cstdint>
#include <vector>

// `bgra`: width x height B8G8R8A8 pixels, rows packed. `out`: the luma plane, then the interleaved
// Cb,Cr plane at half size; one byte per value (NV12) or two (P010, little-endian, full 16-bit code).
void replay_convert_plain(const uint8_t* bgra, uint32_t width, uint32_t height, bool p010, bool bt601,
                          std::vector<uint8_t>& out);

// The improved conversion (luma chosen so that the picture a decoder rebuilds from the stored chroma
// keeps the source's brightness), as the reference computes it and with the same result to the bit.
void replay_convert_improved(const uint8_t* bgra, uint32_t width, uint32_t height, bool p010, bool bt601,
                             std::vector<uint8_t>& out);
