/*
 * Builds the JSON manifest that describes a finished or recovered recording. build_manifest_info
 * or build_recovered_manifest_info first fills a ManifestInfo, deriving the result text, duration,
 * paused time and drop totals from the recorder's facts. render_manifest_json then writes a fixed
 * layout into a bounded buffer through JsonWriter, with Members emitting each key, its value or
 * null, and the separator. Times are FILETIMEs turned into UTC text by a local civil-date routine;
 * a document that overflows is emptied and false is returned.
 */
#include "output/manifest.h"

#include <cstring>

#include "core/text_format.h"
#include "base/mul_div.h"
#include "base/video_names.h"
#include "output/json_writer.h"

#ifndef VORLITH_APP_VERSION
#error "VORLITH_APP_VERSION comes from the build (src/output/sources.cmake)"
#endif

namespace {

// FILETIME counts 100-ns ticks.
constexpr uint64_t filetime_ticks_per_ms = 10000;
constexpr uint64_t filetime_ticks_per_second = 10000000;
constexpr int64_t days_from_1601_to_1970 = 134774;

struct UtcTime {
    unsigned year, month, day, hour, minute, second;
};

// Days since 1970-01-01 to a civil date in the proleptic Gregorian calendar.
void civil_from_days(int64_t days, unsigned& year, unsigned& month, unsigned& day) {
    // Shifts the count so that counting years start in March and each leap day falls at the end of
    // one; 146097 is the number of days in a 400-year Gregorian cycle, and the negative branch
    // rounds the era down.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto day_of_era = static_cast<unsigned>(days - era * 146097);
    const unsigned year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Months are counted from March: day_of_year 0 gives mp 0 (month 3, day 1), and 306 gives mp
    // 10, which maps to month 1 and adds one to the year below.
    const unsigned mp = (5 * day_of_year + 2) / 153;
    day = day_of_year - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<unsigned>(static_cast<int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0));
}

// The system splits FILETIMEs up to 0x7FFFFFFFFFFFFFFF only.
bool split_filetime(uint64_t filetime, UtcTime& t) {
    // Larger values are refused, and the caller's output stays empty.
    if (filetime > 0x7FFFFFFFFFFFFFFFull) return false;
    const uint64_t seconds = filetime / filetime_ticks_per_second;
    const auto days = static_cast<int64_t>(seconds / 86400);
    const uint64_t second_of_day = seconds % 86400;
    // Whole days are moved from the FILETIME origin to the 1970-based count that civil_from_days
    // takes; the rest of the day becomes hour, minute and second.
    civil_from_days(days - days_from_1601_to_1970, t.year, t.month, t.day);
    t.hour = static_cast<unsigned>(second_of_day / 3600);
    t.minute = static_cast<unsigned>(second_of_day / 60 % 60);
    t.second = static_cast<unsigned>(second_of_day % 60);
    return true;
}

// Any code other than 1 to 3 is written as "unknown" rather than null.
const char* capture_mode_name(int32_t mode) {
    switch (mode) {
    case 1: return "window";
    case 2: return "monitor";
    case 3: return "region";
    default: return "unknown";
    }
}

// One value-bearing member: the key text, then the value (or null), then ",\n" or "\n".
class Members {
  public:
    explicit Members(JsonWriter& writer) : w_(writer) {}
    // With `present` false, null is written in place of the value; `last` drops the comma after
    // the final member of an object.
    void text(const char* key, const wchar_t* value, bool present, bool last = false) {
        json_append(w_, key);
        if (present) {
            json_append_string(w_, value);
        } else {
            json_append(w_, "null");
        }
        end(last);
    }
    void quoted(const char* key, const char* value, bool present, bool last = false) {
        json_append(w_, key);
        if (present) {
            json_appendf(w_, "\"%s\"", value);
        } else {
            json_append(w_, "null");
        }
        end(last);
    }
    void number(const char* key, uint64_t value, bool present, bool last = false) {
        json_append(w_, key);
        if (present) {
            json_appendf(w_, "%llu", static_cast<unsigned long long>(value));
        } else {
            json_append(w_, "null");
        }
        end(last);
    }
    // An array of the tracks' names, e.g. ["Mix", "Microphone"].
    void tracks(const char* key, const AudioTrackList& list, bool present, bool last = false) {
        json_append(w_, key);
        if (present) {
            json_append(w_, "[");
            // Bounded by max_audio_tracks as well as count, so a count larger than the array reads
            // no further.
            for (uint32_t i = 0; i < list.count && i < max_audio_tracks; ++i)
                json_appendf(w_, i ? ", \"%s\"" : "\"%s\"", audio_track_name(list.kinds[i]));
            json_append(w_, "]");
        } else {
            json_append(w_, "null");
        }
        end(last);
    }
    void flag(const char* key, bool value, bool present, bool last = false) {
        json_append(w_, key);
        json_append(w_, present ? (value ? "true" : "false") : "null");
        end(last);
    }
    void fps(const char* key, uint32_t numerator, uint32_t denominator, bool present) {
        json_append(w_, key);
        // A zero denominator is written as null because the division below would fail; 60/1 prints
        // 60 and 30000/1001 prints 29.97.
        if (!present || denominator == 0) {
            json_append(w_, "null");
        } else if (numerator % denominator == 0) {
            json_appendf(w_, "%u", numerator / denominator);
        } else {
            json_appendf(w_, "%.2f", static_cast<double>(numerator) / static_cast<double>(denominator));
        }
        end(false);
    }

