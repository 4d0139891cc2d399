// mix_audio end to end: the real audio thread, woken by 50 ms timer ticks like main-window timer 1, mixing
// the real microphone client (the PulseAudio null sink's monitor under Wine) into a recording double of
// the encoder's audio hand-over.
#include "audio/audio.h"

#include "core/app.h"
#include "core/settings.h"
#include "shell/background_threads.h"
#include "shell/shutdown.h"
#include "core/recording.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

struct Handed {
    uint64_t clock;
    uint32_t frames;
    DWORD thread;
};
std::mutex handed_lock;
std::vector<Handed> handed;
int64_t test_origin = 0;
int refusals = 0; // hand-overs still to refuse, as the encoder does with a full queue (under audio_lock)

bool record_submit(const void* data, uint32_t frames, int64_t ticks_per_second, uint64_t clock) {
    if (!data || ticks_per_second != qpc_frequency) return false;
    if (refusals > 0) {
        --refusals;
        return false;
    }
    std::lock_guard<std::mutex> guard(handed_lock);
    handed.push_back({clock, frames, GetCurrentThreadId()});
    return true;
}
int64_t origin() {
    return test_origin;
}

void CALLBACK timer_1(void*, BOOLEAN) {
    audio_tick_pending.exchange(1);
    SetEvent(audio_wake_event.get());
}

class AudioThreadDelivery : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        if (list_microphones(nullptr, nullptr, 8) == 0)
            GTEST_SKIP() << "PulseAudio is not reachable: no capture endpoint";
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        qpc_frequency = f.QuadPart;
        InitializeCriticalSection(&audio_lock);
        InitializeCriticalSection(&video_lock);
        audio_thread_quit = false;
        video_thread_quit = false;
        app_exiting = false;
        ASSERT_TRUE(start_background_threads());
        threads_started = true;
        settings.MicrophoneVolume = 100;
        audio_delivery = {&record_submit, &origin};
        reset_mixer_for_recording(mixer);
        recording.audio_clock = 0;
        recording.audio_clock_remainder = 0;
        recording.clock_jump_count = 0;
        recording.clock_jump_total_ms = 0;
        handed.clear();
        refusals = 0;
        ASSERT_TRUE(start_microphone(mic_capture, nullptr, nullptr));
        // The first video frame comes once the microphone delivers (under Wine about 2 s after its start);
        // what it captured before is cut off at this origin.
        for (int i = 0; i < 500 && mic_capture.write_pos.load() == 0; ++i)
            Sleep(10);
        ASSERT_NE(mic_capture.write_pos.load(), 0u) << "the microphone delivered nothing for 5 s";
        test_origin = performance_counter();
        recording.paused = false;
        recording.paused_ticks = 0;
        recording.active = true;
        ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, &timer_1, nullptr, 50, 50, WT_EXECUTEDEFAULT));
    }
    void TearDown() override {
        if (timer) DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE);
        recording.active = false;
        if (threads_started) app_shutdown();
        if (mic_capture.open) {
            stop_capture_streams(mic_capture);
            stop_audio_capture(mic_capture);
        }
        CoUninitialize();
    }
    std::vector<Handed> taken() {
        std::lock_guard<std::mutex> guard(handed_lock);
        return handed;
    }
    HANDLE timer = nullptr;
    bool threads_started = false;
};

} // namespace

