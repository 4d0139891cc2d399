#pragma once
// The top-level box walk over the head of an MP4 file, which tells a crash-safe (fragmented)
// recording from one that cannot be played. The bytes come from files found on disk, so the walk
// trusts nothing in them. Portable: includes no Windows header.
#include <cstddef>
#include <cstdint>

inline constexpr size_t mp4_probe_bytes = 65536; // how much of the file's head is read
inline constexpr uint64_t mp4_min_file_bytes = 1024;

// True when the boxes at the top level of `data` (the head of a file, at most mp4_probe_bytes) reach
// a "moof" box after an "ftyp" box: a fragmented MP4 of which at least one fragment reached the disk.
// Fewer than 16 bytes, a box smaller than its own header, a 64-bit size beyond the data, or the end of
// the data before any "moof": false.
bool mp4_head_is_crash_safe(const uint8_t* data, size_t length);
