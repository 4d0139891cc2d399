/*
 * Tests the pure part of manifests: build_manifest_info turns ManifestFacts into a ManifestInfo,
 * and render_manifest_json turns that into a JSON document compared byte for byte. A full
 * recording fixes the exact layout, and each later test changes a few fields and expects only the
 * matching lines to change. Unknown values render as null, either member by member or for a whole
 * group. Duration, pause time and drop counters are derived from clock ticks and counters, with
 * the rounding rules traced in the cases. format_utc_timestamp is checked on its own, including
 * both ends of its range.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "output/manifest.h"

namespace {

// Every document here uses this one hash text, so the sha256 line never varies between tests.
constexpr char hash_abc[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// FILETIME values count 100-ns units since the FILETIME epoch; these two are whole seconds, with
// the fractions added where they are used.
constexpr uint64_t t_2025_01_31_14_25_01 = 133828071010000000;
constexpr uint64_t t_2025_01_31_14_30_02 = 133828074020000000;

// A finished recording with every group known.
ManifestInfo full_recording() {
    ManifestInfo info{};
    info.recording_path = L"C:\\Users\\Ana\\Videos\\20250131_142501.mp4";
    info.result = manifest_result_ok;
    info.size_bytes = 123456789;
    info.has_times = true;
    // 2500000 units of 100 ns are 250 ms.
    info.started_at = t_2025_01_31_14_25_01 + 2500000; // .250
    info.ended_at = t_2025_01_31_14_30_02 + 9999999;   // .999 (never rounded up)
    info.duration_ms = 300750;
    info.paused_ms = 1250;
    info.capture_mode = 2;
    info.has_video_info = true;
    info.video_codec = 1;
    info.video_profile = 3;
    info.width = 2560;
    info.height = 1440;
    info.fps_numerator = 60;
    info.fps_denominator = 1;
    info.frames = 18045;
    info.dropped_frames = 3;
    info.hardware_encoder = true;
    info.fragmented = false;
    info.has_audio_info = true;
    info.has_audio_stream = true;
    info.audio_codec = 1;
    info.audio_sample_rate = 48000;
    info.audio_channels = 2;
    // The track list holds a count and the kinds in order; each kind renders as its name in the
    // tracks array.
    info.audio_tracks = {2, {AudioTrackKind::mix, AudioTrackKind::microphone}};
    info.microphone = true;
    info.system_audio = false;
    info.dropped_audio = 7;
    info.dropped_audio_encoder = 2;
    info.dropped_audio_capture = 5;
    return info;
}

std::string render(const ManifestInfo& info) {
    // Static so the document-sized buffer does not sit on the stack; the std::string copy taken on
    // return keeps each result independent of the next call.
    static char out[manifest_document_capacity];
    EXPECT_TRUE(render_manifest_json(info, hash_abc, out));
    return out;
}

// The expected document for full_recording. Here capture mode 2 renders as "monitor", video codec
// 1 as "hevc", profile 3 as "main10" and audio codec 1 as "flac", and fps 60/1 as a plain integer.
std::string full_document() {
    return "{\n"
           "  \"schema_version\": 1,\n"
           "  \"app\": \"Vorlith\",\n"
           "  \"app_version\": \"3.4.0-beta2\",\n"
           "  \"result\": \"ok\",\n"
           "  \"file\": {\n"
           "    \"path\": \"C:\\\\Users\\\\Ana\\\\Videos\\\\20250131_142501.mp4\",\n"
           "    \"name\": \"20250131_142501.mp4\",\n"
           "    \"size_bytes\": 123456789,\n"
           "    \"sha256\": \"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\"\n"
           "  },\n"
           "  \"started_at\": \"2025-01-31T14:25:01.250Z\",\n"
           "  \"ended_at\": \"2025-01-31T14:30:02.999Z\",\n"
           "  \"duration_ms\": 300750,\n"
           "  \"paused_ms\": 1250,\n"
           "  \"capture_mode\": \"monitor\",\n"
           "  \"video\": {\n"
           "    \"codec\": \"hevc\",\n"
           "    \"profile\": \"main10\",\n"
           "    \"width\": 2560,\n"
           "    \"height\": 1440,\n"
           "    \"fps\": 60,\n"
           "    \"frames\": 18045,\n"
           "    \"dropped_frames\": 3,\n"
           "    \"hardware_encoder\": true,\n"
           "    \"fragmented\": false\n"
           "  },\n"
           "  \"audio\": {\n"
           "    \"codec\": \"flac\",\n"
           "    \"sample_rate\": 48000,\n"
           "    \"channels\": 2,\n"
           "    \"tracks\": [\"Mix\", \"Microphone\"],\n"
           "    \"microphone\": true,\n"
           "    \"system_audio\": false,\n"
           "    \"dropped_audio\": 7,\n"
           "    \"dropped_audio_encoder\": 2,\n"
           "    \"dropped_audio_capture\": 5\n"
           "  }\n"
           "}\n";
}

// `doc` with the text `from` (which must occur) replaced by `to`.
std::string replaced(std::string doc, const std::string& from, const std::string& to) {
    const size_t at = doc.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // When the text is missing, the document is returned unchanged so the comparison that follows
    // still runs and shows the difference.
    if (at != std::string::npos) doc.replace(at, from.size(), to);
    return doc;
}

TEST(ManifestDocument, FullRecordingByteForByte) {
    EXPECT_EQ(render(full_recording()), full_document());
}

TEST(ManifestDocument, RecoveredFileHasOnlyResultAndFile) {
    ManifestInfo info;
    // A recovered file only has a path and a size, so every time, video and audio member renders
    // as null; the name is the path's last component.
    build_recovered_manifest_info(info, L"D:\\rec\\20250131_142501-recovered-1.mp4", 40960);
    const std::string want =
        "{\n"
        "  \"schema_version\": 1,\n"
        "  \"app\": \"Vorlith\",\n"
        "  \"app_version\": \"3.4.0-beta2\",\n"
        "  \"result\": \"recovered\",\n"
        "  \"file\": {\n"
        "    \"path\": \"D:\\\\rec\\\\20250131_142501-recovered-1.mp4\",\n"
        "    \"name\": \"20250131_142501-recovered-1.mp4\",\n"
        "    \"size_bytes\": 40960,\n"
        "    \"sha256\": \"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\"\n"
        "  },\n"
        "  \"started_at\": null,\n"
        "  \"ended_at\": null,\n"
        "  \"duration_ms\": null,\n"
        "  \"paused_ms\": null,\n"
        "  \"capture_mode\": null,\n"
        "  \"video\": {\n"
        "    \"codec\": null,\n"
        "    \"profile\": null,\n"
        "    \"width\": null,\n"
        "    \"height\": null,\n"
        "    \"fps\": null,\n"
        "    \"frames\": null,\n"
        "    \"dropped_frames\": null,\n"
        "    \"hardware_encoder\": null,\n"
        "    \"fragmented\": null\n"
        "  },\n"
        "  \"audio\": {\n"
        "    \"codec\": null,\n"
        "    \"sample_rate\": null,\n"
        "    \"channels\": null,\n"
        "    \"tracks\": null,\n"
        "    \"microphone\": null,\n"
        "    \"system_audio\": null,\n"
        "    \"dropped_audio\": null,\n"
        "    \"dropped_audio_encoder\": null,\n"
        "    \"dropped_audio_capture\": null\n"
        "  }\n"
        "}\n";
    EXPECT_EQ(render(info), want);
}

TEST(ManifestDocument, WithoutAudioStreamOnlyStreamMembersAreNull) {
    ManifestInfo info = full_recording();
    // Without an audio stream, codec, sample rate, channels and tracks turn null, but the
    // microphone, system audio and drop members keep their values.
    info.has_audio_stream = false;
    const std::string want = replaced(
        full_document(),
        "    \"codec\": \"flac\",\n    \"sample_rate\": 48000,\n    \"channels\": 2,\n    \"tracks\": "
        "[\"Mix\", "
        "\"Microphone\"],\n",
        "    \"codec\": null,\n    \"sample_rate\": null,\n    \"channels\": null,\n    \"tracks\": null,\n");
    EXPECT_EQ(render(info), want);
}

TEST(ManifestDocument, FrameRateForms) {
    struct Case {
        uint32_t num, den;
        const char* fps;
    };
    // A whole rate renders as an integer even when reduced from 120/4; other rates take two
    // decimals, so 30000/1001 is 29.97 and 25/2 is 12.50; a zero denominator renders null.
    const Case cases[] = {
        {30, 1, "30"},  {30000, 1001, "29.97"}, {60000, 1001, "59.94"},
        {120, 4, "30"}, {25, 2, "12.50"},       {30, 0, "null"},
    };
    for (const Case& c : cases) {
        ManifestInfo info = full_recording();
        info.fps_numerator = c.num;
        info.fps_denominator = c.den;
        const std::string want =
            replaced(full_document(), "    \"fps\": 60,\n", std::string("    \"fps\": ") + c.fps + ",\n");
        EXPECT_EQ(render(info), want)
            << c.num << "/" << c.den << ": the other video members keep their values";
    }
}

TEST(ManifestDocument, UnknownCodesAndModes) {
    ManifestInfo info = full_recording();
    // Codes outside the known range render as "unknown" rather than null; audio codec 0 is a known
    // code and renders as "aac".
    info.capture_mode = 9;
    info.video_codec = 5;
    info.video_profile = -1;
    info.audio_codec = 0;
    const std::string doc = render(info);
    EXPECT_NE(doc.find("  \"capture_mode\": \"unknown\",\n"), std::string::npos);
    EXPECT_NE(doc.find("    \"codec\": \"unknown\",\n    \"profile\": \"unknown\",\n"), std::string::npos);
    EXPECT_NE(doc.find("    \"codec\": \"aac\",\n"), std::string::npos);
}

TEST(ManifestDocument, PathWithSpecialCharactersIsEscapedInPathAndName) {
    ManifestInfo info = full_recording();
    // The literal is split after the escape for the accented letter so the next character "d" is
    // not read as more hex digits of it.
    info.recording_path = L"C:\\V\x00ed"
                          L"deos\\\"a\"\tb\x0001\x65e5.mp4";
    const std::string doc = render(info);
    EXPECT_NE(doc.find("    \"path\": \"C:\\\\V\xc3\xad"
                       "deos\\\\\\\"a\\\"\\tb\\u0001\xe6\x97\xa5.mp4\",\n"),
              std::string::npos)
        << doc;
    // The name is everything after the last backslash; the escaped quotation marks inside it do
    // not split it.
    EXPECT_NE(doc.find("    \"name\": \"\\\"a\\\"\\tb\\u0001\xe6\x97\xa5.mp4\",\n"), std::string::npos)
        << doc;
}

TEST(ManifestDocument, LongPathsFitUntilTheDocumentIsFull) {
    static char out[manifest_document_capacity];
    ManifestInfo info = full_recording();
    // The worst case of a short path: 259 control characters, six bytes each once escaped, in both
    // path and name.
    info.recording_path = std::wstring(259, L'\x01');
    EXPECT_TRUE(render_manifest_json(info, hash_abc, out));
    EXPECT_LT(strlen(out), 8191u);

    // A folder of 3000 characters: the path goes in whole, never cut.
    const std::wstring deep = L"C:\\" + std::wstring(3000, L'd') + L"\\20250131_142501.mp4";
    info.recording_path = deep;
    ASSERT_TRUE(render_manifest_json(info, hash_abc, out));
    EXPECT_NE(
        std::string(out).find("\"path\": \"C:\\\\" + std::string(3000, 'd') + "\\\\20250131_142501.mp4\""),
        std::string::npos);

    // A path whose text no longer fits the document: nothing is rendered (and so nothing written).
    info.recording_path = L"C:\\" + std::wstring(8000, L'd') + L"\\x.mp4";
    EXPECT_FALSE(render_manifest_json(info, hash_abc, out));
    EXPECT_STREQ(out, "");
}

TEST(UtcTimestamp, KnownInstants) {
    struct Case {
        uint64_t filetime;
        const wchar_t* want;
    };
    // Zero is the first instant FILETIME can express; the largest signed 64-bit value still
    // formats with a five-digit year, and any value with the top bit set yields empty text.
    const Case cases[] = {
        {0, L"1601-01-01T00:00:00.000Z"},
        {116444736000000000, L"1970-01-01T00:00:00.000Z"},
        {133590404960000000 + 7890000, L"2024-05-01T12:34:56.789Z"},
        {133537247990000000 + 9999, L"2024-02-29T23:59:59.000Z"},
        {125962560000000000, L"2000-02-29T00:00:00.000Z"},
        {157520160000000000 - 10000, L"2100-02-28T23:59:59.999Z"},
        {157520160000000000, L"2100-03-01T00:00:00.000Z"},
        {0x7FFFFFFFFFFFFFFF, L"30828-09-14T02:48:05.477Z"},
        {0x8000000000000000, L""},
    };
    for (const Case& c : cases) {
        wchar_t out[utc_timestamp_capacity];
        // Milliseconds are cut, never rounded, so 9999 units (under 1 ms) leave .000 and 10000
        // units short of a second leave .999.
        format_utc_timestamp(c.filetime, out);
        EXPECT_STREQ(out, c.want) << c.filetime;
    }
}

// The facts of a one-minute 30000/1001 recording at a 10 MHz performance counter.
ManifestFacts sample_facts() {
    // Zero-initialised first, so members not set here stay 0, false or empty, which the tests rely
    // on, such as a track list with no entries.
    ManifestFacts f{};
    f.final_path = L"C:\\rec\\clip.mp4";
    f.start_time_valid = true;
    f.start_time = t_2025_01_31_14_25_01;
    f.stopped = true;
    f.stop_time = t_2025_01_31_14_30_02;
    f.capture_mode = 1;
    f.video_codec = 0;
    f.video_profile = 2;
    f.fragmented = true;
    f.system_audio = true;
    f.audio_codec = 0;
    f.audio_channels = 2;
    f.audio_sample_rate = 44100;
    f.qpc_frequency = 10000000;
    // At a 10 MHz clock one tick is 0.1 microseconds, so 25000001 ticks are 2500.0001 ms,
    // truncated to 2500.
    f.paused_ticks = 25000001; // 2500.0001 ms
    f.output_width = 1920;
    f.output_height = 1080;
    f.framerate_num = 30000;
    f.framerate_den = 1001;
    f.audio_stream = 1;
    f.frames_written = 1798;
    f.encoder_audio_dropped = 4;
    f.dropped_frames = 11;
    f.system_capture_drops = 6;
    f.mic_capture_drops = 9;
    f.duration = 600000000; // 60 s exactly
    f.ticks_per_second = 10000000;
    // time_base marks the first sample; last_video_time minus time_base is the span of written
    // video, here 595000000 units or 59.5 s.
    f.time_base = 5000;
    f.have_video = true;
    f.last_video_time = 5000 + 595000000; // 59.5 s after the first sample
    return f;
}

TEST(ManifestFill, CopiesFactsAndComputesCounters) {
    ManifestInfo info;
    build_manifest_info(info, sample_facts(), false);
    EXPECT_EQ(info.recording_path, L"C:\\rec\\clip.mp4");
    EXPECT_STREQ(info.result, L"ok");
    EXPECT_TRUE(info.has_times);
    EXPECT_EQ(info.started_at, t_2025_01_31_14_25_01);
    EXPECT_EQ(info.ended_at, t_2025_01_31_14_30_02);
    EXPECT_TRUE(info.has_video_info);
    EXPECT_EQ(info.fps_numerator, 30000u);
    EXPECT_EQ(info.fps_denominator, 1001u);
    EXPECT_EQ(info.video_profile, 2);
    EXPECT_TRUE(info.fragmented);
    EXPECT_EQ(info.frames, 1798u);
    EXPECT_EQ(info.dropped_frames, 11u);
    EXPECT_EQ(info.dropped_audio_encoder, 4u);
    // Capture drops are system plus microphone, 6 + 9 = 15; total audio drops add the encoder's 4,
    // giving 19.
    EXPECT_EQ(info.dropped_audio_capture, 15u);
    EXPECT_EQ(info.dropped_audio, 19u);
    EXPECT_EQ(info.paused_ms, 2500u) << "rounded down";
    EXPECT_EQ(info.duration_ms, 60000u) << "the file length is longer than the sample span";
    EXPECT_TRUE(info.has_audio_stream);
    EXPECT_EQ(info.audio_sample_rate, 44100u);
    EXPECT_EQ(info.size_bytes, 0u) << "the size is read from the file by the caller";
    // An empty track list in the facts yields one track of the mixed kind; a given list is copied
    // as it stands.
    ASSERT_EQ(info.audio_tracks.count, 1u) << "facts without a track list: the one mixed track";
    EXPECT_EQ(info.audio_tracks.kinds[0], AudioTrackKind::mixed);
    ManifestFacts separate = sample_facts();
    separate.audio_tracks = {2, {AudioTrackKind::mix, AudioTrackKind::system}};
    build_manifest_info(info, separate, false);
    ASSERT_EQ(info.audio_tracks.count, 2u);
    EXPECT_EQ(info.audio_tracks.kinds[1], AudioTrackKind::system);

    // The third argument only switches the result to stopped_early; the same facts otherwise give
    // the same info.
    build_manifest_info(info, sample_facts(), true);
    EXPECT_STREQ(info.result, L"stopped_early");
}

TEST(ManifestFill, DurationRules) {
    struct Case {
        int64_t duration, last_video_offset;
        bool have_video;
        uint32_t framerate_num;
        uint64_t want_ms;
        const char* why;
    };
    // Duration is the larger of the file length and the video span plus one frame interval,
    // rounded up to whole ms. For example, 59.5 s plus 1001/30000 s (33.37 ms) is 59533.37 ms,
    // which rounds up to 59534, beating the 10 s file length.
    const Case cases[] = {
        {600000000, 595000000, true, 30000, 60000, "file length wins when longer"},
        {100000000, 595000000, true, 30000, 59534, "span 59.5 s plus 1001/30000 s, rounded up"},
        {100000000, 595000000, false, 30000, 10000, "no video: the file length only"},
        {1, 0, false, 30000, 1, "one 100-ns unit rounds up to 1 ms"},
        {0, 0, false, 30000, 0, "nothing known"},
        {-5, 0, false, 30000, 0, "a negative length stays 0"},
        {0, 590000000, true, 0, 59000, "no frame rate: no frame interval (and no division by zero)"},
    };
    for (const Case& c : cases) {
        ManifestFacts f = sample_facts();
        f.duration = c.duration;
        f.last_video_time = f.time_base + c.last_video_offset;
        f.have_video = c.have_video;
        f.framerate_num = c.framerate_num;
        ManifestInfo info;
        build_manifest_info(info, f, false);
        EXPECT_EQ(info.duration_ms, c.want_ms) << c.why;
    }
    ManifestFacts f = sample_facts();
    // With time_base 0 the span is not used, so a file length of 0 gives a duration of 0 however
    // large last_video_time is.
    f.time_base = 0; // the encoder never saw a first sample
    f.duration = 0;
    ManifestInfo info;
    build_manifest_info(info, f, false);
    EXPECT_EQ(info.duration_ms, 0u);
}

TEST(ManifestFill, NullRulesFollowTheFacts) {
    ManifestFacts f = sample_facts();
    // No audio stream, no stop and no clock frequency: each removes only the members that depend
    // on it, as the checks below trace.
    f.audio_stream = -1;
    f.stopped = false;
    f.qpc_frequency = 0;
    ManifestInfo info;
    build_manifest_info(info, f, false);
    EXPECT_FALSE(info.has_audio_stream);
    EXPECT_TRUE(info.has_audio_info);
    EXPECT_EQ(info.audio_sample_rate, 0u) << "audio format only with a stream";
    EXPECT_EQ(info.audio_channels, 0u);
    EXPECT_FALSE(info.has_times) << "no stop time";
    EXPECT_EQ(info.started_at, t_2025_01_31_14_25_01) << "the start time is still copied";
    EXPECT_TRUE(info.has_video_info) << "width, height and frame rate are known";
    EXPECT_EQ(info.paused_ms, 0u) << "no clock frequency";

    static char out[manifest_document_capacity];
    // has_times false renders started_at as null even though the start time itself is kept in the
    // info.
    ASSERT_TRUE(render_manifest_json(info, hash_abc, out));
    std::string doc = out;
    EXPECT_NE(doc.find("  \"started_at\": null,\n"), std::string::npos);
    EXPECT_NE(doc.find("    \"system_audio\": true,\n"), std::string::npos);

    // The video group is null as a whole when any of width, height and frame rate is unknown.
    struct Case {
        uint32_t width, height, framerate_num;
        const char* why;
    };
    // Each case leaves exactly one of the three required video facts at 0, and the whole video
    // group must then render as null, frames included.
    const Case cases[] = {
        {0, 1080, 30000, "no width"},
        {1920, 0, 30000, "no height"},
        {1920, 1080, 0, "no frame rate"},
    };
    for (const Case& c : cases) {
        f = sample_facts();
        f.output_width = c.width;
        f.output_height = c.height;
        f.framerate_num = c.framerate_num;
        build_manifest_info(info, f, false);
        EXPECT_FALSE(info.has_video_info) << c.why;
        ASSERT_TRUE(render_manifest_json(info, hash_abc, out)) << c.why;
        doc = out;
        EXPECT_NE(
            doc.find("  \"video\": {\n    \"codec\": null,\n    \"profile\": null,\n    \"width\": null,\n"
                     "    \"height\": null,\n    \"fps\": null,\n    \"frames\": null,\n"),
            std::string::npos)
            << c.why;
    }
}

} // namespace