TEST_F(AudioThreadDelivery, HandsOverGaplessBlocksThenDrainsAtTheStop) {
    Sleep(1500);
    // The stop: the timer ends, the stream stops, and the final run hands over what is left, although
    // the encoder refuses its first hand-over (a full queue): the run waits for room and goes on.
    DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE);
    timer = nullptr;
    EnterCriticalSection(&audio_lock); // the audio thread mixes nothing more
    Sleep(100);                        // what the stop finds in the ring
    ASSERT_TRUE(SUCCEEDED(mic_capture.client->Stop()));
    const int64_t stopped = performance_counter();
    Sleep(100); // the capture thread's last round after the stream stopped
    const size_t before_drain = taken().size();
    ASSERT_NE(mic_capture.write_pos.load(), mic_capture.read_pos.load()) << "audio is left for the stop";
    refusals = 1;
    mix_audio(true, performance_counter() + qpc_frequency * 2);
    EXPECT_EQ(refusals, 0) << "the final run met the refusal";
    recording.active = false;
    LeaveCriticalSection(&audio_lock);

    const std::vector<Handed> blocks = taken();
    ASSERT_GT(before_drain, 10u) << "the audio thread handed blocks over while running";
    const DWORD audio_thread_id = GetThreadId(audio_thread.get());
    uint64_t frames = 0, jumps = 0, jumped_ticks = 0;
    const uint64_t tolerance = static_cast<uint64_t>(qpc_frequency) * 20 / 1000;
    for (size_t i = 0; i < blocks.size(); ++i) {
        frames += blocks[i].frames;
        ASSERT_GT(blocks[i].frames, 0u);
        if (i < before_drain) {
            EXPECT_EQ(blocks[i].thread, audio_thread_id) << "block " << i;
        }
        if (i == 0) continue;
        // Gapless: each block starts where the previous one ended (to the tick), unless the engine's own
        // time stamps skipped more than 20 ms (a loaded machine can make the null sink's monitor drop a
        // period), where the clock follows them and counts a jump.
        const uint64_t expected =
            blocks[i - 1].clock + blocks[i - 1].frames * static_cast<uint64_t>(qpc_frequency) / 48000;
        if (blocks[i].clock > expected + tolerance) {
            ++jumps;
            jumped_ticks += blocks[i].clock - expected;
            continue;
        }
        EXPECT_LE(blocks[i].clock - expected + 1, 2u) << "block " << i;
    }
    EXPECT_EQ(recording.clock_jump_count, jumps) << "every step of the clock is a counted jump";
    EXPECT_NEAR(static_cast<double>(recording.clock_jump_total_ms),
                static_cast<double>(jumped_ticks) * 1000.0 / static_cast<double>(qpc_frequency),
                static_cast<double>(jumps))
        << "the jumps' total is what the clock stepped";
    EXPECT_GE(blocks.front().clock, static_cast<uint64_t>(test_origin))
        << "nothing before the first video frame";
    EXPECT_LT(blocks.front().clock, static_cast<uint64_t>(test_origin + qpc_frequency / 10));
    // All captured audio from the origin to the stop, within what the engine buffers.
    const double seconds = static_cast<double>(stopped - test_origin) / qpc_frequency;
    EXPECT_NEAR(frames / 48000.0 + recording.clock_jump_total_ms / 1000.0, seconds, 0.15);
    EXPECT_EQ(mic_capture.write_pos.load() - mic_capture.read_pos.load(), 0u) << "the drain emptied the ring";
}

TEST_F(AudioThreadDelivery, PauseDiscardsAndResumeFollowsOnWithoutThePausedTime) {
    Sleep(600);
    EnterCriticalSection(&audio_lock);
    recording.paused = true;
    const int64_t pause_started = performance_counter();
    const size_t before_pause = taken().size();
    LeaveCriticalSection(&audio_lock);
    Sleep(500);
    EXPECT_EQ(taken().size(), before_pause) << "nothing handed over while paused";
    EnterCriticalSection(&audio_lock);
    recording.paused_ticks += performance_counter() - pause_started;
    recording.paused = false;
    LeaveCriticalSection(&audio_lock);
    Sleep(600);
    const std::vector<Handed> blocks = taken();
    ASSERT_GT(blocks.size(), before_pause);
    ASSERT_GT(before_pause, 0u);
    const Handed& last = blocks[before_pause - 1];
    const uint64_t end_before = last.clock + last.frames * static_cast<uint64_t>(qpc_frequency) / 48000;
    // What was still in the ring when the pause began (at most one 50 ms tick) is discarded: the first
    // block after the resume follows within 100 ms, not half a second later.
    EXPECT_LT(blocks[before_pause].clock - end_before, static_cast<uint64_t>(qpc_frequency / 10));
}
