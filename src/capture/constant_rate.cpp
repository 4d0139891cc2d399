#include "capture/constant_rate.h"

#include <atomic>

#include "capture/frame_slots.h"
#include "core/app.h"
#include "core/trace.h"
#include "encode/encoder.h"

namespace {

SRWLOCK slots_lock = SRWLOCK_INIT;
FrameSlots slots{}; // under slots_lock
std::atomic<bool> on{false};
std::atomic<uint64_t> repeated{0}; // a copy of slots.repeated for readers outside the lock

// What one call asks of the encoder: the frame to hold, how long a write may wait for a free sample,
// and when to give up altogether (0: never).
struct Request {
    ID3D11Texture2D* texture;
    RECT crop;
    DWORD wait_ms;
    int64_t deadline;
};

bool hold(void* context) {
    const auto& r = *static_cast<Request*>(context);
    return r.texture && encoder_hold_picture(encoder, r.texture, r.crop);
}

bool write(void* context, int64_t time) {
    const auto& r = *static_cast<Request*>(context);
    if (r.deadline != 0 && performance_counter() >= r.deadline) return false;
    return encoder_write_held_picture(encoder, time, slots.clock.ticks_per_second, r.wait_ms);
}

template <class Work>
void with_slots(Request& request, Work work) {
    AcquireSRWLockExclusive(&slots_lock);
    work(SlotWriter{&request, hold, write});
    repeated = slots.repeated;
    ReleaseSRWLockExclusive(&slots_lock);
}

} // namespace

void constant_rate_begin(bool enabled, uint32_t num, uint32_t den, int64_t ticks_per_second) {
    AcquireSRWLockExclusive(&slots_lock);
    slots = {};
    slots.clock = {0, ticks_per_second, num, den};
    ReleaseSRWLockExclusive(&slots_lock);
    repeated = 0;
    on = enabled;
}

bool constant_rate_on() {
    return on.load();
}

bool constant_rate_frame(ID3D11Texture2D* texture, const RECT& crop, int64_t t) {
    // A capture thread waits as long as the frame path does for a free sample; what does not fit now
    // is filled by the next tick.
    Request request{texture, crop, 2, 0};
    bool held = false;
    with_slots(request, [&](const SlotWriter& writer) { held = slots_frame(slots, t, writer); });
    return held;
}

void constant_rate_still(int64_t now) {
    Request request{nullptr, {}, 10, 0};
    with_slots(request, [&](const SlotWriter& writer) {
        slots_fill(slots, still_slots_end(slots.clock, slots.next, now), writer);
    });
}

void constant_rate_stop(int64_t stop) {
    Request request{nullptr, {}, 50, performance_counter() + qpc_frequency / 2};
    int64_t missing = 0;
    with_slots(request, [&](const SlotWriter& writer) {
        const int64_t end = stop_slots_end(slots.clock, slots.next, stop);
        slots_fill(slots, end, writer);
        missing = slots.started ? end - slots.next : 0;
    });
    if (missing > 0)
        trace_eventf(L"encoder.constant_rate_unfilled slots=%lld", static_cast<long long>(missing));
}

uint64_t constant_rate_repeated() {
    return repeated.load();
}
