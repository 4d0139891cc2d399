// The frame path's decisions with the figures the recorder is built to: the gate, the governor, the
// audio clamp, the limits and the tick thread's tests.
#include <gtest/gtest.h>

#include "capture/frame_rules.h"

namespace {

constexpr int64_t tps = 10000000; // a 10 MHz counter

// Feeds callbacks number first .. first + count - 1 at `hz` after `start`; returns how many passed.
int run_gate(uint32_t& applied, uint64_t& due, uint32_t rate, int64_t start, int hz, int count,
             int first = 0) {
    int passed = 0;
    for (int i = first; i < first + count; ++i)
        if (frame_gate(applied, due, rate, start + i * tps / hz, tps).pass) ++passed;
    return passed;
}

TEST(FrameGate, HalfOfSixtyHertzPassesAtThirty) {
    uint32_t applied = 0;
    uint64_t due = 0;
    const GateResult first = frame_gate(applied, due, 30, tps, tps);
    EXPECT_TRUE(first.pass);
    EXPECT_TRUE(first.rate_changed);
    EXPECT_EQ(first.old_rate, 0u) << "traced as the first rate";
    // The next 59 callbacks of that second: every second one passes.
    EXPECT_EQ(run_gate(applied, due, 30, tps + tps / 60, 60, 59), 29);
}

TEST(FrameGate, CatchesUpAfterTwoSilentSeconds) {
    uint32_t applied = 0;
    uint64_t due = 0;
    EXPECT_EQ(run_gate(applied, due, 30, tps, 60, 60), 30);
    // Two seconds without callbacks, then 60 Hz again: all pass until the 60 missed frames are made
    // up (about two seconds), then every second one again.
    const int64_t resume = 4 * tps;
    EXPECT_EQ(run_gate(applied, due, 30, resume, 60, 121), 121) << "about two seconds back to back";
    EXPECT_EQ(run_gate(applied, due, 30, resume, 60, 60, 121), 30) << "then 30 per second again";
}

TEST(FrameGate, ARateChangeLetsTheCurrentFramePassAndReports) {
    uint32_t applied = 30;
    uint64_t due = 30ull * 5 * tps; // far ahead: the old rate would gate
    const GateResult r = frame_gate(applied, due, 27, tps, tps);
    EXPECT_TRUE(r.pass);
    EXPECT_TRUE(r.rate_changed);
    EXPECT_EQ(r.old_rate, 30u);
    EXPECT_EQ(applied, 27u);
    uint32_t none = 0;
    uint64_t none_due = 0;
    EXPECT_TRUE(frame_gate(none, none_due, 0, tps, tps).pass) << "rate 0: no gating";
}

GovernorDecision window(uint32_t callbacks, uint32_t gated, uint32_t failed, uint32_t rate, uint32_t min_fps,
                        uint32_t full_fps, bool audio_hot) {
    // The window's counts up to the last callback, which closes it at five seconds.
    GovernorWindow w{tps, callbacks - 1, callbacks - 1 - gated - failed, gated, failed};
    return governor_count_and_decide(w, 6 * tps, tps, true, false, false, rate, min_fps, full_fps, audio_hot);
}

TEST(Governor, DecisionsOverAFiveSecondWindow) {
    // 300 callbacks at rate 30 over 5 s: expected 150, surplus 150; 160 gated gives 10 unexpected; with 6
    // failed submissions 16 drops, ratio 5.3 %: down by 3, traced as 5 %.
    GovernorDecision d = window(300, 160, 6, 30, 10, 60, false);
    EXPECT_EQ(d.action, GovernorAction::down);
    EXPECT_EQ(d.unexpected, 10u);
    EXPECT_EQ(d.drops, 16u);
    EXPECT_EQ(d.ratio_percent, 5u);
    EXPECT_EQ(d.new_rate, 27u);
    EXPECT_EQ(window(300, 160, 6, 30, 28, 60, false).new_rate, 28u) << "never below the floor";
    EXPECT_EQ(window(300, 160, 6, 28, 28, 60, false).action, GovernorAction::hold) << "at the floor";
    // Under 1 % at 20 below a ceiling of 60: up by a quarter of the gap; audio pressure holds it.
    GovernorDecision up = window(100, 0, 0, 20, 10, 60, false);
    EXPECT_EQ(up.action, GovernorAction::up);
    EXPECT_EQ(up.new_rate, 30u);
    EXPECT_EQ(window(100, 0, 0, 20, 10, 60, true).action, GovernorAction::hold);
    EXPECT_EQ(window(100, 0, 0, 59, 10, 60, false).new_rate, 60u) << "a step of at least 1";
    EXPECT_EQ(window(300, 155, 0, 30, 10, 60, false).action, GovernorAction::hold) << "5 unexpected: 1.7 %";
    EXPECT_EQ(window(100, 0, 5, 30, 10, 60, false).action, GovernorAction::hold) << "exactly 5 %";
    EXPECT_EQ(window(100, 0, 1, 20, 10, 60, false).action, GovernorAction::hold) << "exactly 1 %";
    EXPECT_EQ(window(300, 161, 6, 30, 10, 60, false).ratio_percent, 6u) << "17 of 300: 5.67 % traced as 6 %";
    // 100 callbacks where rate 30 expects 150 in 5 s: no surplus, so every gated frame is unexpected.
    EXPECT_EQ(window(100, 10, 0, 30, 10, 60, false).unexpected, 10u);
}

TEST(Governor, WindowShorterThanFiveSecondsOnlyCounts) {
    GovernorWindow w{};
    GovernorDecision d = governor_count_and_decide(w, tps, tps, true, false, false, 30, 10, 60, false);
    EXPECT_EQ(d.action, GovernorAction::none);
    EXPECT_EQ(w.window_start, tps);
    d = governor_count_and_decide(w, 5 * tps, tps, false, true, false, 30, 10, 60, false);
    d = governor_count_and_decide(w, 5 * tps + 1, tps, false, false, true, 30, 10, 60, false);
    EXPECT_EQ(d.action, GovernorAction::none) << "4 s + 1 tick";
    EXPECT_EQ(w.window_callbacks, 3u);
    EXPECT_EQ(w.window_encoded, 1u);
    EXPECT_EQ(w.window_gated, 1u);
    EXPECT_EQ(w.window_failed, 1u);
}

TEST(AudioClamp, EightyPercentCapsAtOnceSixtyLowersByAQuarter) {
    EXPECT_EQ(audio_clamp_rate(60, 10, 60, 80), 5u);
    EXPECT_EQ(audio_clamp_rate(3, 1, 60, 80), 3u) << "already below the cap";
    EXPECT_EQ(audio_clamp_rate(60, 10, 3, 75), 3u) << "cap is the ceiling limited to 1..5";
    EXPECT_EQ(audio_clamp_rate(60, 10, 60, 60), 45u);
    EXPECT_EQ(audio_clamp_rate(60, 10, 60, 50), 45u) << "from 50 % on";
    EXPECT_EQ(audio_clamp_rate(45, 10, 60, 60), 34u);
    EXPECT_EQ(audio_clamp_rate(12, 10, 60, 60), 10u) << "not below the floor";
    EXPECT_EQ(audio_clamp_rate(10, 10, 60, 60), 10u);
    EXPECT_EQ(audio_clamp_rate(60, 10, 60, 49), 60u);
}

TEST(Limits, LengthAndSize) {
    EXPECT_FALSE(size_limit_hit(104333311, 100));
    EXPECT_TRUE(size_limit_hit(104333312, 100)) << "99.5 % of 100 MB";
    EXPECT_FALSE(size_limit_hit(0, 1));
    EXPECT_TRUE(length_limit_hit(11 * tps, 1 * tps, 5, 10, tps)) << "from the first frame";
    EXPECT_FALSE(length_limit_hit(11 * tps - 1, 1 * tps, 5, 10, tps));
    EXPECT_TRUE(length_limit_hit(10 * tps, 0, 0 + 1, 10, tps) == false) << "start at 1: 10 s - 1 tick";
    EXPECT_TRUE(length_limit_hit(10 * tps + 1, 0, 1, 10, tps)) << "from the start counter";
    EXPECT_FALSE(length_limit_hit(10 * tps, 0, 0, 1, tps)) << "no start";
    EXPECT_FALSE(length_limit_hit(tps, 2 * tps, 0, 0 + 1, tps)) << "t before the start";
}

TEST(RecordingClock, PausedTimeIsRemovedAndNeverNegative) {
    EXPECT_EQ(recording_time(25 * tps, 10 * tps), 15 * tps) << "a 10 s pause shifts times back by 10 s";
    EXPECT_EQ(recording_time(10 * tps, 10 * tps), 0);
    EXPECT_EQ(recording_time(5, 10), 0);
}

// SystemRelativeTime counts 100-ns units; the recording clock counts the performance counter. Only a
// 10 MHz counter makes them the same number (the figures are worked out by hand: t x f / 10^7).
TEST(FrameTime, HundredNanosecondUnitsBecomeCounterTicksAtEveryFrequency) {
    constexpr int64_t thirty_days = 30LL * 86400 * 10000000; // 100-ns units
    const struct {
        int64_t frequency, hundred_ns, ticks;
        const char* why;
    } cases[] = {
        {10000000, 10000000, 10000000, "10 MHz: the same number"},
        {10000000, 123456789, 123456789, "10 MHz: the same number"},
        {3579545, 10000000, 3579545, "platform clock: one second"},
        {3579545, 123456789, 44191913, "platform clock: rounded toward zero"},
        {3579545, 1, 0, "platform clock: less than one tick"},
        {3579545, thirty_days, 9278180640000, "platform clock: 30 days of uptime"},
        {24000000, 10000000, 24000000, "24 MHz: one second"},
        {24000000, 123456789, 296296293, "24 MHz"},
        {24000000, 1, 2, "24 MHz: one unit is 2.4 ticks"},
        {24000000, thirty_days, 62208000000000, "24 MHz: 30 days, past 64 bits in between"},
        {0, 10000000, 0, "no frequency known"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frame_time_to_counter(c.hundred_ns, c.frequency), c.ticks) << c.why;
}

TEST(AudioPressure, LargestFillOverLargestCapacity) {
    const AudioRingLevel levels[] = {{300, 1000}, {0, 0}, {500, 4000}};
    EXPECT_EQ(audio_pressure_percent(levels, 3), 12u) << "fill 500 of capacity 4000";
    const AudioRingLevel none[] = {{700, 0}};
    EXPECT_EQ(audio_pressure_percent(none, 1), 0u) << "no capacity: no client";
    EXPECT_EQ(audio_pressure_percent(nullptr, 0), 0u);
    const AudioRingLevel full[] = {{800, 1000}};
    EXPECT_EQ(audio_pressure_percent(full, 1), 80u);
    const AudioRingLevel stopped[] = {{700, 0}, {100, 1000}};
    EXPECT_EQ(audio_pressure_percent(stopped, 2), 10u) << "a client without capacity brings no fill";
}

TEST(TickThreadRules, FillerTicksAndStall) {
    EXPECT_TRUE(filler_tick_due(tps, 0, tps, 0)) << "no callback yet";
    EXPECT_TRUE(filler_tick_due(tps + tps / 4, tps, tps, 49)) << "a quarter second";
    EXPECT_FALSE(filler_tick_due(tps + tps / 4 - 1, tps, tps, 0));
    EXPECT_FALSE(filler_tick_due(5 * tps, tps, tps, 50)) << "audio pressure 50 %";
    EXPECT_TRUE(worker_stalled(9 * tps, tps, tps)) << "eight seconds";
    EXPECT_FALSE(worker_stalled(9 * tps - 1, tps, tps));
    EXPECT_FALSE(worker_stalled(tps, 2 * tps, tps)) << "progress after the reading";
    EXPECT_FALSE(worker_stalled(100 * tps, tps, 0)) << "no frequency known";
}

} // namespace
