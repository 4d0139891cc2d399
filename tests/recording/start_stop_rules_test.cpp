// The numbers a recording's start and stop decide by: frame rate and governor start values, the disk
// guard's thresholds, pause arithmetic, bounded-wait clocks, the stop outcome and the diag sidecar.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "recording/disk_guard_rules.h"
#include "recording/frame_rate.h"
#include "recording/stop_rules.h"

namespace {

// A mebibyte as a 64-bit count, so that products such as 4294967295ull * MiB and 6144 * MiB are
// worked in 64 bits rather than overflowing a 32-bit int.
constexpr uint64_t MiB = 1048576;

// Pins choose_frame_rate: a cap is kept only when max_fps is nonzero and below the whole-frame
// rate. For example, 144/1 with max 60 gives 60/1 with fps_cap 60, while 60/1 with max 60 or 144
// keeps cap 0. 59.94 Hz (60000/1001) counts as 60 whole frames, so max 60 leaves it uncapped. An
// unqueried rate or a zero numerator falls back to 60/1.
TEST(FrameRateChoice, CompositorRateAndCap) {
    struct Case {
        bool queried;
        uint32_t num, den, max_fps;
        uint32_t want_num, want_den, want_cap, want_full;
        const wchar_t* want_trace;
    };
    const Case cases[] = {
        {true, 60, 1, 30, 30, 1, 30, 30, L"capture.compositor 60/1 effective=30/1"},
        {true, 60, 1, 0, 60, 1, 0, 60, L"capture.compositor 60/1 effective=60/1"},
        {true, 60, 1, 144, 60, 1, 0, 60, L"capture.compositor 60/1 effective=60/1"},
        {true, 60, 1, 60, 60, 1, 0, 60, L"capture.compositor 60/1 effective=60/1"},
        {true, 144, 1, 60, 60, 1, 60, 60, L"capture.compositor 144/1 effective=60/1"},
        {true, 60000, 1001, 0, 60000, 1001, 0, 60, L"capture.compositor 60000/1001 effective=60000/1001"},
        {true, 60000, 1001, 60, 60000, 1001, 0, 60, L"capture.compositor 60000/1001 effective=60000/1001"},
        {false, 75, 1, 0, 60, 1, 0, 60, L"capture.compositor 0/0 effective=60/1"},
        {true, 0, 1, 0, 60, 1, 0, 60, L"capture.compositor 0/1 effective=60/1"},
        {true, 1, 2, 0, 1, 2, 0, 1, L"capture.compositor 1/2 effective=1/2"},
    };
    for (const Case& c : cases) {
        // The same four inputs also drive compositor_trace_text, which prints the reported rate
        // beside the chosen one.
        const FrameRateChoice r = choose_frame_rate(c.queried, c.num, c.den, c.max_fps);
        EXPECT_EQ(r.numerator, c.want_num) << c.num << "/" << c.den << " max " << c.max_fps;
        EXPECT_EQ(r.denominator, c.want_den);
        EXPECT_EQ(r.fps_cap, c.want_cap);
        EXPECT_EQ(r.full_fps, c.want_full);
        // 96 wide characters hold the longest expected trace, "capture.compositor 60000/1001
        // effective=60000/1001", with room to spare.
        wchar_t trace[96];
        compositor_trace_text(c.queried, c.num, c.den, r, trace, 96);
        EXPECT_EQ(std::wstring(trace), c.want_trace);
    }
}

// The bitrate floor B is ceil(full * min_kbps / bitrate): 60 * 2000 / 8000 = 15, and 120000 / 7000
// = 17.14, which becomes 18. min_fps is the larger of B and the configured minimum, then held to
// the full rate. fps starts at the full rate, and a disabled governor returns all zeros.
TEST(GovernorStartValues, FloorFromBitrateAndMinimum) {
    struct Case {
        bool enabled;
        uint32_t full, bitrate, min_kbps, min_fps;
        GovernorStart want;
    };
    const Case cases[] = {
        {true, 60, 8000, 2000, 24, {24, 60, 60}}, // B = 15, the floor 24 wins
        {true, 60, 8000, 2000, 10, {15, 60, 60}}, // B = 15
        {true, 60, 7000, 2000, 0, {18, 60, 60}},  // ceil(120000 / 7000) = 18
        {true, 60, 0, 2000, 0, {1, 60, 60}},      // no bitrate: B = 1
        {true, 30, 1000, 5000, 0, {30, 30, 30}},  // B = 150, held to the full rate
        {true, 30, 8000, 2000, 90, {30, 30, 30}}, // the floor never exceeds the full rate
        {false, 60, 8000, 2000, 24, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const GovernorStart g = governor_start(c.enabled, c.full, c.bitrate, c.min_kbps, c.min_fps);
        EXPECT_EQ(g.min_fps, c.want.min_fps)
            << c.full << " " << c.bitrate << " " << c.min_kbps << " " << c.min_fps;
        EXPECT_EQ(g.full_fps, c.want.full_fps);
        EXPECT_EQ(g.fps, c.want.fps);
    }
}

// At these three sizes the warning level is the guard plus the larger of 512 MiB and half the
// guard: 512 gives 1024, 4096 gives 6144, and 100 gives 612. At 512 the clearing level sits 64 MiB
// above the warning.
TEST(DiskGuardThresholds, WarningLevels) {
    EXPECT_EQ(disk_guard_bytes(512), 512 * MiB);
    EXPECT_EQ(disk_warning_bytes(disk_guard_bytes(512)), 1024 * MiB);
    EXPECT_EQ(disk_warning_clear_bytes(disk_guard_bytes(512)), 1088 * MiB);
    EXPECT_EQ(disk_warning_bytes(disk_guard_bytes(4096)), 6144 * MiB);
    EXPECT_EQ(disk_warning_bytes(disk_guard_bytes(100)), 612 * MiB);
    EXPECT_EQ(disk_guard_bytes(4294967295u), 4294967295ull * MiB); // no 32-bit overflow
}

// Stop wins whenever free space is at or below the guard, warned or not. Warn fires only when not
// yet warned, at or below 1024 MiB. Clear needs free space strictly above 1088 MiB. Between 1024
// and 1088 MiB a standing warning is kept, so small swings do not toggle it.
TEST(DiskGuardThresholds, DecisionsAt512MB) {
    const uint64_t g = disk_guard_bytes(512);
    struct Case {
        uint64_t free;
        bool warned;
        DiskGuardAction want;
    };
    const Case cases[] = {
        {2048 * MiB, false, DiskGuardAction::none}, {1025 * MiB, false, DiskGuardAction::none},
        {1024 * MiB, false, DiskGuardAction::warn}, {900 * MiB, false, DiskGuardAction::warn},
        {900 * MiB, true, DiskGuardAction::none},   {1050 * MiB, true, DiskGuardAction::none},
        {1088 * MiB, true, DiskGuardAction::none},  {1088 * MiB + 1, true, DiskGuardAction::clear},
        {1100 * MiB, true, DiskGuardAction::clear}, {512 * MiB + 1, true, DiskGuardAction::none},
        {512 * MiB, true, DiskGuardAction::stop},   {512 * MiB, false, DiskGuardAction::stop},
        {0, false, DiskGuardAction::stop},
    };
    // The failure message shows free space in whole MiB beside the warned flag, enough to tell
    // which row broke.
    for (const Case& c : cases)
        EXPECT_EQ(disk_guard_decide(c.free, g, c.warned), c.want)
            << c.free / MiB << " MiB warned=" << c.warned;
}

// pause_begin records a start tick only when the clock is not already paused. pause_end adds now
// minus that start to paused_ticks and resets the start to 0. Spans accumulate: 3000 from the
// first pause plus 250 from the second gives 3250.
TEST(PauseArithmetic, SpansAddUpAndOpenPauseCloses) {
    PauseClock clock{};
    pause_begin(clock, 1000);
    EXPECT_TRUE(clock.paused);
    EXPECT_EQ(clock.pause_started, 1000);
    pause_begin(clock, 1500); // a second pause request while paused changes nothing
    EXPECT_EQ(clock.pause_started, 1000);
    pause_end(clock, 4000);
    EXPECT_FALSE(clock.paused);
    EXPECT_EQ(clock.pause_started, 0);
    EXPECT_EQ(clock.paused_ticks, 3000);
    pause_end(clock, 9000); // not paused: nothing
    EXPECT_EQ(clock.paused_ticks, 3000);
    pause_begin(clock, 10000);
    pause_end(clock, 10250);
    EXPECT_EQ(clock.paused_ticks, 3250);
}

// The result is (now - counter) * 1000 / frequency, truncated. From 1 to 10000000 at 10 MHz is
// 9999999 ticks, which gives 999 ms, not 1000. A zero counter, a counter not before now, or a zero
// frequency each give 0.
TEST(ElapsedMsSince, ZeroUnlessCounterIsBeforeNow) {
    struct Case {
        int64_t counter, now, frequency;
        uint64_t want;
    };
    const Case cases[] = {
        {1000, 3000, 1000, 2000},
        {1, 10000001, 10000000, 1000},
        {1, 10000000, 10000000, 999},
        {0, 5000, 1000, 0},
        {5000, 5000, 1000, 0},
        {6000, 5000, 1000, 0},
        {1000, 5000, 0, 0},
        // a product above 64 bits: (2^62) ticks at 10 MHz
        {1, (int64_t{1} << 62) + 1, 10000000, 461168601842738ull},
    };
    for (const Case& c : cases)
        EXPECT_EQ(elapsed_ms_between(c.counter, c.now, c.frequency), c.want) << c.counter << " " << c.now;
}

// A stall decides first, over every other flag. Without video the result is nothing, unless a
// write failed. Saved needs both finalized and moved, even after a failed write. Finalized but not
// moved gives write_failed or rename_failed, depending on the write. Not finalized, with no failed
// write, gives unfinished.
TEST(StopOutcome, FirstMatchingRow) {
    struct Case {
        bool stalled, has_video, write_failed, finalized, moved;
        StopOutcome want;
    };
    const Case cases[] = {
        {true, true, true, true, true, StopOutcome::stalled},
        {true, false, false, false, false, StopOutcome::stalled},
        {false, false, false, true, true, StopOutcome::nothing},
        {false, false, false, false, false, StopOutcome::nothing},
        {false, false, true, false, false, StopOutcome::write_failed}, // a failed write is never "nothing"
        {false, true, false, true, true, StopOutcome::saved},
        {false, true, true, true, true, StopOutcome::saved}, // finished and renamed despite a failed write
        {false, true, true, true, false, StopOutcome::write_failed},
        {false, true, false, true, false, StopOutcome::rename_failed},
        {false, true, false, false, false, StopOutcome::unfinished},
        {false, true, false, false, true, StopOutcome::unfinished}, // renamed, never finalized: not saved
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_stop_outcome(c.stalled, c.has_video, c.write_failed, c.finalized, c.moved), c.want)
            << c.stalled << c.has_video << c.write_failed << c.finalized << c.moved;
}

// The encoder's worker writes queued audio only from time Finalize does not need: Finalize keeps the 4 s
// it had before queued audio was written, and the end of the session shortens the allowance first.
TEST(StopBudget, QueuedAudioGetsOnlyWhatFinalizeLeaves) {
    // Each row feeds split_stop_budget 4000 ms for Finalize and 2000 ms for queued audio. In these
    // rows wait_ms is the available time capped at 6000, and audio_ms is whatever exceeds 4000, up
    // to 2000.
    struct Case {
        uint32_t available_ms;
        uint32_t want_audio_ms, want_wait_ms;
        const char* why;
    };
    const Case cases[] = {
        {6000, 2000, 6000, "a normal stop: 2 s of queued audio, then 4 s for Finalize"},
        {60000, 2000, 6000, "more time changes nothing"},
        {5000, 1000, 5000, "1 s short: the audio's allowance gives it up"},
        {4000, 0, 4000, "exactly Finalize's time: no queued audio is written"},
        {2500, 0, 2500, "the session ends sooner: all of it for Finalize"},
        {0, 0, 0, "the session's deadline has passed"},
    };
    for (const Case& c : cases) {
        const StopBudget b = split_stop_budget(c.available_ms, 4000, 2000);
        EXPECT_EQ(b.audio_ms, c.want_audio_ms) << c.why;
        EXPECT_EQ(b.wait_ms, c.want_wait_ms) << c.why;
    }
    // The sweep checks two rules at every 250 ms step from 0 to 8000. Finalize's share, wait minus
    // audio, never falls below the smaller of the available time and 4000. The total wait never
    // exceeds what is available.
    for (uint32_t available = 0; available <= 8000; available += 250) {
        const StopBudget b = split_stop_budget(available, 4000, 2000);
        EXPECT_GE(b.wait_ms - b.audio_ms, std::min<uint32_t>(available, 4000))
            << available << " ms available";
        EXPECT_LE(b.wait_ms, available) << available << " ms available";
    }
}

// Ticks become units through frequency. A 2500000-tick gap at 10 MHz is 250 ms. Work is averaged
// over the callback count: 20000 / 5 = 4000 ticks, which is 400 us. Intervals are averaged over
// count minus one: 1330000 / 4 = 332500 ticks, which is 33250 us. Flags print as 1 or 0, and unset
// counters print 0.
TEST(DiagSidecar, ThirtyOneLinesWithAverages) {
    DiagFacts f{};
    f.config_capture_audio = true;
    f.active_microphone = true;
    f.frequency = 10000000;
    f.callback_count = 5;
    f.callback_max_gap_ticks = 2500000; // 250 ms
    f.work_total_ticks = 20000;         // 2 ms over 5 callbacks: 400 us
    f.interval_total_ticks = 1330000;   // 133 ms over 4 intervals: 33250 us
    f.video_stream_ticks = 7;
    f.audio_max_buffered_bytes = 4096;
    f.mic_near_overflow_count = 3;
    f.mic_device_lost_count = 2;
    f.mic_device_gap_ms = 1750;
    f.audio_stream_fault_count = 4;
    f.container_writer = L"own";
    f.audio_tracks = L"Mix, Microphone";
    // The output buffer has exactly diag_text_capacity wide characters, the size
    // format_diag_sidecar is handed.
    wchar_t out[diag_text_capacity];
    format_diag_sidecar(f, out);
    EXPECT_EQ(std::wstring(out),
              L"config_capture_audio=1\r\nconfig_capture_microphone=0\r\nconfig_application_local_audio=0\r\n"
              L"active_system_audio=0\r\nactive_microphone=1\r\nframe_callback_count=5\r\n"
              L"frame_callback_max_gap_ms=250\r\nframe_callback_work_avg_us=400\r\n"
              L"frame_callback_interval_avg_us=33250\r\nvideo_duplicate_frames=0\r\nvideo_stream_ticks=7\r\n"
              L"video_sample_wait_failures=0\r\naudio_backpressure_events=0\r\nmic_backpressure_events=0\r\n"
              L"encoder_audio_dropped=0\r\nencoder_mic_dropped=0\r\naudio_clock_jump_count=0\r\n"
              L"audio_clock_jump_total_ms=0\r\naudio_overflow_count=0\r\naudio_near_overflow_count=0\r\n"
              L"audio_max_buffered_bytes=4096\r\nmic_overflow_count=0\r\nmic_near_overflow_count=3\r\n"
              L"mic_max_buffered_bytes=0\r\naudio_device_lost_count=0\r\naudio_device_gap_ms=0\r\n"
              L"mic_device_lost_count=2\r\nmic_device_gap_ms=1750\r\naudio_stream_fault_count=4\r\n"
              L"container_writer=own\r\naudio_tracks=Mix, Microphone\r\n");
}

// With the frequency left at 0 and one callback, which leaves zero intervals, all three timing
// lines must print 0 rather than divide. An unset writer reads "platform" and unset tracks read
// "None".
TEST(DiagSidecar, NoDivisionByZero) {
    DiagFacts f{};
    f.callback_count = 1;
    f.work_total_ticks = 5;
    f.interval_total_ticks = 5;
    f.callback_max_gap_ticks = 5;
    wchar_t out[diag_text_capacity];
    format_diag_sidecar(f, out);
    const std::wstring text(out);
    EXPECT_NE(text.find(L"frame_callback_max_gap_ms=0\r\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"frame_callback_work_avg_us=0\r\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"frame_callback_interval_avg_us=0\r\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"container_writer=platform\r\n"), std::wstring::npos)
        << "none named: the platform's";
    // The leading CRLF makes the search match a whole line, not the end of another line.
    EXPECT_NE(text.find(L"\r\naudio_tracks=None\r\n"), std::wstring::npos) << "no audio track named";
}

} // namespace
