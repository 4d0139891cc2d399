#pragma once
// The recording manifest: the record that describes one finished recording, the facts the stop
// sequence hands over to fill it, and the rendering of the JSON document. Portable: includes no
// Windows header. Hashing and writing the file are manifest_file.h.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/audio_tracks.h"

inline constexpr size_t manifest_document_capacity = 8192; // the document is at most 8191 bytes
inline constexpr size_t utc_timestamp_capacity = 32;
inline constexpr size_t sha256_hex_capacity = 65; // 64 lowercase hexadecimal digits and a NUL

inline constexpr wchar_t manifest_result_ok[] = L"ok";
inline constexpr wchar_t manifest_result_stopped_early[] = L"stopped_early";
inline constexpr wchar_t manifest_result_recovered[] = L"recovered";

// One finished recording. Cleared (assigned ManifestInfo{}) before it is filled, so whatever a filler
// leaves alone is 0, false or empty. The paths have any length Windows takes; a document that does
// not fit manifest_document_capacity (a path of thousands of characters) is not rendered. The process-wide instance (manifest_file.h) is written only on the
// user-interface thread by the stop sequence; recovery uses a local one.
struct ManifestInfo {
    std::wstring recording_path;
    std::wstring manifest_path; // set by write_manifest; empty until then
    uint64_t size_bytes;
    uint64_t duration_ms;
    uint64_t paused_ms;
    uint64_t frames;
    uint64_t dropped_frames;
    uint64_t dropped_audio; // dropped_audio_encoder + dropped_audio_capture
    uint64_t dropped_audio_encoder;
    uint64_t dropped_audio_capture;
    uint32_t width;
    uint32_t height;
    uint32_t fps_numerator;
    uint32_t fps_denominator;
    int32_t capture_mode;  // 1 window, 2 monitor, 3 region
    int32_t video_codec;   // 0 H.264, 1 H.265, 2 AV1
    int32_t video_profile; // 0 base, 1 main, 2 high, 3 main 10
    int32_t audio_codec;   // 1 FLAC, anything else AAC
    uint32_t audio_channels;
    uint32_t audio_sample_rate;
    bool hardware_encoder;
    bool fragmented;
    bool has_video_info;
    bool has_audio_info;
    bool has_times;
    bool has_audio_stream;
    bool microphone;
    bool system_audio;
    AudioTrackList audio_tracks; // the file's audio tracks in order (with has_audio_stream)
    uint64_t started_at;         // FILETIME (UTC, 100-ns units since 1601)
    uint64_t ended_at;           // FILETIME taken as the stop began
    const wchar_t* result;       // manifest_result_ok, _stopped_early or _recovered
};

// What the stop sequence knows once every capture and encoder thread has ended: the recording's own
// facts, the encoder's settings and counters, and the capture loss totals.
struct ManifestFacts {
    const wchar_t* final_path;
    bool start_time_valid;
    uint64_t start_time; // FILETIME from GetSystemTimePreciseAsFileTime at the start
    bool stopped;
    uint64_t stop_time; // FILETIME taken as the very first step of the stop
    int32_t capture_mode;
    int32_t video_codec;
    int32_t video_profile;
    bool hardware_encoder;
    bool fragmented;
    bool system_audio;
    bool microphone;
    int32_t audio_codec;
    uint32_t audio_channels;
    uint32_t audio_sample_rate;
    int64_t paused_ticks; // performance-counter ticks
    int64_t qpc_frequency;
    // The encoder.
    uint32_t output_width;
    uint32_t output_height;
    uint32_t framerate_num;
    uint32_t framerate_den;
    int32_t audio_stream;        // stream index; negative when the file has no audio stream
    AudioTrackList audio_tracks; // the audio tracks the file has, in order
    uint64_t frames_written;
    uint64_t encoder_audio_dropped;
    int64_t duration;  // file length in 100-ns units taken when the encoder was finalised
    int64_t time_base; // time of the first written video sample, in ticks_per_second units
    int64_t ticks_per_second;
    bool have_video;
    int64_t last_video_time;
    // The capture path and the audio clients.
    uint64_t dropped_frames;
    uint64_t system_capture_drops;
    uint64_t mic_capture_drops;
};

// Clears `info` and fills everything but size_bytes (which needs the file system) from `facts`.
void build_manifest_info(ManifestInfo& info, const ManifestFacts& facts, bool stopped_early);

// Clears `info` and fills it for a recording renamed by start-up recovery: every value outside
// "result" and "file" is null in its manifest.
void build_recovered_manifest_info(ManifestInfo& info, const wchar_t* recording_path, uint64_t size_bytes);

// Renders the whole document into `out`; false when it did not fit (then nothing should be written).
bool render_manifest_json(const ManifestInfo& info, const char* sha256_hex,
                          char (&out)[manifest_document_capacity]);

// "2024-05-01T12:34:56.789Z" from a FILETIME, in UTC; the empty text for values the system cannot
// split (above 0x7FFFFFFFFFFFFFFF).
void format_utc_timestamp(uint64_t filetime, wchar_t (&out)[utc_timestamp_capacity]);