  private:
    void end(bool last) { json_append(w_, last ? "\n" : ",\n"); }
    JsonWriter& w_;
};

// Returns a pointer into `path`. A separator that is followed by another separator or by the end
// is skipped: "C:\a\b.mp4" gives "b.mp4", "C:\a\" gives "a\", and "C:clip.mp4" gives "clip.mp4".
const wchar_t* file_name_part(const wchar_t* path) {
    const wchar_t* name = path;
    // As the shell does it: the text after the last separator that is not at the end.
    for (const wchar_t* p = path; *p; ++p)
        if ((*p == L'\\' || *p == L'/' || *p == L':') && p[1] && p[1] != L'\\' && p[1] != L'/') name = p + 1;
    return name;
}

} // namespace

void format_utc_timestamp(uint64_t filetime, wchar_t (&out)[utc_timestamp_capacity]) {
    out[0] = L'\0';
    UtcTime t;
    if (!split_filetime(filetime, t)) return;
    // Milliseconds come from the raw ticks because split_filetime keeps only whole seconds;
    // 12,345,678 ticks give 234 ms.
    const auto ms = static_cast<unsigned long long>(filetime / filetime_ticks_per_ms % 1000);
    format_text(out, utc_timestamp_capacity, L"%04u-%02u-%02uT%02u:%02u:%02u.%03lluZ", t.year, t.month, t.day,
                t.hour, t.minute, t.second, ms);
}

void build_manifest_info(ManifestInfo& info, const ManifestFacts& f, bool stopped_early) {
    // Starts from defaults, so fields the facts do not set, such as size_bytes, keep their default
    // values.
    info = ManifestInfo{};
    if (f.final_path) info.recording_path = f.final_path;
    info.result = stopped_early ? manifest_result_stopped_early : manifest_result_ok;

    if (f.start_time_valid) info.started_at = f.start_time;
    if (f.stopped) info.ended_at = f.stop_time;
    // Times are written only when both ends are known.
    info.has_times = f.start_time_valid && f.stopped;

    info.width = f.output_width;
    info.height = f.output_height;
    info.fps_numerator = f.framerate_num;
    info.fps_denominator = f.framerate_den;
    // Video info counts as known only with a non-zero size and a non-zero frame-rate numerator.
    info.has_video_info = info.width != 0 && info.height != 0 && info.fps_numerator != 0;

    info.capture_mode = f.capture_mode;
    info.video_codec = f.video_codec;
    info.video_profile = f.video_profile;
    info.hardware_encoder = f.hardware_encoder;
    info.fragmented = f.fragmented;
    info.system_audio = f.system_audio;
    info.microphone = f.microphone;

    // Audio flags and drop counts are always written; the codec, rate, channels and tracks only
    // when a stream index of 0 or more exists.
    info.has_audio_info = true;
    info.has_audio_stream = f.audio_stream >= 0;
    if (info.has_audio_stream) {
        info.audio_codec = f.audio_codec;
        info.audio_channels = f.audio_channels;
        info.audio_sample_rate = f.audio_sample_rate;
        info.audio_tracks =
            f.audio_tracks.count != 0 ? f.audio_tracks : AudioTrackList{1, {AudioTrackKind::mixed}};
    }

    info.frames = f.frames_written;
    info.dropped_frames = f.dropped_frames;
    info.dropped_audio_encoder = f.encoder_audio_dropped;
    info.dropped_audio_capture = f.system_capture_drops + f.mic_capture_drops;
    info.dropped_audio = info.dropped_audio_encoder + info.dropped_audio_capture;

    // Counter ticks become milliseconds through the counter frequency; with a zero frequency,
    // paused_ms keeps its default.
    if (f.qpc_frequency != 0)
        info.paused_ms = static_cast<uint64_t>(mul_div_i64(f.paused_ticks, 1000, f.qpc_frequency));

    // The file's length, or the span from the first to the last video sample plus one frame
    // interval when that is longer (all in 100-ns units).
    int64_t duration = f.duration;
    // Sample times are scaled from the recorder's tick rate to 100-ns units. Example: at 30/1 fps
    // the added frame interval is 1 * 10,000,000 / 30 = 333,333 units.
    if (f.time_base != 0 && f.ticks_per_second != 0 && f.have_video) {
        int64_t span = mul_div_i64(f.last_video_time - f.time_base, 10000000, f.ticks_per_second);
        // No frame interval without a frame rate (the multiply-divide would divide by zero).
        if (f.framerate_num != 0) span += mul_div_i64(f.framerate_den, 10000000, f.framerate_num);
        if (duration < span) duration = span;
    }
    // Rounds up to whole milliseconds: 15,000 units give 2 ms; a zero or negative duration leaves
    // duration_ms at its default.
    if (duration > 0) info.duration_ms = static_cast<uint64_t>((duration + 9999) / 10000);
}

