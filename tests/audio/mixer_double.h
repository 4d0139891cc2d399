#pragma once
// A recording stand-in for the encoder's audio hand-over and the rest of a mixing run's world.
#include "audio/mixer.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

struct HandedBlock {
    uint64_t clock; // the audio clock the block was stamped with
    uint32_t frames;
    std::vector<float> left; // the left channel of a float stereo block
};

struct MixWorld {
    std::vector<HandedBlock> handed;
    bool refuse = false; // the encoder's queue is full
    // Refusals to come once `handed` holds refuse_at blocks: the queue is full for that many tries.
    size_t refuse_at = 0;
    int refusals = 0;
    uint32_t waited_ms = 0;     // the final run's waits for room, each moving `counter` on by its length
    std::deque<uint32_t> ticks; // GetTickCount answers, one per call; the last one repeats
    int64_t counter = 0;        // QueryPerformanceCounter
    bool active = true;
    int traced_jumps = 0, traced_corrections = 0;

    static MixWorld* current;

    static bool submit(const void* data, uint32_t frames, int64_t, uint64_t clock) {
        if (current->refuse) return false;
        if (current->refusals > 0 && current->handed.size() == current->refuse_at) {
            --current->refusals;
            return false;
        }
        HandedBlock b{clock, frames, {}};
        const float* f = static_cast<const float*>(data);
        for (uint32_t i = 0; i < frames; ++i)
            b.left.push_back(f[2 * i]);
        current->handed.push_back(std::move(b));
        return true;
    }
    static uint32_t tick_count() {
        auto& q = current->ticks;
        const uint32_t t = q.empty() ? 0 : q.front();
        if (q.size() > 1) q.pop_front();
        return t;
    }
    static int64_t counter_now() { return current->counter; }
    static bool is_active() { return current->active; }
    static void wait(uint32_t ms) {
        current->waited_ms += ms;
        current->counter += static_cast<int64_t>(ms) * 10000; // the environment's 10 MHz counter
    }
    static void trace(ClockEvent e, uint64_t, uint64_t) {
        (e == ClockEvent::jump ? current->traced_jumps : current->traced_corrections) += 1;
    }

    MixEnvironment environment(AudioRing* system, AudioRing* mic, AudioRing* fallback, int64_t origin) {
        current = this;
        return MixEnvironment{system,     mic,         fallback,     origin,  0,      10000000, 100,
                              &is_active, &tick_count, &counter_now, &submit, &trace, &wait,    nullptr};
    }
};
