/*
 * Builds a track's sample index as samples arrive, then turns it into ISO BMFF boxes through
 * BoxBuffer. Sizes, durations, composition offsets and sync numbers sit in parallel per-sample
 * vectors, and chunk offsets and sample counts in parallel per-chunk vectors. build_complete_moov
 * takes each track's start delay and shown span, converts them to the 1000-tick movie clock, and
 * writes full sample tables, an edit list when needed and "co64" for offsets beyond 32 bits.
 * build_initial_moov writes the same track headers with empty tables plus "mvex". Both expect
 * every TrackIndex to already hold its "stsd" box, timescale, name and track id.
 */
#include "container/movie_index.h"

#include <algorithm>
#include <limits>

#include "container/box_buffer.h"

// The sync list starts on demand: if samples 1 to 3 are sync and sample 4 is not, sync_numbers
// becomes 1, 2, 3 and all_sync false. A later sync sample 5 then appends 5.
void TrackIndex::add_sample(uint32_t size, uint32_t duration, int32_t composition_offset, bool sync) {
    const uint32_t number = sample_count() + 1;
    sizes.push_back(size);
    durations.push_back(duration);
    // The offsets are kept once the first one that is not 0 comes, with zeros for the samples before.
    if (composition_offset != 0 && composition.size() + 1 < sizes.size())
        composition.resize(sizes.size() - 1, 0);
    // With offsets 0, 0, 2, the third call fills two zeros and then appends 2. Later zero offsets
    // are appended too, since the list is no longer empty.
    if (composition_offset != 0 || !composition.empty()) composition.push_back(composition_offset);
    if (!sync && all_sync) {
        all_sync = false;
        sync_numbers.reserve(number);
        for (uint32_t n = 1; n < number; ++n)
            sync_numbers.push_back(n);
    }
    if (sync && !all_sync) sync_numbers.push_back(number);
}

void TrackIndex::add_chunk(uint64_t offset, uint32_t samples) {
    // An empty chunk is skipped, so stsc never holds a run of 0 samples and both chunk vectors
    // stay the same length.
    if (samples == 0) return;
    chunk_offsets.push_back(offset);
    chunk_samples.push_back(samples);
}

uint64_t TrackIndex::media_duration() const {
    uint64_t total = 0;
    // Summed in 64 bits, since many 32-bit durations can pass 2^32 ticks.
    for (uint32_t d : durations)
        total += d;
    return total;
}

namespace {

constexpr uint32_t u32_max = std::numeric_limits<uint32_t>::max();

// Rounds to the nearest millisecond: on a 90000-tick clock, t = 135045 gives (135045000 + 45000) /
// 90000 = 1501. A zero timescale yields 0.
uint64_t to_movie_time(uint64_t t, uint32_t timescale) {
    // 128-bit free: t < 2^64 / 1000 for any file of this world (over 500 years at 1 GHz).
    return timescale ? (t * movie_timescale + timescale / 2) / timescale : 0;
}

// The identity transform: 1.0 in 16.16 fixed point on the diagonal, and 1.0 in 2.30 for the last
// element.
const uint32_t unity_matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};

void put_matrix(BoxBuffer& b) {
    for (uint32_t v : unity_matrix)
        b.u32(v);
}

// The track's presentation on its media time line: from its earliest shown sample to the end of its
// latest one (decoding times start at 0; composition offsets move samples later).
struct Presentation {
    int64_t first, end;
};
Presentation presentation(const TrackIndex& t) {
    // Without composition offsets each sample is shown at its decode time, so the span runs from 0
    // to the summed durations.
    if (t.composition.empty() || t.sizes.empty())
        return Presentation{0, static_cast<int64_t>(t.media_duration())};
    int64_t decode = 0;
    Presentation p{std::numeric_limits<int64_t>::max(), 0};
    for (size_t i = 0; i < t.sizes.size(); ++i) {
        // Durations 10, 10 with offsets 20, 0 show sample 1 from 20 to 30 and sample 2 from 10 to
        // 20, giving first 10 and end 30.
        p.first = std::min(p.first, decode + t.composition[i]);
        p.end = std::max(p.end, decode + t.composition[i] + t.durations[i]);
        decode += t.durations[i];
    }
    return p;
}

int64_t first_presentation(const TrackIndex& t) {
    return presentation(t).first;
}

// What the track shows, in the movie's timescale.
uint64_t presented_duration(const TrackIndex& t) {
    const Presentation p = presentation(t);
    // A negative span is clamped to 0 before the unsigned conversion.
    return to_movie_time(static_cast<uint64_t>(std::max<int64_t>(0, p.end - p.first)), t.timescale);
}

