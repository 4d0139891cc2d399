#pragma once
// The finishing step our writer runs at the stop and recovery runs at the next start: the complete
// "moov" appended after the last fragment and flushed, then every fragment header (last to first) and
// the initial "moov" retyped "free" and flushed, then the finished brands. Every state in between is
// either still a fragmented file or one that recovery finishes by redoing the steps. Portable.
#include <cstdint>
#include <vector>

#include "container/container_types.h"
#include "container/movie_index.h"

// `end` is where the complete "moov" goes (the end of the last fragment); `moofs` are the offsets of
// the fragment headers, `initial_moov` the offset of the fragmented file's "moov". False when a write
// or flush failed. `file_end` receives the file's size afterwards.
bool finish_in_place(const ContainerFile& file, uint64_t end, const std::vector<TrackIndex>& tracks,
                     const std::vector<uint64_t>& moofs, uint64_t initial_moov, uint64_t* file_end);

// The steps after the complete "moov" is on the disk: retypes the fragment headers and the initial
// "moov", flushing after each group, then writes the finished "ftyp" when the file starts with a
// recording's one.
bool retype_fragment_boxes(const ContainerFile& file, const std::vector<uint64_t>& moofs,
                           const std::vector<uint64_t>& initial_moovs);
bool finish_brands(const ContainerFile& file);
