/*
 * Integer arithmetic of the constant-rate time line and the two routines that walk it. slots_frame
 * sets the origin on the first frame, fills the slots before the frame with the held picture
 * through slots_fill, then holds the frame and writes it at its slot; next only advances after an
 * accepted write.
 */
#include "capture/frame_slots.h"

#include <algorithm>

namespace {

// (t - origin) x num / (ticks_per_second x den) as a fraction; false when it cannot be formed.
bool position(const SlotClock& c, int64_t t, __int128& numerator, __int128& denominator) {
    // 128-bit products keep both factors from overflowing; a time at or before the origin has no
    // position.
    denominator = static_cast<__int128>(c.ticks_per_second) * c.den;
    if (c.num == 0 || denominator <= 0 || t <= c.origin) return false;
    numerator = static_cast<__int128>(t - c.origin) * c.num;
    return true;
}

} // namespace

int64_t slot_time(const SlotClock& c, int64_t slot) {
    if (c.num == 0 || slot <= 0) return c.origin;
    const __int128 span = static_cast<__int128>(slot) * c.ticks_per_second * c.den;
    // Adding num before dividing by twice num rounds to nearest: at 30/1 and 10 000 000 ticks,
    // slot 1 is origin + 333 333.
    return c.origin + static_cast<int64_t>((2 * span + c.num) / (2 * static_cast<__int128>(c.num)));
}

int64_t nearest_slot(const SlotClock& c, int64_t t) {
    __int128 n = 0, d = 0;
    if (!position(c, t, n, d)) return 0;
    return static_cast<int64_t>((2 * n + d) / (2 * d));
}

FrameSlotPlan plan_frame_slot(const SlotClock& c, int64_t next, int64_t t) {
    const int64_t slot = nearest_slot(c, t);
    if (slot < next) return {next, false};
    return {slot, true};
}

int64_t still_slots_end(const SlotClock& c, int64_t next, int64_t now) {
    __int128 n = 0, d = 0;
    if (!position(c, now, n, d)) return next;
    return std::max(next, static_cast<int64_t>(n / d));
}

int64_t stop_slots_end(const SlotClock& c, int64_t next, int64_t stop) {
    return std::max(next, nearest_slot(c, stop));
}

void slots_fill(FrameSlots& s, int64_t end, const SlotWriter& writer) {
    if (!s.started || !s.held) return;
    while (s.next < end) {
        // A refused write returns without advancing next, so the next fill retries the same slot.
        if (!writer.write(writer.context, slot_time(s.clock, s.next))) return;
        if (s.held_written) ++s.repeated;
        s.held_written = true;
        ++s.next;
    }
}

bool slots_frame(FrameSlots& s, int64_t t, const SlotWriter& writer) {
    if (!s.started) {
        s.clock.origin = t;
        s.started = true;
    }
    const FrameSlotPlan plan = plan_frame_slot(s.clock, s.next, t);
    slots_fill(s, plan.repeat_end, writer); // the picture before this frame, over the slots before it
    if (!writer.hold(writer.context)) return false;
    s.held = true;
    s.held_written = false;
    // The frame is written here only if every slot before it was; otherwise it stays held and a
    // later fill writes it.
    if (plan.write && s.next == plan.repeat_end) slots_fill(s, plan.repeat_end + 1, writer);
    return true;
}