void build_recovered_manifest_info(ManifestInfo& info, const wchar_t* recording_path, uint64_t size_bytes) {
    // Only path, result and size are filled; every other field keeps its default from
    // ManifestInfo{}.
    info = ManifestInfo{};
    info.recording_path = recording_path;
    info.result = manifest_result_recovered;
    info.size_bytes = size_bytes;
}

bool render_manifest_json(const ManifestInfo& info, const char* sha256_hex,
                          char (&out)[manifest_document_capacity]) {
    out[0] = '\0';
    wchar_t started[utc_timestamp_capacity] = L"";
    wchar_t ended[utc_timestamp_capacity] = L"";
    // Without times both stay empty. With times but a FILETIME out of range, format_utc_timestamp
    // leaves empty text, which is written as "".
    if (info.has_times) {
        format_utc_timestamp(info.started_at, started);
        format_utc_timestamp(info.ended_at, ended);
    }

    JsonWriter w = json_writer(out, manifest_document_capacity);
    Members m(w);
    json_append(w, "{\n");
    json_append(w, "  \"schema_version\": 1,\n");
    json_append(w, "  \"app\": \"Vorlith\",\n");
    json_appendf(w, "  \"app_version\": \"%s\",\n", VORLITH_APP_VERSION);
    // The result text is a pointer, so a null result renders as JSON null.
    m.text("  \"result\": ", info.result, info.result != nullptr);

    json_append(w, "  \"file\": {\n");
    m.text("    \"path\": ", info.recording_path.c_str(), true);
    // The name is cut from the same stored path, so path and name always agree.
    m.text("    \"name\": ", file_name_part(info.recording_path.c_str()), true);
    json_appendf(w, "    \"size_bytes\": %llu,\n", static_cast<unsigned long long>(info.size_bytes));
    // A null digest writes an empty string; sha256 closes the file object, so it has no comma.
    json_appendf(w, "    \"sha256\": \"%s\"\n", sha256_hex ? sha256_hex : "");
    json_append(w, "  },\n");

    const bool times = info.has_times;
    m.text("  \"started_at\": ", started, times);
    m.text("  \"ended_at\": ", ended, times);
    m.number("  \"duration_ms\": ", info.duration_ms, times);
    m.number("  \"paused_ms\": ", info.paused_ms, times);
    // Capture mode is grouped with the times and is null whenever they are.
    m.quoted("  \"capture_mode\": ", capture_mode_name(info.capture_mode), times);

    const bool video = info.has_video_info;
    json_append(w, "  \"video\": {\n");
    m.quoted("    \"codec\": ", video_codec_manifest_name(info.video_codec), video);
    m.quoted("    \"profile\": ", video_profile_manifest_name(info.video_profile), video);
    m.number("    \"width\": ", info.width, video);
    m.number("    \"height\": ", info.height, video);
    m.fps("    \"fps\": ", info.fps_numerator, info.fps_denominator, video);
    m.number("    \"frames\": ", info.frames, video);
    m.number("    \"dropped_frames\": ", info.dropped_frames, video);
    m.flag("    \"hardware_encoder\": ", info.hardware_encoder, video);
    m.flag("    \"fragmented\": ", info.fragmented, video, true);
    json_append(w, "  },\n");

    const bool audio = info.has_audio_info;
    const bool stream = audio && info.has_audio_stream;
    json_append(w, "  \"audio\": {\n");
    // Codec code 1 is written as FLAC; every other code as AAC.
    m.quoted("    \"codec\": ", info.audio_codec == 1 ? "flac" : "aac", stream);
    m.number("    \"sample_rate\": ", info.audio_sample_rate, stream);
    m.number("    \"channels\": ", info.audio_channels, stream);
    m.tracks("    \"tracks\": ", info.audio_tracks, stream);
    m.flag("    \"microphone\": ", info.microphone, audio);
    m.flag("    \"system_audio\": ", info.system_audio, audio);
    m.number("    \"dropped_audio\": ", info.dropped_audio, audio);
    m.number("    \"dropped_audio_encoder\": ", info.dropped_audio_encoder, audio);
    m.number("    \"dropped_audio_capture\": ", info.dropped_audio_capture, audio, true);
    json_append(w, "  }\n");
    json_append(w, "}\n");
    // The writer keeps the text of every append that fit, so the buffer is emptied to leave no
    // partial JSON.
    if (!w.ok) out[0] = '\0';
    return w.ok;
}
