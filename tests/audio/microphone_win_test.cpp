// The microphone client on a real capture endpoint: under Wine, the PulseAudio null sink's monitor source
// that the test environment provides (suites skip when PulseAudio is not reachable).
#include "audio/audio.h"

#include "replay/replay_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Plays `frames` frames of a `hz` sine at `amplitude` on the default playback device (48 kHz float
// stereo) through the replay's player, waiting until it has been played.
bool play_tone(double hz, float amplitude, uint32_t frames) {
    std::vector<float> pcm(static_cast<size_t>(frames) * 2);
    for (uint32_t i = 0; i < frames; ++i)
        pcm[2 * i] = pcm[2 * i + 1] =
            amplitude * static_cast<float>(std::sin(2 * 3.14159265358979 * hz * i / 48000));
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    if (!replay_audio_start(pcm.data(), frames, 48000, 2, now.QuadPart + frequency.QuadPart / 5))
        return false;
    replay_audio_stop();
    return true;
}

// Everything in the ring so far, taken out packet by packet: the left channel and the packet times.
struct Drained {
    std::vector<float> left;
    std::vector<int64_t> times;
    std::vector<uint32_t> frames;
};
void drain(AudioCapture& capture, Drained& out) {
    AudioPacketView packet{};
    while (read_packet(capture, packet, 0)) {
        const auto* samples = reinterpret_cast<const float*>(packet.data);
        for (uint32_t i = 0; i < packet.frames; ++i)
            out.left.push_back(samples[2 * i]);
        out.times.push_back(packet.time);
        out.frames.push_back(packet.frames);
        ring_consume(capture, packet.frames);
    }
}

bool wait_for(const auto& condition, DWORD timeout_ms) {
    const ULONGLONG end = GetTickCount64() + timeout_ms;
    while (!condition()) {
        if (GetTickCount64() > end) return false;
        Sleep(10);
    }
    return true;
}

class MicrophoneCapture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        if (list_microphones(nullptr, nullptr, 8) == 0)
            GTEST_SKIP() << "PulseAudio is not reachable: no capture endpoint";
    }
    void TearDown() override {
        if (mic_capture.open) {
            stop_capture_streams(mic_capture);
            stop_audio_capture(mic_capture);
        }
        CoUninitialize();
    }
};

} // namespace

TEST_F(MicrophoneCapture, RealThreadFillsTheRingWithEngineTimedPackets) {
    ASSERT_TRUE(start_microphone(mic_capture, nullptr, nullptr));
    ASSERT_NE(mic_capture.format, nullptr);
    EXPECT_EQ(mic_capture.format->nSamplesPerSec, 48000u);
    EXPECT_EQ(mic_capture.format->nBlockAlign, 8u);
    EXPECT_EQ(mic_capture.ring_size, 1048576u);
    EXPECT_TRUE(mic_capture.thread);
    LARGE_INTEGER started;
    QueryPerformanceCounter(&started);

    ASSERT_TRUE(wait_for([] { return mic_capture.write_pos.load() > 48000u * 8u / 2u; }, 3000))
        << "half a second of packets from the capture thread";
    Drained d;
    drain(mic_capture, d);
    ASSERT_GE(d.times.size(), 2u);
    // Times come from GetBuffer's performance-counter positions: close to now, rising with the frames.
    const int64_t f = mic_capture.counter_frequency;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // (Under Wine the first packet comes about 2 s after the start, stamped with its real time.)
    EXPECT_GT(d.times.front(), started.QuadPart - f / 10) << "not before the stream started";
    EXPECT_LE(d.times.back(), now.QuadPart) << "not in the future";
    // Wine stamps packets with their delivery time, which jitters by tens of milliseconds: the times rise,
    // and over the whole run they agree with the frames delivered.
    int64_t frames = 0;
    for (size_t i = 1; i < d.times.size(); ++i) {
        frames += d.frames[i - 1];
        EXPECT_GE(d.times[i], d.times[i - 1]) << "packet " << i;
    }
    EXPECT_LT(std::llabs(d.times.back() - d.times.front() - frames * f / 48000), f / 10)
        << "engine time and delivered frames agree over the whole run";
    EXPECT_EQ(mic_capture.overflow_count.load(), 0u);
}

