/*
 * Checks how an audio setting and the set of available sources become an ordered track list, what
 * each track kind is called, and how the joined names are cut to fit a buffer. With setting 0
 * every source folds into one track named "Audio"; with setting 1 a mix comes first and each
 * source present gets its own track.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/audio_tracks.h"

namespace {

// Joins the track names into a 128-character buffer; every expected string in these tables is well
// under that, so no case here is cut.
std::string names(const AudioTrackList& tracks) {
    char text[128];
    audio_track_names_text(tracks, text, sizeof text);
    return text;
}

TEST(AudioTracks, TrackListBySourcesAndSetting) {
    struct Case {
        uint32_t setting;
        AudioTrackSources sources;
        const char* want;
    };
    const Case cases[] = {
        {0, {false, false, false}, "None"},
        {1, {false, false, false}, "None"},
        {0, {true, false, false}, "Audio"},
        {0, {true, true, true}, "Audio"},
        {0, {false, false, true}, "Audio"},
        {1, {true, false, false}, "Mix, System audio"},
        {1, {true, true, false}, "Mix, Application audio"},
        {1, {false, false, true}, "Mix, Microphone"},
        {1, {false, true, true}, "Mix, Microphone"}, // no system client: the flag names nothing
        {1, {true, false, true}, "Mix, System audio, Microphone"},
        {1, {true, true, true}, "Mix, Application audio, Microphone"},
    };
    for (const Case& c : cases) {
        const AudioTrackList tracks = audio_track_list(c.setting, c.sources);
        EXPECT_EQ(names(tracks), c.want)
            << "setting " << c.setting << " system " << c.sources.system_side << " local "
            << c.sources.application_local << " mic " << c.sources.microphone;
    }
}

TEST(AudioTracks, TheMixComesFirstAndEachKindHasItsFileName) {
    const AudioTrackList all = audio_track_list(1, {true, false, true});
    ASSERT_EQ(all.count, 3u);
    EXPECT_EQ(all.kinds[0], AudioTrackKind::mix);
    EXPECT_EQ(all.kinds[1], AudioTrackKind::system);
    EXPECT_EQ(all.kinds[2], AudioTrackKind::microphone);
    EXPECT_STREQ(audio_track_name(AudioTrackKind::application), "Application audio");
    EXPECT_STREQ(audio_track_name(AudioTrackKind::mixed), "Audio");
}

// An 8-character buffer holds 7 characters and the terminator, so "Mix, Application audio,
// Microphone" stops at "Mix, Ap"; a one-character buffer gets only the terminator.
TEST(AudioTracks, NamesTextIsCutAndTerminated) {
    char text[8];
    audio_track_names_text(audio_track_list(1, {true, true, true}), text, sizeof text);
    EXPECT_STREQ(text, "Mix, Ap");
    char none[1] = {'x'};
    audio_track_names_text(audio_track_list(1, {true, true, true}), none, sizeof none);
    EXPECT_EQ(none[0], 0);
}

} // namespace
