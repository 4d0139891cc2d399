#pragma once
// The top-level box walk over an MP4 file, which tells a crash-safe (fragmented) recording that can
// be played from one that cannot, and finds where a file cut short by a crash must be cut back. The
// bytes come from files found on disk, so the walk trusts nothing in them. Portable: includes no
// Windows header; the file is read through `Mp4Reader`.
#include <cstddef>
#include <cstdint>

inline constexpr uint64_t mp4_min_file_bytes = 1024;
// A walk gives up (not crash-safe) after this many top-level boxes: far more than the fragments of a
// day-long recording, far fewer than a file of junk 8-byte boxes could make it read.
inline constexpr uint32_t mp4_box_limit = 4000000;

// Reads exactly `length` bytes at `offset` into `out`; false when they cannot all be read.
using Mp4Reader = bool (*)(void* context, uint64_t offset, uint8_t* out, size_t length);

struct Mp4Verdict {
    // An "ftyp" box, an initialisation segment (a "moov" box holding an "mvex" box) and after it at
    // least one whole "moof" box directly followed by an "mdat" box with data: playable.
    bool crash_safe;
    // How many bytes to keep: the whole file, or, when the file was cut inside a box other than
    // "mdat" or ends in bytes that are no box, the end of its last whole box. A player opens a file cut
    // inside "mdat" up to the cut, but none opens one cut inside "moof", and those bytes hold no sample.
    uint64_t keep_bytes;
};

// Walks the top-level boxes of a file of `file_size` bytes. A box smaller than its own header, a
// type that is not four printable characters, or a box reaching past the end of the file (except
// "mdat") ends the walk there. A read failure or more than mp4_box_limit boxes: not crash-safe.
Mp4Verdict mp4_examine(uint64_t file_size, Mp4Reader read, void* context);

// mp4_examine over bytes in memory (the tests and the fuzz target).
Mp4Verdict mp4_examine_bytes(const uint8_t* data, size_t length);

// The video samples a file holds, counted from its boxes: the "stsz" (or "stz2") sample count of each
// video track (a "trak" in "moov" whose "hdlr" names "vide"), plus the "trun" sample counts of every
// "traf" of every "moof" whose "tfhd" names a video track. A fragmented file has its samples in the
// fragments, a plain one in "moov". The walk stops at a cut or at junk and counts what came before.
struct Mp4SampleCount {
    bool read_ok;     // false: a read failed or the box limit was reached
    bool video_track; // a video track was found in "moov"
    uint64_t samples;
};
Mp4SampleCount mp4_count_video_samples(uint64_t file_size, Mp4Reader read, void* context);
Mp4SampleCount mp4_count_video_samples_bytes(const uint8_t* data, size_t length);