uint64_t track_movie_duration(const TrackIndex& t) {
    // A track that starts after the movie adds its start delay ahead of what it shows; the movie
    // takes the longest of these.
    return to_movie_time(t.first_decode_time, t.timescale) + presented_duration(t);
}

void put_mvhd(BoxBuffer& b, uint64_t duration, uint32_t next_track) {
    // Version 1 widens the times and the duration to 64 bits; it is used only when the duration
    // exceeds 2^32 - 1.
    const bool v1 = duration > u32_max;
    const size_t box = b.open_full("mvhd", v1 ? 1 : 0, 0);
    if (v1) {
        // Creation and modification times are written as 0.
        b.u64(0);
        b.u64(0);
        b.u32(movie_timescale);
        b.u64(duration);
    } else {
        b.u32(0);
        b.u32(0);
        b.u32(movie_timescale);
        b.u32(static_cast<uint32_t>(duration));
    }
    b.u32(0x00010000); // rate 1.0
    b.u16(0x0100);     // volume 1.0
    b.zeros(10);
    put_matrix(b);
    b.zeros(24);
    b.u32(next_track);
    b.close(box);
}

void put_tkhd(BoxBuffer& b, const TrackIndex& t, uint64_t duration, uint16_t alternate_group) {
    const bool v1 = duration > u32_max;
    const size_t box = b.open_full("tkhd", v1 ? 1 : 0, 0x3); // enabled, in the movie
    if (v1) {
        b.u64(0);
        b.u64(0);
        b.u32(t.track_id);
        b.u32(0);
        b.u64(duration);
    } else {
        b.u32(0);
        b.u32(0);
        b.u32(t.track_id);
        b.u32(0);
        b.u32(static_cast<uint32_t>(duration));
    }
    b.zeros(8);
    b.u16(0); // layer
    b.u16(alternate_group);
    // Volume 1.0 for audio tracks, 0 for video.
    b.u16(t.video ? 0 : 0x0100); // volume
    b.u16(0);
    put_matrix(b);
    // Width and height are 16.16 fixed point; only the integer part is set.
    b.u32(t.video ? t.width << 16 : 0);
    b.u32(t.video ? t.height << 16 : 0);
    b.close(box);
}

void put_mdhd(BoxBuffer& b, const TrackIndex& t, uint64_t duration) {
    const bool v1 = duration > u32_max;
    const size_t box = b.open_full("mdhd", v1 ? 1 : 0, 0);
    if (v1) {
        b.u64(0);
        b.u64(0);
        b.u32(t.timescale);
        b.u64(duration);
    } else {
        b.u32(0);
        b.u32(0);
        b.u32(t.timescale);
        b.u32(static_cast<uint32_t>(duration));
    }
    b.u16(0x55C4); // "und"
    b.u16(0);
    b.close(box);
}

void put_hdlr(BoxBuffer& b, const TrackIndex& t) {
    const size_t box = b.open_full("hdlr", 0, 0);
    b.u32(0);
    b.type(t.video ? "vide" : "soun");
    b.zeros(12);
    // The name is written with its terminating NUL, hence size + 1 bytes.
    b.append(reinterpret_cast<const uint8_t*>(t.name.c_str()), t.name.size() + 1);
    b.close(box);
}

// The edit list: an empty edit while the track has not started yet, then the media from its first
// shown sample (a B-frame stream's first sample is shown later than it is decoded).
void put_edts(BoxBuffer& b, const TrackIndex& t) {
    const uint64_t delay = to_movie_time(t.first_decode_time, t.timescale);
    const int64_t media_time = first_presentation(t);
    // No edit list when the track starts with the movie and its first sample is shown at media
    // time 0 or earlier.
    if (delay == 0 && media_time <= 0) return;
    const uint64_t shown = presented_duration(t);
    // Version 1 is chosen when any value overflows its 32-bit field; media_time is checked against
    // the signed limit because the field is signed.
    const bool v1 = delay > u32_max || shown > u32_max || media_time > INT32_MAX;
    const size_t edts = b.open("edts");
    const size_t elst = b.open_full("elst", v1 ? 1 : 0, 0);
    b.u32(delay > 0 ? 2 : 1);
    auto entry = [&](uint64_t duration, int64_t time) {
        if (v1) {
            b.u64(duration);
            b.u64(static_cast<uint64_t>(time));
        } else {
            b.u32(static_cast<uint32_t>(duration));
            b.u32(static_cast<uint32_t>(static_cast<int32_t>(time)));
        }
        b.u32(0x00010000); // rate 1.0
    };
    // Media time -1 marks an empty edit that shows nothing for `delay` movie ticks. A track
    // starting 500 ms in, first shown 2 ticks late, writes (500, -1) then (shown, 2).
    if (delay > 0) entry(delay, -1);
    entry(shown, media_time > 0 ? media_time : 0);
    b.close(elst);
    b.close(edts);
}

