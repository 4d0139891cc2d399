#pragma once
// The time line of a recording with a constant frame rate: one video frame per interval of the
// nominal rate, from the first frame to the stop. Frames go to the slot nearest their time; a slot
// no frame reached repeats the latest picture (the held picture). Times are on the recording clock
// (counter ticks, paused time left out), so a pause adds no slots. Portable: no Windows header.
#include <cstdint>

// Slot k lies at origin + k x ticks_per_second x den / num, rounded to the nearest tick.
struct SlotClock {
    int64_t origin; // recording-clock time of slot 0: the first frame's
    int64_t ticks_per_second;
    uint32_t num, den; // the nominal frame rate; num 0 makes every time slot 0
};

int64_t slot_time(const SlotClock& clock, int64_t slot);
// The slot nearest time t (a time halfway between two goes to the later one); 0 before the origin.
int64_t nearest_slot(const SlotClock& clock, int64_t t);

// Slots [0, next) are written. What a frame at time t asks for.
struct FrameSlotPlan {
    // The held picture (the one before this frame) fills slots [next, repeat_end) first.
    int64_t repeat_end;
    // The frame is then written at slot repeat_end, its nearest. False: that slot is written already
    // (two frames for one slot), so the frame only becomes the held picture and the next slot shows it.
    bool write;
};
FrameSlotPlan plan_frame_slot(const SlotClock& clock, int64_t next, int64_t t);

// A still screen at time `now`: the held picture fills [next, result), every slot whose interval has
// ended (a frame for such a slot would have come by now). Never below next.
int64_t still_slots_end(const SlotClock& clock, int64_t next, int64_t now);

// The stop at time `stop`: the held picture fills [next, result), so that the video lasts the whole
// number of intervals nearest the recording's length. Never below next.
int64_t stop_slots_end(const SlotClock& clock, int64_t next, int64_t stop);

// The time line's state; under the caller's lock, from the start of a recording ({} plus the clock's
// rate) to its stop.
struct FrameSlots {
    SlotClock clock;
    bool started;      // the first frame set clock.origin
    bool held;         // a picture is held
    bool held_written; // the held picture was written at least once
    int64_t next;      // slots [0, next) are written
    uint64_t repeated; // slots written with a picture already written before
};

// What the time line asks of the encoder: `hold` converts the frame being handled into the held
// picture; `write` queues a copy of the held picture at recording-clock time `time`. Either returns
// false when it could not (no free sample, a full queue, a failed conversion).
struct SlotWriter {
    void* context;
    bool (*hold)(void* context);
    bool (*write)(void* context, int64_t time);
};

// A frame at time t: the held picture fills the slots before the frame's, then the frame becomes the
// held picture and is written at its slot once every slot before it is written. A refused write
// leaves its slot and the ones after it to the next fill (the file never has a hole; the picture there
// may then be the newer one). False when the frame could not be held (it is lost).
bool slots_frame(FrameSlots& slots, int64_t t, const SlotWriter& writer);

// Writes the held picture into slots [next, end), stopping at the first refused write; nothing before
// the first frame.
void slots_fill(FrameSlots& slots, int64_t end, const SlotWriter& writer);
