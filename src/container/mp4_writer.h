#pragma once
// Our MP4 writer. While recording the file is fragmented and crash-safe: "ftyp", an initial "moov"
// with "mvex", then fragments of about one second ("moof" + "mdat"), each written with its header
// typed "free", flushed to the disk, and only then typed "moof", so a file cut at any byte plays up
// to its last whole fragment. mp4_writer_finish turns it in place into a standard MP4: a complete
// "moov" is appended, then the fragment headers and the initial "moov" become "free" boxes, in an
// order that keeps the file playable at every moment. No media data moves.
//
// One thread at a time (the caller's lock). Portable: includes no Windows header.
#include <cstdint>
#include <memory>

#include "container/container_types.h"

struct Mp4Writer;

// What has been written; the developer tool prints it and the traces name it.
struct Mp4WriterStats {
    uint32_t tracks;
    uint64_t samples[8];          // per track, in fragments that count
    uint64_t fragments;           // fragments made safe
    uint64_t bytes;               // the file's size
    uint64_t clamped_composition; // samples shown later than their decoder needs (reordering deeper
                                  // than the first fragment showed)
};

// The file starts empty at offset 0. Null when out of memory.
std::unique_ptr<Mp4Writer, void (*)(Mp4Writer*)> mp4_writer_create(const ContainerFile& file);

// Before the first sample; at most 8 tracks. The first video track leads the fragment cadence.
// Returns the track's index, or -1.
int mp4_writer_add_track(Mp4Writer& writer, const ContainerTrackInfo& info);
// A video track's configuration record (and picture size when not 0), until its first sample is written.
void mp4_writer_set_config(Mp4Writer& writer, int track, const Bytes& config, uint32_t width,
                           uint32_t height);
bool mp4_writer_has_config(const Mp4Writer& writer, int track);

// Takes a copy of the sample. Samples of one track come in decoding order; their presentation times
// may differ from it (B-frames). False when writing failed (the writer then refuses everything).
bool mp4_writer_write_sample(Mp4Writer& writer, int track, const ContainerSample& sample);
// No sample at `time` (100 ns): the track's previous sample lasts at least until then.
void mp4_writer_tick(Mp4Writer& writer, int track, int64_t time);
// Writes what the writer holds as a fragment now (the stream's end of segment).
bool mp4_writer_flush_fragment(Mp4Writer& writer);

// The end without a stop (the owner gave up on the recording): every sample held, also those held back
// for their decoding times, goes into one last fragment; the file stays fragmented and crash-safe, for
// start-up recovery to finish. The writer takes nothing more afterwards.
bool mp4_writer_close_fragmented(Mp4Writer& writer);

// The stop: the last fragment, then the file finished into a standard MP4. False when the last
// fragment or the complete index could not be written; the file is then still a crash-safe
// fragmented MP4 up to its last whole fragment.
bool mp4_writer_finish(Mp4Writer& writer);

// Leaves a "free" box of `bytes` (at least 16) between fragments without writing its body, so a test
// reaches offsets past 4 GiB in a sparse file.
bool mp4_writer_skip(Mp4Writer& writer, uint64_t bytes);

bool mp4_writer_failed(const Mp4Writer& writer);
Mp4WriterStats mp4_writer_stats(const Mp4Writer& writer);
