// The replay's whole-system loopback double (replay_system_audio.h) keeps to what the documentation
// says of a shared-mode loopback capture stream, and delivers its sound where its time says.
#include "replay/replay_system_audio.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <wrl/client.h>

#include <cmath>
#include <vector>

#include "audio/audio.h"
#include "core/app.h"

using Microsoft::WRL::ComPtr;

namespace {

// Fixture shared by the test below. COM is set up once per suite, and the counter frequency is
// read once so start times can later be turned into 100-ns units. TearDown uninstalls the double
// again, so a failing ASSERT that returns before the test's own uninstall still leaves the
// system's enumerator in place for later tests.
class ReplaySystemAudio : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        qpc_frequency = f.QuadPart;
    }
    void TearDown() override { replay_system_audio_uninstall(); }
};

// Numbers at 48 kHz: 4800 frames are 100 ms of sound, 480 frames are one 10-ms packet, and 14400
// frames are 300 ms. The sound starts 60 ms after Start, so the first packets are silent and about
// ten packets carry sound.
TEST_F(ReplaySystemAudio, ALoopbackStreamDeliversTheSoundAtItsTime) {
    // 100 ms at 0.5, heard from 60 ms after now.
    const std::vector<float> sound(4800 * 2, 0.5f);
    // Kept so the test can check that installing replaces the pointer and uninstalling restores
    // it.
    const auto product = audio_platform.create_enumerator;
    replay_system_audio_install(sound.data(), 4800);
    ASSERT_NE(audio_platform.create_enumerator, product);
    ComPtr<IMMDeviceEnumerator> enumerator;
    ASSERT_EQ(audio_platform.create_enumerator(&enumerator), S_OK);
    ComPtr<IMMDevice> device;
    ASSERT_EQ(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device), S_OK);
    ComPtr<IAudioClient> client;
    ASSERT_EQ(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                               reinterpret_cast<void**>(client.GetAddressOf())),
              S_OK);

    WAVEFORMATEX* mix = nullptr;
    ASSERT_EQ(client->GetMixFormat(&mix), S_OK);
    EXPECT_EQ(mix->nSamplesPerSec, 48000u);
    EXPECT_EQ(mix->nChannels, 2u);
    EXPECT_EQ(mix->wBitsPerSample, 32u);
    // Only the rate differs (44100 instead of 48000), and nAvgBytesPerSec is recomputed to match
    // it, so Initialize can reject this format for its rate alone.
    WAVEFORMATEX other = *mix;
    other.nSamplesPerSec = 44100;
    other.nAvgBytesPerSec = 44100 * other.nBlockAlign;
    const DWORD flags = AUDCLNT_STREAMFLAGS_LOOPBACK | AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
    // 100000 is the buffer duration in 100-ns units, that is 10 ms.
    EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, 100000, 0, &other, nullptr),
              AUDCLNT_E_UNSUPPORTED_FORMAT);
    ComPtr<IAudioCaptureClient> capture;
    EXPECT_EQ(client->GetService(IID_PPV_ARGS(&capture)), AUDCLNT_E_NOT_INITIALIZED);
    ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, 100000, 0, mix, nullptr), S_OK);
    CoTaskMemFree(mix);
    EXPECT_EQ(client->Start(), AUDCLNT_E_EVENTHANDLE_NOT_SET) << "an event-driven stream needs its event";
    ASSERT_EQ(client->GetService(IID_PPV_ARGS(&capture)), S_OK);
    ComPtr<IAudioRenderClient> render;
    EXPECT_EQ(client->GetService(IID_PPV_ARGS(&render)), E_NOINTERFACE) << "a capture stream renders nothing";
    const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_EQ(client->SetEventHandle(event), S_OK);

    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Start time in counter ticks, 60 ms ahead: with a 10,000,000 Hz counter this adds 600,000
    // ticks.
    const int64_t start = now.QuadPart + qpc_frequency * 60 / 1000;
    replay_system_audio_set_start(start);
    ASSERT_EQ(client->Start(), S_OK);
    EXPECT_EQ(client->Start(), AUDCLNT_E_NOT_STOPPED);

    // 300 ms of packets, taken as the program's capture thread takes them: at each event, all of them.
    uint64_t next_position = 0, previous_qpc = 0;
    int64_t first_sound_100ns = -1;
    uint64_t sounding_frames = 0;
    int packets = 0;
    // Ends after 60 wakes or once 300 ms of frames were taken. The 1-s wait makes a double that
    // stops signalling end the loop instead of hanging the test.
    for (int wake = 0; wake < 60 && next_position < 14400; ++wake) {
        if (WaitForSingleObject(event, 1000) != WAIT_OBJECT_0) break;
        for (;;) {
            BYTE* data = nullptr;
            UINT32 frames = 0;
            DWORD packet_flags = 0;
            UINT64 position = 0, qpc = 0;
            const HRESULT hr = capture->GetBuffer(&data, &frames, &packet_flags, &position, &qpc);
            ASSERT_TRUE(SUCCEEDED(hr));
            // Zero frames means the queue is empty, so the inner loop drains every packet ready at
            // this wake.
            if (frames == 0) break;
            EXPECT_EQ(frames, 480u);
            EXPECT_EQ(position, next_position) << "device positions follow each other";
            if (packets > 0)
                EXPECT_NEAR(static_cast<double>(qpc - previous_qpc), 100000.0, 2.0) << "10 ms apart";
            BYTE* again = nullptr;
            UINT32 again_frames = 0;
            DWORD again_flags = 0;
            EXPECT_EQ(capture->GetBuffer(&again, &again_frames, &again_flags, nullptr, nullptr),
                      AUDCLNT_E_OUT_OF_ORDER)
                << "one packet at a time";
            const auto* samples = reinterpret_cast<const float*>(data);
            const bool silent = (packet_flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0;
            for (UINT32 i = 0; i < frames; ++i) {
                // A packet flagged silent is skipped whatever its bytes hold, and only the left
                // channel of each frame is checked.
                if (silent || samples[2 * i] != 0.5f) continue;
                ++sounding_frames;
                if (first_sound_100ns < 0)
                    first_sound_100ns =
                        static_cast<int64_t>(qpc) + static_cast<int64_t>(i) * 10000000 / 48000;
            }
            EXPECT_EQ(capture->ReleaseBuffer(frames), S_OK);
            previous_qpc = qpc;
            next_position += frames;
            ++packets;
        }
    }
    EXPECT_EQ(client->Stop(), S_OK);
    EXPECT_EQ(client->Stop(), S_FALSE);
    CloseHandle(event);
    EXPECT_GE(next_position, 14400u) << "300 ms delivered";
    EXPECT_EQ(sounding_frames, 4800u) << "the whole sound, once";
    // Turns the start ticks into the same 100-ns units as the packet stamps. The tolerance is one
    // frame (about 208 units) plus 1.
    const double start_100ns = static_cast<double>(start) * 10000000.0 / static_cast<double>(qpc_frequency);
    EXPECT_NEAR(static_cast<double>(first_sound_100ns), start_100ns, 10000000.0 / 48000 + 1)
        << "the sound's first frame is stamped with its time, within a frame";
    const ReplaySystemAudioCounts counts = replay_system_audio_counts();
    // 4800 frames make at least 10 packets of 480 that carry some sound.
    EXPECT_GE(counts.sounding, 10u);

    replay_system_audio_uninstall();
    EXPECT_EQ(audio_platform.create_enumerator, product) << "the system's enumerator is back";
}

} // namespace
