// The pre-flight dialog's portable rules: the estimates, the meters with a fake clock, the start
// checks, the test's limits and result text, the labels and the layout arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cwchar>
#include <iterator>
#include <string>

#include "core/settings.h"
#include "recording/output_names.h"
#include "ui/preflight/preflight_rules.h"

namespace {

// Drives the portable pre-flight rules with plain values and compares their text and numbers with
// exact expectations. Each test starts from defaults(), then changes only the Settings fields a
// rule reads before calling it. The text rules write into caller buffers sized by the capacity
// constants the rules header exports. The meter tests advance an int64 millisecond clock by hand
// instead of waiting. The layout test feeds fixed text heights and a work area, so every
// coordinate can be checked as a worked number; GiB is 1 << 30, so 100 * GiB is 107374182400
// bytes.
constexpr uint64_t GiB = 1ull << 30;

// Settings{} zeroes every field before settings_fill_defaults runs, so any field it leaves alone
// starts at zero. The folder is overwritten so that the "Folder:" line of the whole-text
// expectations always reads D:\Videos.
Settings defaults() {
    Settings s{};
    settings_fill_defaults(s);
    wcscpy(s.OutputFolder, L"D:\\Videos");
    return s;
}

// Calls disk_time_text with format_free_space as the size formatter and the buffer's full
// capacity, then copies the result into a string before the local array goes out of scope.
std::wstring disk_text(const Settings& s, const DiskFacts& d) {
    wchar_t out[disk_time_text_capacity];
    disk_time_text(s, d, format_free_space, out, disk_time_text_capacity);
    return out;
}

// An empty part is found at position 0 and so always matches. The rate-suffix checks rely on this
// for the cases that expect L"", which are the cases whose text has no suffix to check.
bool has(const std::wstring& text, const wchar_t* part) {
    return text.find(part) != std::wstring::npos;
}

// Below 60 the text is in seconds, and from 60 it is in whole minutes (3599 gives 59 min, so the
// leftover seconds are dropped). From 3600 it shows hours with the minutes kept even at 0. For
// example, 105279 = 29 × 3600 + 14 × 60 + 39, which gives 29 h 14 min.
TEST(PreflightEstimates, DurationTexts) {
    const std::pair<uint64_t, const wchar_t*> cases[] = {{0, L"about 0 s"},
                                                         {59, L"about 59 s"},
                                                         {60, L"about 1 min"},
                                                         {3599, L"about 59 min"},
                                                         {3600, L"about 1 h 0 min"},
                                                         {105279, L"about 29 h 14 min"},
                                                         {359999, L"about 99 h 59 min"}};
    for (const auto& [seconds, want] : cases) {
        wchar_t out[duration_text_capacity];
        duration_estimate_text(seconds, out, duration_text_capacity);
        EXPECT_STREQ(out, want) << seconds;
    }
}

TEST(PreflightEstimates, DiskTimeCases) {
    // want_time is the text between "Estimated recording time: " and the line break. The two note
    // flags are compared both ways, so a note that shows up when it should not also fails the
    // case.
    struct Case {
        const char* name;
        uint64_t free_bytes;
        uint32_t guard_on, guard_mb, capture_audio, microphone, codec;
        const wchar_t* want_time;
        const wchar_t* want_rate_suffix; // null: no AAC suffix expected
        bool flac_note, audio_off_note;
    };
    // 100 GiB above a 512 MB guard at 8000 + 160 kbit/s: 107374182400 × 8 / 8160000 = 105268 s.
    const Case cases[] = {
        {"aac", 100 * GiB + (512ull << 20), 1, 512, 1, 0, audio_aac, L"about 29 h 14 min",
         L"8000 kbit/s video bitrate and the configured AAC audio bitrate.", false, false},
        {"guard equals free", 512ull << 20, 1, 512, 1, 1, audio_aac, L"about 0 s", L"", false, false},
        {"guard above free", 100ull << 20, 1, 512, 0, 0, audio_aac, L"about 0 s", L"", false, true},
        {"flac uses video only", 100 * GiB, 0, 512, 0, 1, audio_flac, L"about 29 h 49 min",
         L"8000 kbit/s video bitrate.", true, false},
        {"audio off", 100 * GiB, 0, 0, 0, 0, audio_aac, L"about 29 h 49 min", L"8000 kbit/s video bitrate.",
         false, true},
        {"guard on at 0 MB", 100 * GiB, 1, 0, 0, 0, audio_aac, L"about 29 h 49 min",
         L"8000 kbit/s video bitrate.", false, true},
    };
    // The bitrates are pinned at 8000 video and 160 audio kbit/s and the length limit is off, so
    // only the guard, sources and codec vary. Without guard or audio the rate is 100 GiB × 8 /
    // 8000000 ≈ 107374 s, which reads as 29 h 49 min.
    for (const Case& c : cases) {
        Settings s = defaults();
        s.EnableDiskGuard = c.guard_on;
        s.MinFreeSpaceMB = c.guard_mb;
        s.CaptureAudio = c.capture_audio;
        s.CaptureMicrophone = c.microphone;
        s.AudioCodec = c.codec;
        s.VideoBitrate = 8000;
        s.AudioBitrate = 160;
        s.EnableLimitLength = 0;
        // The query succeeds, reports c.free_bytes free and has no error text. The failed-query
        // test shows that the third field is the text that replaces the size.
        const std::wstring text = disk_text(s, {true, c.free_bytes, nullptr});
        // Including the trailing line break makes the match cover the whole value, so a longer
        // duration starting with the same words cannot pass. The failure message narrows the text
        // unit by unit, which is enough for these ASCII strings.
        EXPECT_TRUE(has(text, (std::wstring(L"Estimated recording time: ") + c.want_time + L"\n").c_str()))
            << c.name << "\n"
            << std::string(text.begin(), text.end());
        EXPECT_TRUE(has(text, c.want_rate_suffix)) << c.name;
        EXPECT_EQ(has(text, L"\nFLAC has no fixed bitrate"), c.flac_note) << c.name;
        EXPECT_EQ(has(text, L"\nAudio is off."), c.audio_off_note) << c.name;
        // A guard reserves space only when it is both enabled and above 0 MB; the "guard on at 0
        // MB" case reads as off. Every enabled case uses 512 MB, so one expected string covers
        // them all.
        EXPECT_TRUE(has(text, c.guard_on && c.guard_mb ? L"Disk guard: 512 MB (reserved)"
                                                       : L"Disk guard: off (reserved)"))
            << c.name;
    }
}

// The expected text shows that the defaults give a 512 MB guard and 8000 kbit/s. With audio off
// the estimate is (2048 − 512) MiB = 1610612736 bytes × 8 / 8000000 ≈ 1610 s, which reads as about
// 26 min. The enabled 60-second limit adds the last line.
TEST(PreflightEstimates, DiskTextWholeFormsAndFailedQuery) {
    Settings s = defaults();
    s.CaptureAudio = 0;
    s.CaptureMicrophone = 0;
    s.EnableLimitLength = 1;
    s.LimitLength = 60;
    EXPECT_EQ(disk_text(s, {true, 2 * GiB, nullptr}),
              L"Disk and time\nFolder: D:\\Videos\nFree space: 2.0 GB (2048 MB)\nDisk guard: 512 MB "
              L"(reserved)\nEstimated recording time: about 26 min\nAssumes a constant 8000 kbit/s video "
              L"bitrate. Container overhead and any file-size limit are not included.\nAudio is off.\nThe "
              L"60-second recording limit may stop earlier.");
    s.LimitLength = 0;
    // An enabled limit of 0 s counts as no limit, so the note is left out.
    EXPECT_FALSE(has(disk_text(s, {true, 2 * GiB, nullptr}), L"recording limit")) << "a limit of 0 s";
    s.EnableLimitLength = 0;
    s.EnableDiskGuard = 0;
    // When the query fails, the error goes in parentheses after "Free space:" and the estimate and
    // assumption lines are dropped. The guard line also uses the shorter "Guard: off" form instead
    // of "Disk guard: off (reserved)".
    EXPECT_EQ(disk_text(s, {false, 0, L"The device is not ready."}),
              L"Disk and time\nFolder: D:\\Videos\nFree space: could not be checked (The device is not "
              L"ready.)\nGuard: off\nAudio is off.");
}

TEST(PreflightEstimates, EncoderTexts) {
    struct Case {
        const char* name;
        uint32_t width, height, hz, max_fps, codec, fragmented, hardware;
        bool monitor;
        const wchar_t* want;
    };
    // A 2560x1440 client area is fitted to 1920x1080, and odd sizes are rounded up to even, so
    // 801x601 gives 802x602. A 1 Hz refresh shows as "display rate" with no number. Without a
    // monitor the size is unknown and the 30 fps cap is shown. The fragmented and hardware flags
    // choose the container and encoder wording.
    const Case cases[] = {
        {"1440p fitted, 144 Hz", 2560, 1440, 144, 0, codec_h264, 1, 1, true,
         L"Encoder\nH.264 (High), GPU encoder requested\n1920x1080 at automatic (display, 144 Hz), 8000 "
         L"kbit/s\nContainer: crash-safe MP4 (standard once stopped)"},
        {"hardware default rate", 1280, 720, 1, 0, codec_h265, 1, 0, true,
         L"Encoder\nH.265/HEVC (High), software encoder\n1280x720 at automatic (display rate), 8000 "
         L"kbit/s\nContainer: crash-safe MP4 (standard once stopped)"},
        {"no monitor, capped rate", 0, 0, 0, 30, codec_h264, 0, 1, false,
         L"Encoder\nH.264 (High), GPU encoder requested\nunknown target size at 30 fps (max), 8000 "
         L"kbit/s\nContainer: standard MP4 (not crash-safe)"},
        {"odd client area rounded up", 801, 601, 60, 0, codec_h264, 1, 1, true,
         L"Encoder\nH.264 (High), GPU encoder requested\n802x602 at automatic (display, 60 Hz), 8000 "
         L"kbit/s\nContainer: crash-safe MP4 (standard once stopped)"},
    };
    for (const Case& c : cases) {
        Settings s = defaults();
        s.VideoProfile = profile_high;
        s.VideoCodec = c.codec;
        s.FragmentedOutput = c.fragmented;
        s.HardwareEncoder = c.hardware;
        s.VideoMaxFramerate = c.max_fps;
        s.VideoBitrate = 8000;
        s.CaptureAudio = 0; // the audio tracks' line is AudioTracksLine's
        wchar_t out[encoder_text_capacity];
        // The fifth fact is the application flag that AudioTracksLine varies. With audio off it
        // cannot add a tracks line, so it is left false here.
        encoder_summary_text(s, {c.width, c.height, c.hz, c.monitor, false}, out, encoder_text_capacity);
        EXPECT_STREQ(out, c.want) << c.name;
    }
}

// The last line of the block names the tracks the settings give; none when audio is off.
TEST(PreflightEstimates, AudioTracksLine) {
    struct Case {
        uint32_t tracks, system, microphone;
        bool application;
        const wchar_t* want; // the text after the container line; empty: no line
    };
    // A tracks value of 0 gives a single "Audio" track when any source is on. A value of 1 lists
    // "Mix" and then each source that is on. The application flag renames the system track to
    // "Application audio" but adds nothing when system audio is off. With both sources off no line
    // appears, whatever the tracks value.
    const Case cases[] = {
        {0, 0, 0, false, L""},
        {1, 0, 0, false, L""},
        {0, 1, 1, false, L"\nAudio tracks: Audio"},
        {1, 1, 0, false, L"\nAudio tracks: Mix, System audio"},
        {1, 1, 1, true, L"\nAudio tracks: Mix, Application audio, Microphone"},
        {1, 0, 1, true, L"\nAudio tracks: Mix, Microphone"},
    };
    for (const Case& c : cases) {
        Settings s = defaults();
        s.AudioTracks = c.tracks;
        s.CaptureAudio = c.system;
        s.CaptureMicrophone = c.microphone;
        wchar_t out[encoder_text_capacity];
        encoder_summary_text(s, {1920, 1080, 60, true, c.application}, out, encoder_text_capacity);
        const std::wstring text(out);
        // Everything from the line break after the container line to the end is compared. When the
        // container line is last, the substring is empty, and that empty result is what the
        // no-line cases expect.
        const size_t container = text.find(L"\nContainer: ");
        ASSERT_NE(container, std::wstring::npos);
        EXPECT_EQ(text.substr(text.find(L'\n', container + 1) == std::wstring::npos
                                  ? text.size()
                                  : text.find(L'\n', container + 1)),
                  c.want)
            << c.tracks << c.system << c.microphone << c.application;
    }
}

// The dialog ticks its meters every 100 ms; the clock here is in milliseconds.
TEST(PreflightMeters, DecayAndStatusTimingWithAFakeClock) {
    // The meter starts silent and with a last-loud time of 0. Because the first tick below runs at
    // time 0, a refreshed time and the initial one look the same until the clock moves.
    PreflightMeter meter{0.0f, 0};
    int64_t now = 0;
    meter_tick(meter, meter_sample(500000, 100), now); // -6 dBFS
    wchar_t status[meter_status_capacity];
    // The arguments say the meter is on and available, give its level and how long it has been
    // quiet, and set microphone to true, which chooses the microphone wording of the hint.
    meter_status(true, false, meter.level, now - meter.last_loud_ms, true, status, meter_status_capacity);
    EXPECT_STREQ(status, L"-6 dBFS");
    // Silence: the bar falls by 0.72 each tick, the dB value stays for 2 s, then the hint.
    for (int tick = 1; tick <= 19; ++tick) {
        now += 100;
        meter_tick(meter, 0.0f, now);
    }
    // Each silent tick multiplies the level by 0.72, so after 19 ticks it is 0.5 × 0.72^19 ≈
    // 0.00097.
    EXPECT_NEAR(meter.level, 0.5 * std::pow(0.72, 19), 1e-7);
    meter_status(true, false, meter.level, now - meter.last_loud_ms, true, status, meter_status_capacity);
    EXPECT_STREQ(status, L"-60 dBFS"); // 1.9 s: still the (floored) value
    now += 100;
    meter_tick(meter, 0.0f, now);
    // At 2000 ms of quiet the hint replaces the value. The call on the next line shows that the
    // microphone flag alone picks between the two hint texts.
    meter_status(true, false, meter.level, now - meter.last_loud_ms, true, status, meter_status_capacity);
    EXPECT_STREQ(status, L"No sound detected - check the microphone");
    meter_status(true, false, meter.level, now - meter.last_loud_ms, false, status, meter_status_capacity);
    EXPECT_STREQ(status, L"No audio playing");
    // A quiet sample up to the loud threshold shows its value but does not refresh the time.
    meter_tick(meter, 0.002f, now + 100);
    EXPECT_EQ(meter.last_loud_ms, 0);
    meter_tick(meter, meter_loud_threshold, now + 150);
    EXPECT_EQ(meter.last_loud_ms, 0);
    meter_tick(meter, 0.005f, now + 200);
    EXPECT_EQ(meter.last_loud_ms, now + 200);
}

TEST(PreflightMeters, StatusTable) {
    struct Case {
        bool on, unavailable;
        float level;
        int64_t quiet_ms;
        bool microphone;
        const wchar_t* want;
    };
    // "Off" wins over "Unavailable", and the unavailable text only suggests another device for the
    // microphone. The hint starts at exactly 2000 ms; at 1999 ms the meter is still listening.
    // Levels of 0.00001 and below show "Listening..." while 0.00097 showed "-60 dBFS" above, so
    // very small levels are not shown as a number.
    const Case cases[] = {
        {false, true, 1.0f, 0, true, L"Off"},
        {true, true, 1.0f, 0, true, L"Unavailable - choose another device"},
        {true, true, 1.0f, 0, false, L"Unavailable"},
        {true, false, 1.0f, 2000, false, L"No audio playing"},
        {true, false, 2.0f, 0, true, L"6 dBFS"}, // full scale at gain 200: not clamped
        {true, false, 0.000005f, 0, true, L"Listening..."},
        {true, false, 0.00001f, 0, true, L"Listening..."},
        {true, false, 0.0f, 1999, false, L"Listening..."},
    };
    for (const Case& c : cases) {
        wchar_t out[meter_status_capacity];
        meter_status(c.on, c.unavailable, c.level, c.quiet_ms, c.microphone, out, meter_status_capacity);
        EXPECT_STREQ(out, c.want);
    }
    // The cases fit a sample equal to peak / 1000000 × gain / 100: 500000 at 100 gives 0.5 and
    // 1000000 at 200 gives 2.0. The next line shows both inputs being capped before the product is
    // formed.
    EXPECT_FLOAT_EQ(meter_sample(1000000, 200), 2.0f);
    EXPECT_FLOAT_EQ(meter_sample(3000000, 500), 2.0f); // peak and gain both held to their limits
}

TEST(PreflightStart, TargetProblems) {
    const wchar_t* monitor = L"Choose a monitor before starting.";
    const wchar_t* window =
        L"The selected window is no longer available. Choose Refresh and pick another window.";
    const wchar_t* region = L"Choose Select region, drag the area, then press Enter before starting.";
    struct Case {
        TargetFacts target;
        const wchar_t* want;
    };
    // Mode 2 rows take the monitor message, mode 1 rows the window message and mode 3 rows the
    // region message. Each mode has at least one row the rule accepts. The last four values are
    // the region's left, top, right and bottom, so equal edges or a bottom above the top count as
    // no region.
    const Case cases[] = {
        {{2, false, true, true, 0, 0, 10, 10}, monitor},
        {{2, true, false, false, 0, 0, 0, 0}, nullptr},
        {{1, true, false, true, 0, 0, 10, 10}, window},
        {{1, false, true, false, 0, 0, 0, 0}, nullptr},
        {{3, true, true, false, 0, 0, 10, 10}, region},
        {{3, true, true, true, 10, 0, 10, 10}, region}, // empty width
        {{3, true, true, true, 0, 10, 10, 10}, region}, // empty height
        {{3, true, true, true, 0, 10, 10, 5}, region},  // upside down
        {{3, false, false, true, 0, 0, 10, 10}, nullptr},
    };
    for (const Case& c : cases) {
        const wchar_t* got = preflight_target_problem(c.target);
        if (c.want)
            EXPECT_STREQ(got, c.want) << c.target.mode;
        else
            EXPECT_EQ(got, nullptr) << c.target.mode;
    }
}

// apply_test_limits changes the Settings in place and returns the three values it replaced: the
// length limit is forced on at 5 s and the size limit is turned off. restore_test_limits must be
// given that returned value to put back the user's 0, 60 and 1.
TEST(PreflightTest, LimitsReplacedAndRestored) {
    Settings s = defaults();
    s.EnableLimitLength = 0;
    s.LimitLength = 60;
    s.EnableLimitSize = 1;
    const SavedTestLimits saved = apply_test_limits(s);
    EXPECT_EQ(s.EnableLimitLength, 1u);
    EXPECT_EQ(s.LimitLength, 5u);
    EXPECT_EQ(s.EnableLimitSize, 0u);
    restore_test_limits(s, saved);
    EXPECT_EQ(s.EnableLimitLength, 0u);
    EXPECT_EQ(s.LimitLength, 60u);
    EXPECT_EQ(s.EnableLimitSize, 1u);
}

TEST(PreflightTest, ResultTexts) {
    struct Case {
        TestResultFacts facts;
        const wchar_t* want;
    };
    const wchar_t* name = L"20261214_010203-preflight-test.mp4";
    // An empty or null file name means no file was saved. In that case the text starts with "did
    // not save a file" and puts each source on its own line, where a saved test joins them with ".
    // " and adds the manifest and kept-file sentences. A peak of 0.25 reads as −12 dBFS, and 0.003
    // counts as no sound.
    const Case cases[] = {
        {{false, true, true, false, true, 0, 0, 1, name, true},
         L"5-second test saved as 20261214_010203-preflight-test.mp4.\nMicrophone: off. System audio: silent "
         L"(calls need Local Audio off). Manifest written beside the test file. Test file kept."},
        {{true, true, false, true, true, 0.25f, 0.003f, 2, name, false},
         L"5-second test saved as 20261214_010203-preflight-test.mp4.\nMicrophone: signal detected (-12 "
         L"dBFS). System audio: no sound was playing. Manifest was not written. Test file kept."},
        {{true, false, false, true, false, 0.004f, 0, 2, L"", false},
         L"The 5-second test did not save a file.\nMicrophone: no signal - check the device or "
         L"mute\nSystem audio: off"},
        {{true, true, true, false, false, 0, 0, 1, nullptr, false},
         L"The 5-second test did not save a file.\nMicrophone: did not start\nSystem audio: did not start"},
        {{true, true, false, true, true, 0.00001f, 1.0f, 2, name, true},
         L"5-second test saved as 20261214_010203-preflight-test.mp4.\nMicrophone: signal detected... "},
    };
    // The last case is skipped because its text is only a truncated prefix; that case exists for
    // the single-line checks below.
    for (size_t i = 0; i + 1 < std::size(cases); ++i) {
        wchar_t out[preflight_status_capacity];
        test_result_text(cases[i].facts, out, preflight_status_capacity);
        EXPECT_STREQ(out, cases[i].want) << i;
    }
    // A microphone at -100 dBFS is no signal; system audio at full scale reads 0 dBFS.
    wchar_t line[result_line_capacity];
    // A microphone peak of 0.00001 is about −100 dBFS, which counts as no signal. The system peak
    // of 1.0 is full scale.
    microphone_result_line(cases[4].facts, line, result_line_capacity);
    EXPECT_STREQ(line, L"Microphone: no signal - check the device or mute");
    system_result_line(cases[4].facts, line, result_line_capacity);
    EXPECT_STREQ(line, L"System audio: signal detected (0 dBFS)");
    // Local audio explains silence only in a window capture; a peak at the threshold is silence.
    const TestResultFacts monitor{false, true, true, false, true, 0, meter_loud_threshold, 2, name, true};
    system_result_line(monitor, line, result_line_capacity);
    EXPECT_STREQ(line, L"System audio: no sound was playing");
}

TEST(PreflightTargets, LabelsAndSummaries) {
    wchar_t out[window_label_capacity];
    monitor_label_text(2, true, out, monitor_label_capacity);
    EXPECT_STREQ(out, L"Monitor 2 (primary)");
    // The label is the title, two spaces and the part of the path after the last backslash or
    // slash. With a null path, or an empty one as below, the label is the title alone.
    window_label_text(L"Notes", L"C:\\Windows\\notepad.exe", out, window_label_capacity);
    EXPECT_STREQ(out, L"Notes  (notepad.exe)");
    window_label_text(L"Notes", L"C:/Tools/notes.exe", out, window_label_capacity);
    EXPECT_STREQ(out, L"Notes  (notes.exe)");
    window_label_text(L"Notes", nullptr, out, window_label_capacity);
    EXPECT_STREQ(out, L"Notes");
    const std::wstring long_title(300, L'x');
    window_label_text(long_title.c_str(), L"", out, window_label_capacity);
    EXPECT_EQ(wcslen(out), 255u);
    wchar_t roomy[512];
    window_label_text(long_title.c_str(), L"", roomy, std::size(roomy));
    // A 300-unit title is cut to 255 units both in the label-sized buffer and in a 512-unit one.
    // So the cut comes from the rule, not from the buffer size passed in.
    EXPECT_EQ(wcslen(roomy), 255u) << "a label is cut at 255 units whatever the buffer";

    struct Case {
        SummaryFacts facts;
        const wchar_t* want;
    };
    // A monitor or window target names its label, and a missing window label reads "Unknown
    // window". A chosen region gives its size and monitor in one line. A region not yet chosen
    // gets the selection prompt, and a window with the second flag off reads "not selected".
    const Case cases[] = {
        {{2, true, false, 0, 0, L"Monitor 1"}, L"Target: Monitor 1\nWhole-monitor capture."},
        {{1, true, false, 0, 0, nullptr}, L"Target: Unknown window\nWindow capture."},
        {{3, false, true, 640, 360, L"Monitor 2 (primary)"},
         L"Target: region 640x360 on Monitor 2 (primary)."},
        {{3, false, false, 0, 0, nullptr},
         L"Target: no region selected yet.\nChoose Select region, drag the area, then press Enter."},
        {{1, false, false, 0, 0, nullptr}, L"Target: not selected."},
    };
    for (const Case& c : cases) {
        wchar_t text[summary_text_capacity];
        target_summary_text(c.facts, text, summary_text_capacity);
        EXPECT_STREQ(text, c.want);
    }
}

TEST(PreflightPreview, FitAndOutline) {
    struct Case {
        int32_t w, h, cw, ch;
        PreviewRect want;
    };
    // The picture is fitted inside the 240 × 135 control keeping its shape, then centred. A
    // 1080x1920 picture gets height 135 and width 135 × 1080 / 1920 ≈ 75.9, shown as 75 at x 82. A
    // 1000x200 picture gets 240 × 48 at y 43. A zero width or height gives an empty rectangle.
    const Case cases[] = {
        {1920, 1080, 240, 135, {0, 0, 240, 135}},
        {1080, 1920, 240, 135, {82, 0, 75, 135}}, // portrait: pillar-boxed
        {1000, 200, 240, 135, {0, 43, 240, 48}},  // wide: letter-boxed
        {0, 100, 240, 135, {0, 0, 0, 0}},
        {100, 0, 240, 135, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const PreviewRect r = fit_preview(c.w, c.h, c.cw, c.ch);
        EXPECT_EQ(r.x, c.want.x);
        EXPECT_EQ(r.y, c.want.y);
        EXPECT_EQ(r.w, c.want.w);
        EXPECT_EQ(r.h, c.want.h);
    }
    // The region's left, top, right and bottom are scaled from the 1920x1080 picture into the
    // preview rectangle. For example, left 960 × 240 / 1920 = 120 and right 1920 maps to 240.
    const OutlineRect o = preview_outline({0, 0, 240, 135}, 1920, 1080, {960, 540, 1920, 1080});
    EXPECT_EQ(o.left, 120);
    EXPECT_EQ(o.top, 68); // 540 × 135 / 1080 = 67.5, rounded like MulDiv
    EXPECT_EQ(o.right, 240);
    EXPECT_EQ(o.bottom, 135);
    // A picture of zero height would make the scale undefined; the rule returns a zero-width
    // outline instead.
    const OutlineRect flat = preview_outline({0, 0, 240, 135}, 1920, 0, {0, 0, 10, 10});
    EXPECT_EQ(flat.right - flat.left, 0) << "no outline for a picture without height";
}

// Controls are stored in an array, and preflight_control_index maps a dialog id to its slot.
PreviewRect control(const PreflightLayout& layout, uint16_t id) {
    return layout.controls[preflight_control_index(id)];
}

// At 96 dpi sizes are unscaled, each text control is its measured height plus 4 (32 → 36, 64 → 68,
// 96 → 100), and controls are 6 pixels apart. For example, the summary starts at 88 + 135 + 6 =
// 229. The window is 702 × 422 centred on a 1920 × 1040 work area, giving (1920 − 702) / 2 = 609
// and (1040 − 422) / 2 = 309.
TEST(PreflightLayoutArithmetic, At96And144Dpi) {
    LayoutInput in{};
    in.dpi = 96;
    in.summary_height = 32; // two lines
    in.encoder_height = 64;
    in.disk_height = 96;
    in.frame_width = 16;
    in.frame_height = 39;
    in.has_work_area = true;
    in.work_right = 1920;
    in.work_bottom = 1040;
    PreflightLayout l = layout_preflight_controls(in);
    // Left: lists at x 68, the preview 240 × 135 under the buttons at y 82.
    EXPECT_EQ(control(l, id_target_list).x, 68);
    EXPECT_EQ(control(l, id_target_list).y, 36);
    EXPECT_EQ(control(l, id_target_list).w, 182);
    EXPECT_EQ(control(l, id_preview).y, 88);
    EXPECT_EQ(control(l, id_preview).h, 135);
    EXPECT_EQ(control(l, id_summary).y, 229);
    EXPECT_EQ(control(l, id_summary).h, 36);
    EXPECT_EQ(control(l, id_encoder_text).y, 271);
    EXPECT_EQ(control(l, id_encoder_text).h, 68); // the left column ends at 339
    // Right: system audio at 92, the disk text at 154 with 100 pixels; the column ends at 254.
    EXPECT_EQ(control(l, id_system_audio).x, 256);
    EXPECT_EQ(control(l, id_system_audio).y, 92);
    EXPECT_EQ(control(l, id_disk_text).y, 154);
    EXPECT_EQ(control(l, id_disk_text).h, 100);
    // No status: it sits at Y = 339 with height 0; buttons at Y + g = 345, right-aligned at 676.
    EXPECT_EQ(control(l, id_status_text).y, 339);
    EXPECT_EQ(control(l, id_status_text).h, 0);
    EXPECT_EQ(control(l, id_close).x, 596);
    EXPECT_EQ(control(l, id_close).y, 345);
    EXPECT_EQ(control(l, id_settings).x, 490);
    EXPECT_EQ(control(l, id_test).x, 344);
    EXPECT_EQ(control(l, id_start).x, 188);
    EXPECT_EQ(l.window.w, 666 + 20 + 16);
    EXPECT_EQ(l.window.h, 345 + 28 + 10 + 39);
    EXPECT_EQ(l.window.x, 609);
    EXPECT_EQ(l.window.y, 309);

    // A status text pushes the buttons down by its height plus 4 and a gap; a work area smaller
    // than the window puts it at the work area's corner.
    in.status_height = 32;
    in.work_left = 100;
    in.work_top = 50;
    in.work_right = 500;
    in.work_bottom = 300;
    l = layout_preflight_controls(in);
    // The status takes the old button row at 345 with 32 + 4 = 36 pixels, so Close moves to 345 +
    // 36 + 6 = 387. A 400 × 250 work area cannot hold the window, which is then pinned to its
    // top-left corner.
    EXPECT_EQ(control(l, id_status_text).y, 345);
    EXPECT_EQ(control(l, id_status_text).h, 36);
    EXPECT_EQ(control(l, id_close).y, 387);
    EXPECT_EQ(l.window.x, 100);
    EXPECT_EQ(l.window.y, 50);

    in.dpi = 144;
    in.status_height = 0;
    in.has_work_area = false;
    l = layout_preflight_controls(in);
    // At 144 dpi the preview is 240 × 1.5 = 360 wide and 360 × 9 / 16 = 202.5 high, shown as 202.
    // Without a work area the window is placed at x 0.
    EXPECT_EQ(control(l, id_preview).w, 360);
    EXPECT_EQ(control(l, id_preview).h, 202); // 360 × 9 / 16
    EXPECT_EQ(l.window.x, 0);
    const PreflightTextWidths widths = preflight_text_widths(144);
    // The sum is the preview, a 9-pixel gap and a 630-pixel column. At 96 dpi the same sum is 240
    // + 6 + 420, where 420 is the right column from x 256 to 676.
    EXPECT_EQ(widths.status, 360 + 9 + 630);
}

} // namespace