// A table of {count, value} runs of equal values ("stts", "ctts"), after its entry count.
template <typename T>
void put_runs(BoxBuffer& b, const std::vector<T>& values) {
    // The entry count is written as 0 and patched once the runs are counted: durations 3000, 3000,
    // 3000, 1500 give two entries, (3, 3000) and (1, 1500).
    const size_t count_at = b.size();
    b.u32(0);
    uint32_t entries = 0;
    for (size_t i = 0; i < values.size();) {
        size_t j = i + 1;
        while (j < values.size() && values[j] == values[i])
            ++j;
        b.u32(static_cast<uint32_t>(j - i));
        b.u32(static_cast<uint32_t>(values[i]));
        ++entries;
        i = j;
    }
    b.set_u32(count_at, entries);
}

void put_stts(BoxBuffer& b, const TrackIndex& t) {
    const size_t box = b.open_full("stts", 0, 0);
    put_runs(b, t.durations);
    b.close(box);
}

void put_ctts(BoxBuffer& b, const TrackIndex& t) {
    if (t.composition.empty()) return;
    // Version 1 takes negative offsets (recovery keeps what a file's fragments say).
    const bool negative =
        std::any_of(t.composition.begin(), t.composition.end(), [](int32_t c) { return c < 0; });
    // Version 0 is used when no offset is negative.
    const size_t box = b.open_full("ctts", negative ? 1 : 0, 0);
    put_runs(b, t.composition);
    b.close(box);
}

void put_stss(BoxBuffer& b, const TrackIndex& t) {
    // No "stss" when every sample is sync: its absence means all of them are.
    if (t.all_sync) return;
    const size_t box = b.open_full("stss", 0, 0);
    b.u32(static_cast<uint32_t>(t.sync_numbers.size()));
    for (uint32_t n : t.sync_numbers)
        b.u32(n);
    b.close(box);
}

void put_stsc(BoxBuffer& b, const TrackIndex& t) {
    const size_t box = b.open_full("stsc", 0, 0);
    const size_t count_at = b.size();
    b.u32(0);
    uint32_t entries = 0;
    for (size_t i = 0; i < t.chunk_samples.size(); ++i) {
        // Only changes are listed: chunks of 30, 30 and 12 samples give entries (1, 30) and (3,
        // 12), each with sample description 1.
        if (i > 0 && t.chunk_samples[i] == t.chunk_samples[i - 1]) continue;
        b.u32(static_cast<uint32_t>(i + 1));
        b.u32(t.chunk_samples[i]);
        b.u32(1);
        ++entries;
    }
    b.set_u32(count_at, entries);
    b.close(box);
}

void put_stsz(BoxBuffer& b, const TrackIndex& t) {
    const size_t box = b.open_full("stsz", 0, 0);
    // One shared size is written once with no table; an empty track writes size 0 and count 0.
    const bool same = !t.sizes.empty() && std::all_of(t.sizes.begin(), t.sizes.end(),
                                                      [&](uint32_t s) { return s == t.sizes[0]; });
    b.u32(same ? t.sizes[0] : 0);
    b.u32(t.sample_count());
    if (!same)
        for (uint32_t s : t.sizes)
            b.u32(s);
    b.close(box);
}

void put_chunk_offsets(BoxBuffer& b, const TrackIndex& t) {
    // One offset above 2^32 - 1 switches the whole table to 64-bit "co64".
    const bool wide =
        std::any_of(t.chunk_offsets.begin(), t.chunk_offsets.end(), [](uint64_t o) { return o > u32_max; });
    const size_t box = b.open_full(wide ? "co64" : "stco", 0, 0);
    b.u32(static_cast<uint32_t>(t.chunk_offsets.size()));
    for (uint64_t o : t.chunk_offsets)
        wide ? b.u64(o) : b.u32(static_cast<uint32_t>(o));
    b.close(box);
}

void put_media_header_and_data_info(BoxBuffer& b, const TrackIndex& t) {
    if (t.video) {
        // Flags 1 with graphics mode and opcolor all zero.
        const size_t vmhd = b.open_full("vmhd", 0, 1);
        b.zeros(8);
        b.close(vmhd);
    } else {
        const size_t smhd = b.open_full("smhd", 0, 0);
        b.zeros(4);
        b.close(smhd);
    }
    const size_t dinf = b.open("dinf");
    const size_t dref = b.open_full("dref", 0, 0);
    b.u32(1);
    const size_t url = b.open_full("url ", 0, 1); // the data is in this file
    b.close(url);
    b.close(dref);
    b.close(dinf);
}

