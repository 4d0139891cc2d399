// The "Recording Saved" summary and the geometry that fits the window to it.
#include <gtest/gtest.h>

#include <cwchar>
#include <functional>
#include <string>

#include "output/saved_summary.h"

namespace {

// Every field has a known value, so each summary line is predictable, and the other tests change
// one field at a time from here. The expected text in the next test shows how these values read:
// video codec 0 with profile 2 reads "H.264 (High)" and audio codec 0 reads "AAC".
ManifestInfo sample_info() {
    ManifestInfo info{};
    info.recording_path = L"C:\\Videos\\20240501_123456.mp4";
    info.manifest_path = L"C:\\Videos\\20240501_123456.mp4.json";
    info.has_times = true;
    info.duration_ms = 3723999; // 1 h 2 min 3.999 s
    info.width = 1920;
    info.height = 1080;
    info.fps_numerator = 30;
    info.fps_denominator = 1;
    info.video_codec = 0;
    info.video_profile = 2;
    info.has_video_info = true;
    info.has_audio_stream = true;
    info.microphone = true;
    info.system_audio = true;
    info.audio_codec = 0;
    info.audio_sample_rate = 48000;
    info.audio_channels = 2;
    info.dropped_frames = 3;
    info.dropped_audio = 5;
    // 10485760 = 10 × 1048576, so the size is shown in binary megabytes as "10.0 MB".
    info.size_bytes = 10485760;
    // Capture mode 2 is the case NoAppAudioLineNeedsEveryCondition calls a monitor recording, so
    // the sample never shows the no-app-audio line; the tests that want that line set mode 1.
    info.capture_mode = 2;
    return info;
}

// Fills a stack buffer of saved_summary_capacity wide characters and copies it up to its first
// null, so the builder must end the text inside that capacity. The default extras are the state
// LineRules starts from: manifest written, no per-application local audio, peak level 0.5.
std::wstring summary(const ManifestInfo& info, SavedSummaryExtras extras = {true, false, 0.5f}) {
    wchar_t text[saved_summary_capacity];
    build_saved_summary_text(info, extras, text);
    return text;
}

// The whole text in one comparison: the recording's file name without its folders, a blank line,
// one line per fact, a blank line, then the manifest's file name, with no final line end.
TEST(SavedSummary, WholeTextOfATypicalRecording) {
    EXPECT_EQ(summary(sample_info()), L"20240501_123456.mp4\n\n"
                                      L"Duration: 01:02:03\n"
                                      L"Resolution: 1920x1080\n"
                                      L"Frame rate: 30 fps\n"
                                      L"Codec: H.264 (High)\n"
                                      L"Audio: Microphone + system audio (AAC, 48.0 kHz, stereo)\n"
                                      L"Dropped frames: 3\n"
                                      L"Dropped audio: 5\n"
                                      L"Size: 10.0 MB\n\n"
                                      L"Manifest: 20240501_123456.mp4.json");
}

TEST(SavedSummary, LineRules) {
    // Each case makes one change to the sample and expects one fragment; the fragment keeps its
    // neighbouring line ends so it matches a whole line rather than the start of a longer one.
    struct Case {
        std::function<void(ManifestInfo&, SavedSummaryExtras&)> change;
        const wchar_t* want; // a piece of the text, with its line ends
        const char* why;
    };
    // Worked numbers: 90000000 ms is 25 h and 360000000000 ms is 100000 h, neither wrapped;
    // 30000/1001 is about 29.97; 120/2 divides evenly to 60, so no decimals; 1572864 is 1.5 ×
    // 1048576.
    const Case cases[] = {
        {[](ManifestInfo& i, SavedSummaryExtras&) { i.duration_ms = 90000000; }, L"\nDuration: 25:00:00\n",
         "25 hours are not wrapped at 24"},
        {[](ManifestInfo& i, SavedSummaryExtras&) { i.duration_ms = 360000000000ull; },
         L"\nDuration: 100000:00:00\n", "very long"},
        {[](ManifestInfo& i, SavedSummaryExtras&) { i.has_times = false; }, L"\nDuration: unknown\n",
         "no timing information"},
        {[](ManifestInfo& i, SavedSummaryExtras&) { i.size_bytes = 0; }, L"\nSize: unknown\n", "size 0"},
        {[](ManifestInfo& i, SavedSummaryExtras&) { i.size_bytes = 1572864; }, L"\nSize: 1.5 MB\n",
         "1.5 MiB"},
        {[](ManifestInfo& i, SavedSummaryExtras&) { i.fps_numerator = 30000, i.fps_denominator = 1001; },
         L"\nFrame rate: 29.97 fps\n", "NTSC rate"},
        {[](ManifestInfo& i, SavedSummaryExtras&) { i.fps_numerator = 120, i.fps_denominator = 2; },
         L"\nFrame rate: 60 fps\n", "divisible"},
        {[](ManifestInfo& i, SavedSummaryExtras&) { i.fps_denominator = 0; }, L"\nFrame rate: unknown\n",
         "no rate"},
        {[](ManifestInfo& i, SavedSummaryExtras&) { i.width = i.height = 0; }, L"\nResolution: 0x0\n",
         "unknown size"},
        {[](ManifestInfo& i, SavedSummaryExtras&) { i.has_video_info = false; }, L"\nCodec: H.264\n",
         "no profile without video facts"},
        {[](ManifestInfo& i, SavedSummaryExtras&) { i.video_codec = 1, i.video_profile = 3; },
         L"\nCodec: H.265/HEVC (Main 10)\n", "HEVC"},
        {[](ManifestInfo& i, SavedSummaryExtras&) {
             // The comma operator makes the four assignments one statement.
             i.system_audio = false, i.audio_codec = 1, i.audio_sample_rate = 44100, i.audio_channels = 1;
         },
         L"\nAudio: Microphone (FLAC, 44.1 kHz, mono)\n", "microphone only, FLAC"},
        {[](ManifestInfo& i, SavedSummaryExtras&) { i.microphone = false; },
         L"\nAudio: System audio (AAC, 48.0 kHz, stereo)\n", "system audio only"},
        {[](ManifestInfo& i, SavedSummaryExtras&) { i.microphone = i.system_audio = false; },
         L"\nAudio: None (AAC, 48.0 kHz, stereo)\n", "a stream without a named source"},
        {[](ManifestInfo& i, SavedSummaryExtras&) { i.has_audio_stream = false; }, L"\nAudio: None\n",
         "no audio stream"},
        {[](ManifestInfo& i, SavedSummaryExtras& e) {
             // With capture mode 1 and local audio on, a peak of 0.004 still counts as silence,
             // and the line sits between the Audio line and the dropped-frames line. The next test
             // shows 0.0041 counts as sound, so the threshold lies between the two.
             i.capture_mode = 1, e.application_local_audio = true, e.system_peak_level = 0.004f;
         },
         L"stereo)\nNo app audio - for calls, turn Local Audio off.\nDropped frames: 3\n",
         "silent per-application audio of a window"},
        {[](ManifestInfo& i, SavedSummaryExtras& e) {
             i.capture_mode = 1, e.application_local_audio = true, e.system_peak_level = 0.0f;
         },
         L"stereo)\nNo app audio - for calls, turn Local Audio off.\n", "no sound at all"},
        {[](ManifestInfo&, SavedSummaryExtras& e) { e.manifest_written = false; },
         L"\n\nManifest: not written (see warning)", "failed manifest"},
        {[](ManifestInfo& i, SavedSummaryExtras&) { i.recording_path = L"clip.mp4"; }, L"clip.mp4\n\n",
         "a bare file name"},
    };
    // Each case starts from a fresh sample and the default extras, so no change carries into the
    // next case.
    for (const Case& c : cases) {
        ManifestInfo info = sample_info();
        SavedSummaryExtras extras{true, false, 0.5f};
        c.change(info, extras);
        const std::wstring text = summary(info, extras);
        // Only the fragment is looked for; the rest of the text is not checked here.
        EXPECT_NE(text.find(c.want), std::wstring::npos) << c.why;
    }
}

// The starting state shows the line: capture mode 1, local audio on and a peak of 0. Each case
// undoes exactly one condition, and that alone must remove the line.
TEST(SavedSummary, NoAppAudioLineNeedsEveryCondition) {
    struct Case {
        std::function<void(ManifestInfo&, SavedSummaryExtras&)> change;
        const char* why;
    };
    const Case cases[] = {
        {[](ManifestInfo&, SavedSummaryExtras& e) { e.system_peak_level = 0.0041f; }, "some sound"},
        {[](ManifestInfo& i, SavedSummaryExtras&) { i.capture_mode = 2; }, "a monitor recording"},
        {[](ManifestInfo&, SavedSummaryExtras& e) { e.application_local_audio = false; },
         "whole-system audio"},
        {[](ManifestInfo& i, SavedSummaryExtras&) { i.system_audio = false; }, "no system audio"},
        {[](ManifestInfo& i, SavedSummaryExtras&) { i.has_audio_stream = false; }, "no audio stream"},
    };
    for (const Case& c : cases) {
        ManifestInfo info = sample_info();
        info.capture_mode = 1;
        SavedSummaryExtras extras{true, true, 0.0f};
        c.change(info, extras);
        EXPECT_EQ(summary(info, extras).find(L"No app audio"), std::wstring::npos) << c.why;
    }
}

// The file name alone is 250 characters after "C:\", and the manifest name is longer still. The
// first 252 characters must be the whole name plus its two line ends. The text must also stay
// shorter than the capacity, so the ending null fits.
TEST(SavedSummary, LongPathIsCutNotOverrun) {
    ManifestInfo info = sample_info();
    std::wstring name(250, L'x');
    info.recording_path = L"C:\\" + name;
    info.manifest_path = L"C:\\" + name + L".json";
    const std::wstring text = summary(info);
    EXPECT_EQ(text.substr(0, 252), name + L"\n\n");
    EXPECT_LT(text.size(), saved_summary_capacity);
}

// A backslash, a slash or a drive colon each ends the folder part; a bare name comes back whole,
// and an empty path stays empty.
TEST(SavedSummary, FileNamePart) {
    EXPECT_EQ(std::wstring(path_file_name(L"C:\\a\\b.mp4")), L"b.mp4");
    EXPECT_EQ(std::wstring(path_file_name(L"C:/a/b.mp4")), L"b.mp4");
    EXPECT_EQ(std::wstring(path_file_name(L"C:b.mp4")), L"b.mp4");
    EXPECT_EQ(std::wstring(path_file_name(L"b.mp4")), L"b.mp4");
    EXPECT_EQ(std::wstring(path_file_name(L"")), L"");
}

// The limit is 700 × dpi / 96: 120 gives 875, 144 gives 1050 and 192 gives 1400.
TEST(SavedWindowFit, WrapLimitIs700PixelsScaled) {
    EXPECT_EQ(saved_text_width_limit(96), 700);
    EXPECT_EQ(saved_text_width_limit(120), 875);
    EXPECT_EQ(saved_text_width_limit(144), 1050);
    EXPECT_EQ(saved_text_width_limit(192), 1400);
}

TEST(SavedWindowFit, SizesAndCentresTheWindow) {
    struct Case {
        SavedFitInput in;
        SavedFit want;
        const char* why;
    };
    // The numbers add up as follows in the first case. The window is 518 = 502 + 16 wide and 288 =
    // 249 + 39 tall. It is centred at x = (1920 − 518) / 2 = 701 and y = (1040 − 288) / 2 = 376.
    // The text column widens to 498 − 12 = 486, the buttons sit at y = 8 + 202 + 8 = 218, and the
    // client height is 218 + 23 + 8 = 249.
    const Case cases[] = {
        {{96, 300, 200, 12, 498, 23, 16, 39, true, 0, 0, 1920, 1040},
         {701, 376, 518, 288, 502, 249, 8, 8, 486, 202, 8, 218},
         "96 DPI, narrow text: the button row sets the width"},
        {{144, 1050, 600, 18, 747, 35, 24, 58, true, 1920, 0, 3840, 1040},
         {2331, 154, 1098, 732, 1074, 674, 12, 12, 1050, 603, 172, 627},
         "144 DPI, text wrapped at 1050: buttons centred under it"},
        {{96, 1200, 900, 12, 498, 23, 16, 39, true, 100, 50, 900, 650},
         {100, 50, 1232, 988, 1216, 949, 8, 8, 1200, 902, 365, 918},
         "larger than the work area: its top-left corner"},
        {{96, 300, 200, 12, 498, 23, 16, 39, false, 0, 0, 0, 0},
         {0, 0, 518, 288, 502, 249, 8, 8, 486, 202, 8, 218},
         "no monitor information"},
    };
    // In the second case, x = 1920 + (3840 − 1920 − 1098) / 2 = 2331, and the buttons move right
    // by 12 + (1050 − 729) / 2, rounded down to 172. The values are compared as two arrays so a
    // failure names the index of the value that differs.
    for (const Case& c : cases) {
        SavedFit f{};
        ASSERT_TRUE(fit_saved_window(c.in, f)) << c.why;
        const int got[] = {
            f.x,      f.y,      f.window_width, f.window_height, f.client_width, f.client_height,
            f.text_x, f.text_y, f.text_width,   f.text_height,   f.button_shift, f.button_y};
        const SavedFit& w = c.want;
        const int want[] = {
            w.x,      w.y,      w.window_width, w.window_height, w.client_width, w.client_height,
            w.text_x, w.text_y, w.text_width,   w.text_height,   w.button_shift, w.button_y};
        for (size_t i = 0; i < std::size(got); ++i)
            EXPECT_EQ(got[i], want[i]) << c.why << " (value " << i << ")";
    }
}

// A text height of zero or a text width of zero makes the fit return false.
TEST(SavedWindowFit, EmptyTextChangesNothing) {
    SavedFit f{};
    EXPECT_FALSE(fit_saved_window({96, 0, 200, 12, 498, 23, 16, 39, true, 0, 0, 1920, 1040}, f));
    EXPECT_FALSE(fit_saved_window({96, 300, 0, 12, 498, 23, 16, 39, true, 0, 0, 1920, 1040}, f));
}

// Unlike the summary's file-name line, the question keeps the full path at every length up to
// 32000 characters.
TEST(SavedDeleteQuestion, NamesTheWholePathAndEndsWithItsLastSentence) {
    const std::wstring folder = L"C:\\Users\\Ana\\Videos\\";
    // For lengths 0 and 20 the padding loop never runs, because the folder alone is longer, so the
    // path is just the folder plus ".mp4".
    for (const size_t length : {0u, 20u, 259u, 560u, 577u, 600u, 1000u, 32000u}) {
        std::wstring path = folder;
        while (path.size() + 4 < length)
            path += L'n';
        path += L".mp4";
        const std::wstring question = saved_delete_question(path.c_str());
        EXPECT_EQ(question, L"Delete this recording?\n\n" + path + L"\n\nThis cannot be undone.")
            << "path of " << path.size() << " characters";
    }
}

} // namespace
