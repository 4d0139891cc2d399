/*
 * Classifies a file whose top-level boxes start with "ftyp", then either an initial "moov" with
 * "mvex" followed by "moof"+"mdat" fragments, or a complete "moov" without "mvex", and brings it
 * to a finished form. walk reads box headers one at a time, parses the initial "moov" into
 * per-track indexes and defaults, and parses each fragment header into runs that are committed to
 * those indexes only after the whole header checks out against its "mdat". The resulting Walk
 * decides the state and the byte count to keep. mp4_recover_recording then truncates the file to
 * that count and calls the finishing functions. MemoryContainerFile supplies the read, write,
 * flush and truncate callbacks over a byte vector.
 */
#include "container/mp4_recover.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "container/box_buffer.h"
#include "container/movie_index.h"
#include "container/mp4_finish.h"

namespace {

// Bounds Movie::defaults and how many "trak" boxes parse_initial_moov accepts, so every track
// index stays inside those arrays and inside the results' samples[8].
constexpr int max_tracks = 8;
// read_box refuses a box above its cap before allocating, so a corrupt size cannot force a huge
// buffer.
constexpr uint64_t max_header_box = 64ull << 20; // an initial "moov" or a fragment header
constexpr uint64_t max_index_box = 1ull << 30;   // a complete "moov"
constexpr uint32_t max_boxes = 4000000;          // top-level boxes walked before giving up

// All four type bytes must be printable ASCII; anything else where a box header should be is
// treated as junk.
bool printable(const uint8_t* t) {
    for (int i = 0; i < 4; ++i)
        if (t[i] < 0x20 || t[i] > 0x7E) return false;
    return true;
}

// header is 8 bytes, or 16 when a 64-bit size follows the type.
struct Box {
    uint64_t offset, size; // size: the whole box
    uint32_t header;
    char type[4];
    bool is(const char* t) const { return memcmp(type, t, 4) == 0; }
    uint64_t end() const { return offset + size; }
};

// whole: the box fits before the limit; cut: the header or box runs past it; junk: not a box
// header; failed: the read itself failed.
enum class Header { whole, cut, junk, failed };

// A box header at `offset` of a region ending at `limit`, read from the file.
Header file_box(const ContainerFile& f, uint64_t offset, uint64_t limit, Box& box) {
    // Fewer than 8 bytes cannot hold a size and a type.
    if (offset > limit || limit - offset < 8) return Header::cut;
    uint8_t h[16];
    // Up to 16 bytes are read to cover a 64-bit size, never past the limit: with 12 bytes left
    // only 12 are read, and a size-1 box there is cut.
    const size_t want = limit - offset < 16 ? static_cast<size_t>(limit - offset) : 16;
    if (!f.read_at(f.context, offset, h, want)) return Header::failed;
    if (!printable(h + 4)) return Header::junk;
    box.offset = offset;
    memcpy(box.type, h + 4, 4);
    box.size = read_be(h, 4);
    box.header = 8;
    // A 32-bit size of 1 means the real size is the 64-bit value after the type.
    if (box.size == 1) {
        if (want < 16) return Header::cut;
        box.size = read_be(h + 8, 8);
        box.header = 16;
    }
    // Size 0 ("to the end of the file") is never written by our writer, and nothing could be appended
    // after such a box: the walk ends there.
    if (box.size < box.header) return Header::junk;
    // With 100 bytes left and a size of 120 the box is cut, which makes walk stop before it.
    return box.size <= limit - offset ? Header::whole : Header::cut;
}

// A view of bytes in memory, with bounded big-endian reads.
struct Span {
    const uint8_t* p;
    size_t n;
    // Checking at <= n first and then comparing len with n - at avoids computing at + len, which
    // could overflow.
    bool has(size_t at, size_t len) const { return at <= n && len <= n - at; }
    // Reads out of range give 0, so unchecked fields come back zero; callers reject a zero track
    // id or timescale.
    uint64_t be(size_t at, int len) const { return has(at, len) ? read_be(p + at, len) : 0; }
};

// Calls visit(type, payload, box) for each whole child box of `s`; false at junk or a cut.
template <typename Visit>
bool for_each_box(Span s, Visit visit) {
    size_t at = 0;
    while (at < s.n) {
        // Fewer than 8 bytes left, or an unprintable type, ends the walk with false.
        if (!s.has(at, 8) || !printable(s.p + at + 4)) return false;
        uint64_t size = s.be(at, 4);
        size_t header = 8;
        if (size == 1) {
            if (!s.has(at, 16)) return false;
            size = s.be(at + 8, 8);
            header = 16;
        }
        // A child larger than what remains of its parent is rejected rather than clipped.
        if (size < header || size > s.n - at) return false;
        // A visitor returning false also ends the walk with false, so a false result does not
        // always mean junk.
        if (!visit(reinterpret_cast<const char*>(s.p + at + 4),
                   Span{s.p + at + header, static_cast<size_t>(size - header)},
                   Span{s.p + at, static_cast<size_t>(size)}))
            return false;
        // size is at least its header length, so at grows by 8 or more on every step and the loop
        // ends.
        at += static_cast<size_t>(size);
    }
    return true;
}

bool type_is(const char* t, const char* want) {
    return memcmp(t, want, 4) == 0;
}

// Finds the first child of a type; false when there is none.
bool child(Span s, const char* type, Span& found, Span* whole = nullptr) {
    bool got = false;
    for_each_box(s, [&](const char* t, Span payload, Span box) {
        if (!type_is(t, type)) return true;
        found = payload;
        if (whole) *whole = box;
        got = true;
        // Stops at the match; for_each_box then returns false, which is why its result is ignored
        // here.
        return false;
    });
    return got;
}

// Reads the whole box, header included, into out; a box above cap is refused before any
// allocation.
bool read_box(const ContainerFile& f, const Box& box, uint64_t cap, Bytes& out) {
    if (box.size > cap) return false;
    out.assign(static_cast<size_t>(box.size), 0);
    return f.read_at(f.context, box.offset, out.data(), out.size());
}

// Per-track default sample duration, size and flags from "trex", stored at the track's index in
// Movie::tracks.
struct TrackDefaults {
    uint32_t duration, size, flags;
};

struct Movie {
    std::vector<TrackIndex> tracks;
    TrackDefaults defaults[max_tracks];
    std::vector<uint64_t> ends; // per track: the decoding time after its last sample
};

// Linear search over at most max_tracks entries; -1 when no track has the id.
int find_track(const Movie& m, uint32_t id) {
    for (size_t i = 0; i < m.tracks.size(); ++i)
        if (m.tracks[i].track_id == id) return static_cast<int>(i);
    return -1;
}

// One "trak" of an initial "moov": its id, size, timescale, handler and sample description.
bool parse_trak(Span trak, TrackIndex& t) {
    Span tkhd, mdia, mdhd, hdlr, minf, stbl, stsd_payload, stsd_box;
    // Each box on the path tkhd, mdia/mdhd, mdia/hdlr, minf/stbl/stsd is required; one missing
    // fails the track.
    if (!child(trak, "tkhd", tkhd) || !child(trak, "mdia", mdia) || !child(mdia, "mdhd", mdhd) ||
        !child(mdia, "hdlr", hdlr) || !child(mdia, "minf", minf) || !child(minf, "stbl", stbl) ||
        !child(stbl, "stsd", stsd_payload, &stsd_box))
        return false;
    // Version 1 uses 64-bit times, moving track_ID from 12 to 20 and width/height from 76 to 88.
    const bool tkhd_v1 = tkhd.be(0, 1) == 1;
    t.track_id = static_cast<uint32_t>(tkhd.be(tkhd_v1 ? 20 : 12, 4));
    const size_t size_at = tkhd_v1 ? 88 : 76;
    if (!tkhd.has(size_at, 8) || t.track_id == 0) return false;
    // Width and height are 16.16 fixed point; the shift keeps the integer part, so 0x07800000
    // gives 1920.
    t.width = static_cast<uint32_t>(tkhd.be(size_at, 4) >> 16);
    t.height = static_cast<uint32_t>(tkhd.be(size_at + 4, 4) >> 16);
    const bool mdhd_v1 = mdhd.be(0, 1) == 1;
    // The mdhd timescale sits after two 32-bit times in version 0, or two 64-bit times in version
    // 1.
    t.timescale = static_cast<uint32_t>(mdhd.be(mdhd_v1 ? 20 : 12, 4));
    // handler_type follows 4 bytes of version/flags and 4 predefined bytes.
    if (t.timescale == 0 || !hdlr.has(8, 4)) return false;
    // Only video and sound handlers are accepted; any other track fails the whole "moov".
    if (memcmp(hdlr.p + 8, "vide", 4) == 0)
        t.video = true;
    else if (memcmp(hdlr.p + 8, "soun", 4) == 0)
        t.video = false;
    else
        return false;
    t.name.clear();
    // The name starts after the 12 reserved bytes at 12..23 and ends at a NUL, at the payload end,
    // or after 256 characters.
    for (size_t i = 24; i < hdlr.n && hdlr.p[i] != 0 && t.name.size() < 256; ++i)
        t.name.push_back(static_cast<char>(hdlr.p[i]));
    // Keeps the whole "stsd" box, header included.
    t.stsd.assign(stsd_box.p, stsd_box.p + stsd_box.n);
    return true;
}

bool parse_initial_moov(Span moov, Movie& m) {
    Span mvex;
    if (!child(moov, "mvex", mvex)) return false;
    bool ok = true;
    for_each_box(moov, [&](const char* type, Span payload, Span) {
        if (!type_is(type, "trak")) return true;
        TrackIndex t;
        // More than max_tracks tracks, a track that does not parse, or a repeated track id all
        // fail the "moov".
        if (m.tracks.size() >= max_tracks || !parse_trak(payload, t) || find_track(m, t.track_id) >= 0) {
            ok = false;
            return false;
        }
        m.tracks.push_back(std::move(t));
        return true;
    });
    if (!ok || m.tracks.empty()) return false;
    // Tracks with no matching "trex" keep zero defaults.
    for (TrackDefaults& d : m.defaults)
        d = TrackDefaults{0, 0, 0};
    for_each_box(mvex, [&](const char* type, Span trex, Span) {
        // The "trex" payload holds version/flags, track_ID, description index, then duration, size
        // and flags at 12, 16 and 20; a "trex" for an unknown track is ignored.
        if (!type_is(type, "trex") || !trex.has(4, 20)) return true;
        const int i = find_track(m, static_cast<uint32_t>(trex.be(4, 4)));
        if (i >= 0)
            m.defaults[i] =
                TrackDefaults{static_cast<uint32_t>(trex.be(12, 4)), static_cast<uint32_t>(trex.be(16, 4)),
                              static_cast<uint32_t>(trex.be(20, 4))};
        return true;
    });
    // Ends start at zero; commit_runs sets each from the first run that carries a decode time.
    m.ends.assign(m.tracks.size(), 0);
    return true;
}

struct ParsedSample {
    uint32_t size, duration;
    int32_t composition;
    bool sync;
};

struct ParsedRun {
    int track;
    uint64_t decode_time; // tfdt, or the track's end when absent
    bool has_decode_time;
    uint64_t data_offset;
    std::vector<ParsedSample> samples;
};

// One fragment header whose data lies in [data_start, data_end). False when anything in it does not
// fit the movie or the data.
bool parse_moof(Span moof, uint64_t moof_offset, uint64_t data_start, uint64_t data_end, const Movie& m,
                std::vector<ParsedRun>& runs) {
    Span mfhd;
    if (!child(moof, "mfhd", mfhd)) return false;
    bool ok = true;
    // Without a base offset in "tfhd", the first "traf" counts from the "moof" start and each
    // later one from where the previous one's data ended.
    uint64_t previous_traf_end = moof_offset;
    for_each_box(moof, [&](const char* type, Span traf, Span) {
        if (!type_is(type, "traf")) return true;
        Span tfhd;
        // Assigning false both records the failure and stops for_each_box.
        if (!child(traf, "tfhd", tfhd) || !tfhd.has(0, 8)) return ok = false;
        const uint32_t flags = static_cast<uint32_t>(tfhd.be(0, 4)) & 0xFFFFFF;
        const int track = find_track(m, static_cast<uint32_t>(tfhd.be(4, 4)));
        if (track < 0) return ok = false;
        size_t at = 8;
        // Flag 0x020000 makes the "moof" start the base even for later "traf" boxes.
        uint64_t base = (flags & 0x020000) ? moof_offset : previous_traf_end;
        if (flags & 0x000001) {
            if (!tfhd.has(at, 8)) return ok = false;
            base = tfhd.be(at, 8);
            at += 8;
        }
        // A sample description index is skipped without being read.
        if (flags & 0x000002) at += 4;
        TrackDefaults d = m.defaults[track];
        if (flags & 0x000008) d.duration = static_cast<uint32_t>(tfhd.be(at, 4)), at += 4;
        if (flags & 0x000010) d.size = static_cast<uint32_t>(tfhd.be(at, 4)), at += 4;
        if (flags & 0x000020) d.flags = static_cast<uint32_t>(tfhd.be(at, 4)), at += 4;
        // These reads give 0 when out of range; this check rejects them together: flags 0x38 need
        // 20 bytes.
        if (!tfhd.has(0, at)) return ok = false;
        Span tfdt;
        const bool has_tfdt = child(traf, "tfdt", tfdt);
        uint64_t decode_time = 0;
        // Version 1 stores a 64-bit decode time, version 0 a 32-bit one.
        if (has_tfdt) decode_time = tfdt.be(0, 1) == 1 ? tfdt.be(4, 8) : tfdt.be(4, 4);
        uint64_t next_data = base;
        bool first_run = true;
        for_each_box(traf, [&](const char* t, Span trun, Span) {
            if (!type_is(t, "trun")) return true;
            if (!trun.has(0, 8)) return ok = false;
            const uint32_t version = static_cast<uint32_t>(trun.be(0, 1));
            const uint32_t rf = static_cast<uint32_t>(trun.be(0, 4)) & 0xFFFFFF;
            const uint64_t count = trun.be(4, 4);
            size_t p = 8;
            // Only the first run of a "traf" takes the "tfdt" time; later runs continue from the
            // track's end, and their data starts where the previous run's data ended.
            ParsedRun run{track, decode_time, has_tfdt && first_run, next_data, {}};
            if (rf & 0x000001) {
                if (!trun.has(p, 4)) return ok = false;
                // The offset is signed 32-bit relative to the base: base 1000 with 0xFFFFFFF0
                // gives 984.
                run.data_offset = base + static_cast<int64_t>(static_cast<int32_t>(trun.be(p, 4)));
                p += 4;
            }
            uint32_t first_flags = d.flags;
            const bool has_first_flags = rf & 0x000004;
            if (has_first_flags) {
                if (!trun.has(p, 4)) return ok = false;
                first_flags = static_cast<uint32_t>(trun.be(p, 4));
                p += 4;
            }
            // Bytes per sample entry: 4 for each of duration, size, flags and composition present.
            const size_t per = ((rf & 0x100) ? 4 : 0) + ((rf & 0x200) ? 4 : 0) + ((rf & 0x400) ? 4 : 0) +
                               ((rf & 0x800) ? 4 : 0);
            // The count must fit in the bytes left (100 bytes at 12 per sample allow 8) and stay
            // under ten million, which bounds the reserve; with no per-sample fields each sample
            // is counted as one byte.
            if (count > (trun.n - std::min(p, trun.n)) / std::max<size_t>(per, 1) || count > 10000000)
                return ok = false;
            run.samples.reserve(static_cast<size_t>(count));
            uint64_t data = run.data_offset;
            for (uint64_t i = 0; i < count; ++i) {
                ParsedSample s{d.size, d.duration, 0, false};
                // First-sample flags apply to sample 0 only, and a per-sample flags field
                // overrides them.
                uint32_t sample_flags = i == 0 && has_first_flags ? first_flags : d.flags;
                if (rf & 0x100) s.duration = static_cast<uint32_t>(trun.be(p, 4)), p += 4;
                if (rf & 0x200) s.size = static_cast<uint32_t>(trun.be(p, 4)), p += 4;
                if (rf & 0x400) sample_flags = static_cast<uint32_t>(trun.be(p, 4)), p += 4;
                if (rf & 0x800) {
                    const uint32_t c = static_cast<uint32_t>(trun.be(p, 4));
                    p += 4;
                    // Version 0 offsets are unsigned; a value past 2^31 cannot be a real offset.
                    if (version == 0 && c > INT32_MAX) return ok = false;
                    s.composition = static_cast<int32_t>(c);
                }
                // A sample is sync when the non-sync bit 0x10000 is clear and the two bits at 24,
                // sample_depends_on, are not 1.
                s.sync = !(sample_flags & 0x00010000) && ((sample_flags >> 24) & 3) != 1;
                if (!m.tracks[track].video) s.sync = true;
                // Each sample's bytes must lie in the "mdat" payload, with samples laid out one
                // after another.
                if (data < data_start || data > data_end || s.size > data_end - data) return ok = false;
                data += s.size;
                run.samples.push_back(s);
            }
            next_data = data;
            first_run = false;
            runs.push_back(std::move(run));
            return true;
        });
        // The next "traf" without a base offset starts where this one's data ended.
        previous_traf_end = next_data;
        return ok;
    });
    return ok;
}

// Appends each run to its track as one chunk and advances the track's end by each sample's
// duration.
void commit_runs(Movie& m, std::vector<ParsedRun>& runs) {
    for (ParsedRun& run : runs) {
        TrackIndex& t = m.tracks[run.track];
        uint64_t& end = m.ends[run.track];
        if (run.has_decode_time) {
            if (t.sample_count() == 0) {
                t.first_decode_time = run.decode_time;
                end = run.decode_time;
            } else if (run.decode_time > end && !t.durations.empty()) {
                // A gap between fragments (a still picture): the last sample lasts until the next one.
                const uint64_t longer = t.durations.back() + (run.decode_time - end);
                t.durations.back() = static_cast<uint32_t>(std::min<uint64_t>(longer, 0xFFFFFFFFu));
                end = run.decode_time;
            }
        }
        t.add_chunk(run.data_offset, static_cast<uint32_t>(run.samples.size()));
        for (const ParsedSample& s : run.samples) {
            t.add_sample(s.size, s.duration, s.composition, s.sync);
            end += s.duration;
        }
    }
}

bool moov_has(Span moov, const char* type) {
    Span found;
    return child(moov, type, found);
}

// A complete "moov" (no "mvex") that reads as one: a movie header and tracks with sample tables.
// Gives the video tracks' sample count.
bool complete_moov(Span moov, uint64_t& video_samples) {
    // A complete index has no "mvex" and does have "mvhd".
    if (moov_has(moov, "mvex") || !moov_has(moov, "mvhd")) return false;
    int tracks = 0;
    bool ok = true;
    for_each_box(moov, [&](const char* type, Span trak, Span) {
        if (!type_is(type, "trak")) return true;
        Span mdia, hdlr, minf, stbl, stsz, offsets;
        // Each "trak" needs a "stsz" of at least 12 bytes and a "stco" or "co64".
        if (!child(trak, "mdia", mdia) || !child(mdia, "hdlr", hdlr) || !child(mdia, "minf", minf) ||
            !child(minf, "stbl", stbl) || !child(stbl, "stsz", stsz) || !stsz.has(0, 12) ||
            !(child(stbl, "stco", offsets) || child(stbl, "co64", offsets)))
            return ok = false;
        // The "stsz" sample_count follows version/flags and sample_size; counts are summed over
        // video tracks only.
        if (hdlr.has(8, 4) && memcmp(hdlr.p + 8, "vide", 4) == 0) video_samples += stsz.be(8, 4);
        ++tracks;
        return true;
    });
    return ok && tracks > 0;
}

struct Walk {
    // Stays unusable unless walk classifies the file at its end.
    Mp4Examination exam{Mp4RecordingState::unusable, 0, 0, 0};
    Movie movie;
    std::vector<uint64_t> moofs;        // every fragment header still typed "moof"
    std::vector<uint64_t> initial_moov; // the initial "moov", while it is still one
    uint64_t fragment_end = 0;          // the end of the last whole fragment
    bool complete = false;
    // The end of the complete "moov", kept as keep_bytes in the finishing and standard states.
    uint64_t complete_end = 0;
    uint64_t complete_video_samples = 0;
};

// False only for a failed read, a missing leading "ftyp" or a bad initial "moov"; anything else
// ends the walk early and keeps what was found.
bool walk(const ContainerFile& f, uint64_t size, Walk& w) {
    Box box;
    if (file_box(f, 0, size, box) != Header::whole || !box.is("ftyp")) return false;
    uint64_t offset = box.end();
    bool have_init = false;
    Bytes bytes;
    for (uint32_t count = 0; offset < size && count < max_boxes; ++count) {
        const Header h = file_box(f, offset, size, box);
        if (h == Header::failed) return false;
        // A cut or junk header ends the walk; fragments already found are kept.
        if (h != Header::whole) break;
        if (box.is("moov")) {
            if (!read_box(f, box, max_index_box, bytes)) break;
            const Span payload{bytes.data() + box.header, bytes.size() - box.header};
            // Only the first "moov" with "mvex" is the initial one; a later one fails
            // complete_moov and ends the walk.
            if (!have_init && moov_has(payload, "mvex")) {
                if (!parse_initial_moov(payload, w.movie)) return false;
                have_init = true;
                w.initial_moov.push_back(box.offset);
            } else if (uint64_t video = 0; complete_moov(payload, video)) {
                w.complete = true;
                w.complete_end = box.end();
                w.complete_video_samples = video;
                break; // the index is the last thing written
            } else {
                break;
            }
        } else if (box.is("moof")) {
            Box mdat;
            // A "moof" counts only after the initial "moov", before any complete "moov", and
            // directly followed by a whole "mdat".
            if (!have_init || w.complete || !read_box(f, box, max_header_box, bytes) ||
                file_box(f, box.end(), size, mdat) != Header::whole || !mdat.is("mdat"))
                break;
            const Span payload{bytes.data() + box.header, bytes.size() - box.header};
            std::vector<ParsedRun> runs;
            // Runs are committed only after the whole header checks out, so the tracks hold
            // samples from whole fragments only.
            if (!parse_moof(payload, box.offset, mdat.offset + mdat.header, mdat.end(), w.movie, runs)) break;
            commit_runs(w.movie, runs);
            for (const ParsedRun& run : runs)
                if (w.movie.tracks[run.track].video) w.exam.video_samples += run.samples.size();
            w.moofs.push_back(box.offset);
            ++w.exam.fragments;
            w.fragment_end = mdat.end();
            // The "mdat" was already checked, so the walk jumps past it.
            offset = mdat.end();
            continue;
        }
        // "free" (a fragment header not yet made safe, or one retyped by a finishing step), an "mdat"
        // without a header, or any other box: passed over.
        offset = box.end();
    }
    if (w.complete) {
        // Standard only when no initial "moov" or "moof" is left; otherwise it is in the finishing
        // state.
        w.exam.state = (w.initial_moov.empty() && w.moofs.empty()) ? Mp4RecordingState::standard
                                                                   : Mp4RecordingState::finishing;
        w.exam.keep_bytes = w.complete_end;
        // The complete index's count replaces the fragment count.
        w.exam.video_samples = w.complete_video_samples;
    } else if (have_init && w.exam.fragments > 0) {
        w.exam.state = Mp4RecordingState::fragmented;
        w.exam.keep_bytes = w.fragment_end;
    }
    return true;
}

bool memory_write(void* context, uint64_t offset, const uint8_t* data, size_t size) {
    Bytes& b = static_cast<MemoryContainerFile*>(context)->bytes;
    // Offsets and sizes above 2^32 are refused.
    if (offset > (1ull << 32) || size > (1ull << 32)) return false; // tests stay small
    // Writing past the end grows the buffer, zero-filled.
    if (b.size() < offset + size) b.resize(static_cast<size_t>(offset + size), 0);
    if (size) memcpy(b.data() + offset, data, size);
    return true;
}

bool memory_read(void* context, uint64_t offset, uint8_t* out, size_t size) {
    const Bytes& b = static_cast<MemoryContainerFile*>(context)->bytes;
    // A read past the end fails instead of giving partial data.
    if (offset > b.size() || size > b.size() - offset) return false;
    if (size) memcpy(out, b.data() + offset, size);
    return true;
}

bool memory_flush(void* context) {
    // Only counts flushes.
    ++static_cast<MemoryContainerFile*>(context)->flushes;
    return true;
}

bool memory_truncate(void* context, uint64_t size) {
    Bytes& b = static_cast<MemoryContainerFile*>(context)->bytes;
    // Truncating only shrinks; a larger size fails.
    if (size > b.size()) return false;
    b.resize(static_cast<size_t>(size));
    return true;
}

} // namespace