// Several audio tracks (the mix and its sources) are alternatives of one group: a player plays one of
// them (the first), an editor still takes each. A lone audio track and video are in no group (0).
uint16_t alternate_group(const std::vector<TrackIndex>& tracks, const TrackIndex& t) {
    if (t.video) return 0;
    const auto audio =
        std::count_if(tracks.begin(), tracks.end(), [](const TrackIndex& x) { return !x.video; });
    return audio > 1 ? 1 : 0;
}

void put_trak(BoxBuffer& b, const TrackIndex& t, bool complete, uint16_t group) {
    const size_t trak = b.open("trak");
    // An incomplete track gets zero durations, no edit list and empty tables, since later
    // fragments describe its samples.
    put_tkhd(b, t, complete ? track_movie_duration(t) : 0, group);
    if (complete) put_edts(b, t);
    const size_t mdia = b.open("mdia");
    put_mdhd(b, t, complete ? t.media_duration() : 0);
    put_hdlr(b, t);
    const size_t minf = b.open("minf");
    put_media_header_and_data_info(b, t);
    const size_t stbl = b.open("stbl");
    b.append(t.stsd);
    if (complete) {
        put_stts(b, t);
        put_ctts(b, t);
        put_stss(b, t);
        put_stsc(b, t);
        put_stsz(b, t);
        put_chunk_offsets(b, t);
    } else {
        for (const char* type : {"stts", "stsc", "stco"}) {
            const size_t empty = b.open_full(type, 0, 0);
            b.u32(0);
            b.close(empty);
        }
        const size_t stsz = b.open_full("stsz", 0, 0);
        b.u32(0);
        b.u32(0);
        b.close(stsz);
    }
    b.close(stbl);
    b.close(minf);
    b.close(mdia);
    b.close(trak);
}

uint32_t next_track_id(const std::vector<TrackIndex>& tracks) {
    uint32_t next = 1;
    for (const TrackIndex& t : tracks)
        next = std::max(next, t.track_id + 1);
    return next;
}

} // namespace

Bytes build_complete_moov(const std::vector<TrackIndex>& tracks) {
    BoxBuffer b;
    // Reserves an estimate of the final size, 4096 bytes for fixed boxes plus per-sample,
    // per-chunk and per-sync bytes, so the buffer rarely regrows.
    size_t bytes = 4096;
    for (const TrackIndex& t : tracks)
        bytes += t.sizes.size() * 16 + t.chunk_offsets.size() * 20 + t.sync_numbers.size() * 4;
    b.bytes.reserve(bytes);
    const size_t moov = b.open("moov");
    uint64_t duration = 0;
    for (const TrackIndex& t : tracks)
        duration = std::max(duration, track_movie_duration(t));
    // The movie duration is the longest track's, and the next track id is one past the highest id
    // in use.
    put_mvhd(b, duration, next_track_id(tracks));
    for (const TrackIndex& t : tracks)
        put_trak(b, t, true, alternate_group(tracks, t));
    b.close(moov);
    return std::move(b.bytes);
}

Bytes build_initial_moov(const std::vector<TrackIndex>& tracks) {
    BoxBuffer b;
    const size_t moov = b.open("moov");
    put_mvhd(b, 0, next_track_id(tracks));
    for (const TrackIndex& t : tracks)
        put_trak(b, t, false, alternate_group(tracks, t));
    const size_t mvex = b.open("mvex");
    for (const TrackIndex& t : tracks) {
        const size_t trex = b.open_full("trex", 0, 0);
        b.u32(t.track_id);
        b.u32(1); // sample description index
        b.u32(0); // default duration, size and flags: every fragment gives its own
        b.u32(0);
        b.u32(0);
        b.close(trex);
    }
    b.close(mvex);
    b.close(moov);
    return std::move(b.bytes);
}

Bytes build_ftyp(bool finished, const char* codec_brand) {
    BoxBuffer b;
    const size_t ftyp = b.open("ftyp");
    // Both branches write a major brand, a minor version and three compatible brands, so with
    // codec_brand the box is 8 + 4 + 4 + 16 = 32 bytes.
    if (finished) {
        b.type("isom");
        b.u32(0x200);
        b.type("isom");
        b.type("iso2");
        b.type("mp41");
    } else {
        // Fragments whose data offsets are absolute need no brand of their own; iso6 names the layout.
        b.type("iso6");
        b.u32(0);
        b.type("iso6");
        b.type("isom");
        b.type("mp41");
    }
    b.type(codec_brand);
    b.close(ftyp);
    return std::move(b.bytes);
}
