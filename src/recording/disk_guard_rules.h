#pragma once
// The disk guard's thresholds and its decision for one free-space reading. Portable: no Windows header.
#include <cstdint>

// G: MinFreeSpaceMB x 1048576 bytes; at or below it a running recording stops, and below it a start
// is refused.
inline uint64_t disk_guard_bytes(uint32_t min_free_space_mb) {
    return static_cast<uint64_t>(min_free_space_mb) * 1048576ull;
}
// W = G + max(G / 2, 512 MiB): at or below it the user is warned once.
inline uint64_t disk_warning_bytes(uint64_t guard) {
    const uint64_t half = guard / 2;
    return guard + (half > 536870912ull ? half : 536870912ull);
}
// The warning clears only above W + 64 MiB, so a reading that wobbles around W does not repeat it.
inline uint64_t disk_warning_clear_bytes(uint64_t guard) {
    return disk_warning_bytes(guard) + 67108864ull;
}

enum class DiskGuardAction { none, stop, warn, clear };

// What a successful reading of `free_bytes` means with the guard on.
inline DiskGuardAction disk_guard_decide(uint64_t free_bytes, uint64_t guard, bool low_space_warned) {
    if (free_bytes <= guard) return DiskGuardAction::stop;
    if (!low_space_warned && free_bytes <= disk_warning_bytes(guard)) return DiskGuardAction::warn;
    if (low_space_warned && free_bytes > disk_warning_clear_bytes(guard)) return DiskGuardAction::clear;
    return DiskGuardAction::none;
}