TEST_F(MicrophoneCapture, ToneIntoTheSinkArrivesAtItsLevel) {
    ASSERT_TRUE(start_microphone(mic_capture, nullptr, nullptr));
    // Under Wine the stream delivers only about 2 s after its start.
    ASSERT_TRUE(wait_for([] { return mic_capture.write_pos.load() > 0; }, 5000));
    // Play one second of a 1 kHz tone at half scale into the default playback device, the null sink
    // whose monitor this microphone is.
    ASSERT_TRUE(play_tone(1000, 0.5f, 48000));
    Sleep(300); // the monitor's last packets
    Drained d;
    drain(mic_capture, d);
    float peak = 0;
    for (float v : d.left)
        peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, 0.5f, 0.03f) << "the tone's amplitude";
    EXPECT_NEAR(mic_capture.peak_level.exchange(0) / 1e6, 0.5, 0.03) << "the capture thread's peak level";
    // 1 kHz: about 2000 sign changes in each second of tone.
    size_t loud = 0, crossings = 0;
    for (size_t i = 1; i < d.left.size(); ++i) {
        if (std::fabs(d.left[i]) > 0.01f || std::fabs(d.left[i - 1]) > 0.01f) {
            ++loud;
            if ((d.left[i] < 0) != (d.left[i - 1] < 0)) ++crossings;
        }
    }
    EXPECT_EQ(mic_capture.stream_fault_count.load() + mic_capture.device_lost_count.load(), 0u)
        << "a working endpoint's stream is never given up";
    ASSERT_GT(loud, 40000u) << "most of the second of tone came back";
    EXPECT_NEAR(static_cast<double>(crossings) * 48000 / loud, 2000.0, 60.0);
}

TEST_F(MicrophoneCapture, StopEndsTheThreadAndFreesRingAndReferences) {
    ASSERT_TRUE(start_microphone(mic_capture, nullptr, nullptr));
    uint8_t* ring = mic_capture.ring;
    const uint32_t size = mic_capture.ring_size;
    HANDLE thread = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), mic_capture.thread.get(), GetCurrentProcess(), &thread,
                                SYNCHRONIZE, FALSE, 0));
    IAudioClient* client = mic_capture.client.Get();
    client->AddRef(); // ours: the last one once the capture let go of its own
    ASSERT_TRUE(SUCCEEDED(client->Stop()));
    stop_audio_capture(mic_capture);

    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "the capture thread has ended";
    CloseHandle(thread);
    for (const uint8_t* view : {ring, ring + size}) {
        MEMORY_BASIC_INFORMATION info{};
        ASSERT_EQ(VirtualQuery(view, &info, sizeof info), sizeof info);
        EXPECT_EQ(info.State, static_cast<DWORD>(MEM_FREE)) << "both views unmapped";
    }
    EXPECT_EQ(client->Release(), 0u) << "the capture kept no reference";
    EXPECT_FALSE(mic_capture.client);
    EXPECT_FALSE(mic_capture.capture_client);
    EXPECT_EQ(mic_capture.format, nullptr);
    EXPECT_EQ(mic_capture.ring, nullptr);
    EXPECT_FALSE(mic_capture.event);
    EXPECT_FALSE(mic_capture.thread);
}

TEST_F(MicrophoneCapture, UnknownEndpointFailsAndLeavesTheRecordEmpty) {
    EXPECT_FALSE(start_microphone(mic_capture, L"{0.0.1.00000000}.{no-such-device}", nullptr));
    EXPECT_FALSE(mic_capture.client);
    EXPECT_EQ(mic_capture.ring, nullptr);
}
