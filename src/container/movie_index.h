#pragma once
// What a finished file's index is made of, kept per track while recording (or rebuilt from the
// fragments by recovery), and the "moov" boxes built from it: the initial one of a fragmented file
// (empty tables and "mvex") and the complete one of a standard MP4. Portable.
#include <cstdint>
#include <string>
#include <vector>

#include "container/container_types.h"

inline constexpr uint32_t movie_timescale = 1000;
inline constexpr uint32_t sample_flags_sync = 0x02000000;     // depends on no other sample
inline constexpr uint32_t sample_flags_non_sync = 0x01010000; // depends on others, not a sync sample

// One track's samples in decoding order: about 13 bytes each, plus one offset per chunk (a run of the
// track's samples inside one fragment's "mdat").
struct TrackIndex {
    uint32_t track_id;
    bool video;
    uint32_t timescale;
    uint32_t width, height;     // video, for the track header
    Bytes stsd;                 // the whole "stsd" box
    std::string name;           // the handler name
    uint64_t first_decode_time; // the first sample's decoding time (a later start than the movie's)

    std::vector<uint32_t> sizes, durations;
    std::vector<int32_t> composition; // empty while every offset is 0
    // 1-based numbers of the sync samples; empty while every sample is sync (all_sync).
    std::vector<uint32_t> sync_numbers;
    bool all_sync = true;
    std::vector<uint64_t> chunk_offsets;
    std::vector<uint32_t> chunk_samples;

    uint32_t sample_count() const { return static_cast<uint32_t>(sizes.size()); }
    void add_sample(uint32_t size, uint32_t duration, int32_t composition_offset, bool sync);
    void add_chunk(uint64_t offset, uint32_t samples);
    uint64_t media_duration() const; // sum of the durations, in the track's timescale
};

// The standard form's "moov" (no "mvex"): full sample tables, "co64" once an offset reaches 4 GiB, an
// edit list when the first sample is shown later than the track's start. Several audio tracks form one
// alternate group (tkhd alternate_group 1: a player plays one, an editor takes each); otherwise 0.
Bytes build_complete_moov(const std::vector<TrackIndex>& tracks);

// The fragmented form's initial "moov": the same tracks with empty tables, and "mvex" with one "trex"
// per track.
Bytes build_initial_moov(const std::vector<TrackIndex>& tracks);

// "ftyp" of 32 bytes: the recording's brands, or a finished file's (the same size, so finishing is
// one write of the same length). `codec_brand` is the fourth compatible brand ("avc1", "av01", ...).
Bytes build_ftyp(bool finished, const char* codec_brand);
