#pragma once
// Which audio tracks a recording has, in the order the file holds them: with AudioTracks off one mixed
// track; with it on the mix first, then each source that records on a track of its own (the system
// side, then the microphone). Every track is stamped on the same time line: the mixer hands them over
// together, frame by frame. Portable: no Windows header.
#include <cstddef>
#include <cstdint>

inline constexpr uint32_t max_audio_tracks = 3;

enum class AudioTrackKind : uint8_t {
    mixed,       // the only track (AudioTracks off)
    mix,         // the mix, first of several
    system,      // whole-system audio
    application, // application-local audio (with its whole-system fallback, when that is used)
    microphone,
};

// The audio clients a recording started.
struct AudioTrackSources {
    bool system_side;       // a system-audio client records
    bool application_local; // that client is application-local audio (else whole-system)
    bool microphone;        // the microphone client records
};

struct AudioTrackList {
    uint32_t count; // 0: no audio at all
    AudioTrackKind kinds[max_audio_tracks];
};

// The tracks for `audio_tracks_setting` (AudioTracks) and the clients that record.
AudioTrackList audio_track_list(uint32_t audio_tracks_setting, const AudioTrackSources& sources);

// The track's name in the file, which players and editors show: "Audio", "Mix", "System audio",
// "Application audio", "Microphone". UTF-8 (all ASCII).
const char* audio_track_name(AudioTrackKind kind);

// "Mix, System audio, Microphone": the names in order, joined with ", "; "None" without a track. Always
// terminated; cut when `capacity` is too small.
void audio_track_names_text(const AudioTrackList& tracks, char* out, size_t capacity);
