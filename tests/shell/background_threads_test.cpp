// The two background threads: their wake-and-quit loops and the shutdown's join (under Wine).
#include <gtest/gtest.h>

#include "core/app.h"
#include "shell/background_threads.h"
#include "shell/shutdown.h"

namespace {

// Polls up to 200 times at 10 ms, about 2 s, and reports whether the flag reached zero.
bool wait_until_zero(std::atomic<uint32_t>& flag) {
    for (int i = 0; i < 200 && flag.load() != 0; ++i)
        Sleep(10);
    return flag.load() == 0;
}

// Removes every message queued for this thread and reports whether a WM_QUIT was among them.
bool quit_was_posted() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) return true;
    }
    return false;
}

class BackgroundThreads : public ::testing::Test {
  protected:
    // The globals are reset before each test because the second test leaves encoder_stop_timed_out
    // and the shutdown state changed.
    void SetUp() override {
        InitializeCriticalSection(&audio_lock);
        InitializeCriticalSection(&video_lock);
        audio_thread_quit = false;
        video_thread_quit = false;
        encoder_stop_timed_out = false;
        app_exiting = false;
        ASSERT_TRUE(start_background_threads());
    }
};

TEST_F(BackgroundThreads, ConsumeEachTickAndEndAtShutdown) {
    audio_tick_pending = 1;
    SetEvent(audio_wake_event.get());
    video_tick_pending = 1;
    SetEvent(video_wake_event.get());
    EXPECT_TRUE(wait_until_zero(audio_tick_pending)) << "the audio thread takes its tick";
    EXPECT_TRUE(wait_until_zero(video_tick_pending)) << "the video tick thread takes its tick";

    SetEvent(audio_wake_event.get()); // a wake without a pending tick: back to waiting
    // Still running after 100 ms shows the wake without a tick did not end the thread.
    EXPECT_EQ(WaitForSingleObject(audio_thread.get(), 100), static_cast<DWORD>(WAIT_TIMEOUT));

    const HANDLE audio = audio_thread.get(), video = video_tick_thread.get();
    HANDLE audio_copy = nullptr, video_copy = nullptr;
    // Duplicated so the threads can still be waited on after the shutdown empties its own handles,
    // as checked below.
    DuplicateHandle(GetCurrentProcess(), audio, GetCurrentProcess(), &audio_copy, SYNCHRONIZE, FALSE, 0);
    DuplicateHandle(GetCurrentProcess(), video, GetCurrentProcess(), &video_copy, SYNCHRONIZE, FALSE, 0);
    app_shutdown();
    EXPECT_TRUE(app_exiting);
    EXPECT_EQ(WaitForSingleObject(audio_copy, 0), WAIT_OBJECT_0) << "joined before the shutdown returns";
    EXPECT_EQ(WaitForSingleObject(video_copy, 0), WAIT_OBJECT_0);
    EXPECT_FALSE(audio_thread);
    EXPECT_FALSE(video_tick_thread);
    EXPECT_FALSE(audio_wake_event);
    EXPECT_FALSE(video_wake_event);
    EXPECT_TRUE(quit_was_posted());
    CloseHandle(audio_copy);
    CloseHandle(video_copy);
}

// With encoder_stop_timed_out set, the shutdown still posts WM_QUIT but neither joins nor releases
// the threads.
TEST_F(BackgroundThreads, ShutdownAfterAnAbandonedEncoderDoesNotJoin) {
    encoder_stop_timed_out = true;
    app_shutdown();
    EXPECT_TRUE(audio_thread) << "the threads are left alone";
    EXPECT_EQ(WaitForSingleObject(audio_thread.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(quit_was_posted());

    // Clean up for the next test in this process.
    encoder_stop_timed_out = false;
    // With the flag cleared, this second shutdown joins the threads started in SetUp.
    app_shutdown();
    EXPECT_TRUE(quit_was_posted());
}

} // namespace
