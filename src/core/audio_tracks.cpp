/*
 * Builds a recording's ordered track list from the AudioTracks setting and the started sources. It
 * also names the tracks, one at a time or as a single comma-joined text for display.
 */
#include "core/audio_tracks.h"

#include <algorithm>
#include <cstring>

AudioTrackList audio_track_list(uint32_t audio_tracks_setting, const AudioTrackSources& sources) {
    AudioTrackList list{};
    // When neither source records, count stays 0 whatever the setting.
    if (!sources.system_side && !sources.microphone) return list;
    // A setting of 0 gives one mixed track even when both sources record.
    if (audio_tracks_setting == 0) {
        list.kinds[list.count++] = AudioTrackKind::mixed;
        return list;
    }
    // Example: a setting of 1 with an application-local system side and the microphone gives mix,
    // application, microphone, so count is 3, which max_audio_tracks holds.
    list.kinds[list.count++] = AudioTrackKind::mix;
    if (sources.system_side)
        list.kinds[list.count++] =
            sources.application_local ? AudioTrackKind::application : AudioTrackKind::system;
    if (sources.microphone) list.kinds[list.count++] = AudioTrackKind::microphone;
    return list;
}

const char* audio_track_name(AudioTrackKind kind) {
    switch (kind) {
    case AudioTrackKind::mix: return "Mix";
    case AudioTrackKind::system: return "System audio";
    case AudioTrackKind::application: return "Application audio";
    case AudioTrackKind::microphone: return "Microphone";
    default: return "Audio";
    }
}

void audio_track_names_text(const AudioTrackList& tracks, char* out, size_t capacity) {
    if (capacity == 0) return;
    out[0] = 0;
    size_t used = 0;
    const auto append = [&](const char* text) {
        // used never passes capacity - 1, so the subtraction cannot wrap and the closing zero
        // always fits.
        const size_t n = std::min(std::strlen(text), capacity - 1 - used);
        std::memcpy(out + used, text, n);
        used += n;
        out[used] = 0;
    };
    if (tracks.count == 0) append("None");
    for (uint32_t i = 0; i < tracks.count && i < max_audio_tracks; ++i) {
        if (i > 0) append(", ");
        append(audio_track_name(tracks.kinds[i]));
    }
}