ContainerFile MemoryContainerFile::file() {
    // This object becomes the context, so the returned file must not outlive it.
    return ContainerFile{this, memory_write, memory_read, memory_flush, memory_truncate};
}

Mp4Examination mp4_examine_recording(const ContainerFile& file, uint64_t size) {
    Walk w;
    // Only reads; a failed walk gives an all-zero unusable result.
    if (!walk(file, size, w)) return Mp4Examination{Mp4RecordingState::unusable, 0, 0, 0};
    return w.exam;
}

Mp4RecoverResult mp4_recover_recording(const ContainerFile& file, uint64_t size) {
    // Zeroed, so ok stays false unless a finishing step succeeds.
    Mp4RecoverResult result{};
    Walk w;
    if (!walk(file, size, w)) return result;
    result.found = w.exam.state;
    result.fragments = w.exam.fragments;
    result.tracks = static_cast<uint32_t>(w.movie.tracks.size());
    // At most max_tracks tracks, which fits samples[8].
    for (size_t i = 0; i < w.movie.tracks.size(); ++i)
        result.samples[i] = w.movie.tracks[i].sample_count();
    result.size = size;
    switch (w.exam.state) {
    case Mp4RecordingState::unusable: return result;
    // A standard file is not cut; only finish_brands is called.
    case Mp4RecordingState::standard: result.ok = finish_brands(file); return result;
    case Mp4RecordingState::finishing:
        // The complete index is on the disk: redo the retyping, whichever part of it was done.
        if (size > w.exam.keep_bytes && !file.truncate(file.context, w.exam.keep_bytes)) return result;
        result.size = w.exam.keep_bytes;
        result.ok = retype_fragment_boxes(file, w.moofs, w.initial_moov) && finish_brands(file);
        return result;
    case Mp4RecordingState::fragmented: break;
    }
    // Drops everything after the last whole fragment before finishing from there.
    if (size > w.exam.keep_bytes && !file.truncate(file.context, w.exam.keep_bytes)) return result;
    uint64_t end = w.exam.keep_bytes;
    result.ok =
        finish_in_place(file, w.exam.keep_bytes, w.movie.tracks, w.moofs, w.initial_moov.front(), &end);
    // end receives the file's size after finishing.
    result.size = end;
    return result;
}
