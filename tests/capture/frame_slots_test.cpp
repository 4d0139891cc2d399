// The constant-frame-rate time line: slot times, the nearest slot, and what a recording's frames,
// still stretches, pauses, the governor's rates and a refused write make of the slots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/frame_rules.h"
#include "capture/frame_slots.h"

namespace {

constexpr int64_t tps = 10000000; // a 10 MHz counter
constexpr int64_t ms = tps / 1000;

TEST(SlotClock, TimesAndNearestSlots) {
    const SlotClock sixty{5 * tps, tps, 60, 1};
    EXPECT_EQ(slot_time(sixty, 0), 5 * tps);
    EXPECT_EQ(slot_time(sixty, 1), 5 * tps + 166667) << "16.6667 ms, to the nearest tick";
    EXPECT_EQ(slot_time(sixty, 2), 5 * tps + 333333);
    EXPECT_EQ(slot_time(sixty, 3), 5 * tps + 500000);
    EXPECT_EQ(slot_time(sixty, 216000), 5 * tps + 3600 * tps) << "an hour: no drift";
    const SlotClock ntsc{0, tps, 60000, 1001};
    EXPECT_EQ(slot_time(ntsc, 1), 166833);
    EXPECT_EQ(slot_time(ntsc, 2), 333667);
    EXPECT_EQ(slot_time(ntsc, 60000), 1001 * tps);

    struct Case {
        int64_t t;
        int64_t slot;
    };
    const Case cases[] = {
        {5 * tps - 1, 0},      // before the first frame
        {5 * tps + 83333, 0},  // just before halfway
        {5 * tps + 83334, 1},  // just past halfway (83333.3)
        {5 * tps + 250000, 2}, // exactly halfway between 1 and 2: the later
        {5 * tps + 249999, 1}, //
        {5 * tps + tps, 60},   // a second
        {5 * tps + 3600 * tps, 216000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nearest_slot(sixty, c.t), c.slot) << c.t;
    EXPECT_EQ(nearest_slot(SlotClock{0, tps, 0, 1}, tps), 0) << "no rate: slot 0";
}

// The encoder side as the time line sees it: each written slot's picture and time.
struct Written {
    char frame = 0; // the frame being handled
    char held = 0;
    int refuse = 0; // writes still to refuse
    bool refuse_hold = false;
    std::string pictures;
    std::vector<int64_t> times;
};

SlotWriter writer_of(Written& w) {
    return {&w,
            [](void* c) {
                auto& w = *static_cast<Written*>(c);
                if (w.refuse_hold) return false;
                w.held = w.frame;
                return true;
            },
            [](void* c, int64_t time) {
                auto& w = *static_cast<Written*>(c);
                if (w.refuse > 0) {
                    --w.refuse;
                    return false;
                }
                w.pictures += w.held;
                w.times.push_back(time);
                return true;
            }};
}

// One event of a recording: a frame (a letter), a still-screen tick, the stop, or writes refused.
struct Event {
    enum Kind { frame, tick, stop, refuse } kind;
    int64_t counter; // counter ticks (frame, tick, stop); refuse: how many writes
    char picture = 0;
    int64_t paused = 0; // the paused time so far, taken off the counter as the recording clock does
};

struct Recording {
    FrameSlots slots{};
    Written w;
};

void play(Recording& run, const std::vector<Event>& events, uint32_t num = 60, uint32_t den = 1) {
    run.slots.clock = {0, tps, num, den};
    const SlotWriter writer = writer_of(run.w);
    for (const Event& e : events) {
        const int64_t t = recording_time(e.counter, e.paused);
        switch (e.kind) {
        case Event::frame:
            run.w.frame = e.picture;
            (void)slots_frame(run.slots, t, writer);
            break;
        case Event::tick:
            slots_fill(run.slots, still_slots_end(run.slots.clock, run.slots.next, t), writer);
            break;
        case Event::stop:
            slots_fill(run.slots, stop_slots_end(run.slots.clock, run.slots.next, t), writer);
            break;
        case Event::refuse: run.w.refuse = static_cast<int>(e.counter); break;
        }
    }
}

Event frame(int64_t at, char picture, int64_t paused = 0) {
    return {Event::frame, at, picture, paused};
}
Event tick(int64_t at, int64_t paused = 0) {
    return {Event::tick, at, 0, paused};
}
Event stop(int64_t at, int64_t paused = 0) {
    return {Event::stop, at, 0, paused};
}
Event refuse(int64_t writes) {
    return {Event::refuse, writes};
}

TEST(FrameSlots, RecordingsTable) {
    const int64_t s = tps; // the first frame comes a second into the recording
    struct Case {
        const char* name;
        std::vector<Event> events;
        const char* pictures; // slot k shows pictures[k]
        uint64_t repeated;
    };
    const Case cases[] = {
        {"frames at the nominal rate",
         {frame(s, 'A'), frame(s + 166667, 'B'), frame(s + 333333, 'C'), frame(s + 500000, 'D')},
         "ABCD",
         0},
        {"frames between slots go to the nearest one",
         {frame(s, 'A'), frame(s + 10 * ms, 'B'), frame(s + 40 * ms, 'C'), frame(s + 59 * ms, 'D')},
         "ABCCD",
         1},
        {"two frames for one slot: the later one shows at the next slot",
         {frame(s, 'A'), frame(s + 18 * ms, 'B'), frame(s + 22 * ms, 'C'), tick(s + 60 * ms),
          frame(s + 70 * ms, 'D')},
         "ABCCD",
         1},
        {"a still stretch repeats the last picture, an interval behind the clock",
         {frame(s, 'A'), tick(s + 100 * ms), tick(s + 116 * ms), tick(s + 200 * ms),
          frame(s + 205 * ms, 'B')},
         "AAAAAAAAAAAAB",
         11},
        {"a frame delivered after a tick keeps its slot: the tick stays an interval behind",
         {frame(s, 'A'), tick(s + 110 * ms), frame(s + 101 * ms, 'B'), stop(s + 120 * ms)},
         "AAAAAAB",
         5},
        {"the stop fills to the nearest whole interval",
         {frame(s, 'A'), frame(s + 30 * ms, 'B'), stop(s + 75 * ms)},
         "AABBB",
         3},
        {"a pause adds no slots",
         {frame(s, 'A'), tick(s + 50 * ms), frame(s + 5090 * ms, 'B', 5000 * ms),
          tick(s + 5150 * ms, 5000 * ms), stop(s + 5160 * ms, 5000 * ms)},
         "AAAAABBBBB",
         8},
        {"a refused write leaves its slots to the next fill: no hole, the newer picture there",
         {frame(s, 'A'), refuse(1), frame(s + 50 * ms, 'B'), tick(s + 100 * ms)},
         "ABBBBB",
         4},
        {"a stop before any frame writes nothing", {tick(s), stop(s + 100 * ms)}, "", 0},
    };
    for (const Case& c : cases) {
        Recording run;
        play(run, c.events);
        EXPECT_EQ(run.w.pictures, c.pictures) << c.name;
        EXPECT_EQ(run.slots.repeated, c.repeated) << c.name;
        EXPECT_EQ(run.slots.next, static_cast<int64_t>(run.w.pictures.size())) << c.name;
        // Every slot once, in order, at its own time: the file's durations are all one interval.
        for (size_t k = 0; k < run.w.times.size(); ++k)
            EXPECT_EQ(run.w.times[k], s + (static_cast<int64_t>(k) * tps * 2 + 60) / 120)
                << c.name << " slot " << k;
    }
}

TEST(FrameSlots, AFrameThatCannotBeHeldIsLostAndTheOldPictureStays) {
    Recording run;
    play(run, {frame(tps, 'A')});
    run.w.refuse_hold = true;
    run.w.frame = 'B';
    EXPECT_FALSE(slots_frame(run.slots, tps + 40 * ms, writer_of(run.w)));
    run.w.refuse_hold = false;
    slots_fill(run.slots, stop_slots_end(run.slots.clock, run.slots.next, tps + 50 * ms), writer_of(run.w));
    EXPECT_EQ(run.w.pictures, "AAA");
}

// The governor's gate lowers the rate of the frames taken from a 60 Hz screen; the file keeps one
// frame per sixtieth of a second, the gated stretches filled with the last picture taken.
TEST(FrameSlots, TheGovernorsRatesKeepTheNominalRate) {
    Recording run;
    run.slots.clock = {0, tps, 60, 1};
    const SlotWriter writer = writer_of(run.w);
    uint32_t applied = 0;
    uint64_t due = 0;
    const int64_t start = tps;
    // Delivered frame i (picture 'a' + i) at 60 Hz; the governor's rate 30 for frames 0-7, then 60
    // for 8-11, then 20 for 12-17.
    for (int i = 0; i < 18; ++i) {
        const uint32_t rate = i < 8 ? 30 : i < 12 ? 60 : 20;
        const int64_t t = start + i * 166667;
        if (!frame_gate(applied, due, rate, t, tps).pass) continue;
        run.w.frame = static_cast<char>('a' + i);
        ASSERT_TRUE(slots_frame(run.slots, t, writer));
    }
    slots_fill(run.slots, stop_slots_end(run.slots.clock, run.slots.next, start + 18 * 166667), writer);
    EXPECT_EQ(run.w.pictures, "aacceeggijklmmmppp");
    EXPECT_EQ(run.slots.repeated, 4u + 2u + 2u);
}

} // namespace
