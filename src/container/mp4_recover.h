#pragma once
// Start-up recovery of a recording our writer left unfinished: the file is examined box by box (it
// comes from the disk after a crash, so nothing in it is trusted), cut back to its last whole
// fragment, and finished in place into a standard MP4 exactly as a stop would have done. A file cut
// while it was being finished is finished by redoing the steps. Portable: no Windows header.
#include <cstdint>

#include "container/container_types.h"

enum class Mp4RecordingState : uint8_t {
    unusable,   // not our layout, or no whole fragment: nothing to finish
    fragmented, // an initial "moov" with "mvex" and at least one whole fragment
    finishing,  // the complete "moov" is appended; fragment headers or the initial "moov" remain
    standard,   // already a standard MP4 (finished, perhaps not yet renamed)
};

struct Mp4Examination {
    Mp4RecordingState state;
    uint64_t keep_bytes;    // fragmented: the end of the last whole fragment
    uint64_t fragments;     // whole fragments found
    uint64_t video_samples; // in those fragments (or in the complete "moov")
};

// Reads the file of `size` bytes; a failed read gives `unusable`.
Mp4Examination mp4_examine_recording(const ContainerFile& file, uint64_t size);

struct Mp4RecoverResult {
    bool ok;
    Mp4RecordingState found;
    uint64_t size;       // the file's size afterwards
    uint64_t fragments;  // whole fragments kept
    uint64_t samples[8]; // per track
    uint32_t tracks;
};

// Examines, cuts back and finishes the file (nothing is done to an `unusable` file; a `standard` one
// is left as it is). False when it is unusable or a write failed.
Mp4RecoverResult mp4_recover_recording(const ContainerFile& file, uint64_t size);

// The in-memory form (tests and the fuzz target): file bytes that the functions above read, write,
// flush and cut.
struct MemoryContainerFile {
    Bytes bytes;
    uint64_t flushes = 0;
    ContainerFile file();
};
