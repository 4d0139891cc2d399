#pragma once
// Memory for a capture ring: one page-file-backed section of `size` bytes mapped twice in a row, so the
// bytes size ... 2 × size − 1 alias 0 ... size − 1 and every packet is one contiguous block.
#include <windows.h>

#include <cstdint>

enum class RingMappingWay {
    placeholders, // VirtualAlloc2 placeholders replaced by MapViewOfFile3 views (Windows 10 1803 and newer)
    classic,      // a reserved range released and both views mapped at fixed addresses, retried
};

// Maps the ring; null on failure (traced with the failing call). `size` is a multiple of the allocation
// granularity (64 KiB). With `allow_placeholders` the placeholder way is tried first; where it is
// missing or fails, the classic way is used. `way` (may be null) receives the way that worked.
uint8_t* map_mirrored_ring(uint32_t size, bool allow_placeholders, RingMappingWay* way);

// Unmaps both views of a ring made by map_mirrored_ring; nothing for null.
void unmap_mirrored_ring(uint8_t* ring, uint32_t size);
