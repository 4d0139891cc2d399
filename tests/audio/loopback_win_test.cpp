// Whole-system and application-local loopback, which Wine lacks (no loopback flag, no process-loopback
// activation): the clients run against doubles at the enumerator, device, audio-client and activation
// seam, with the real rings and capture threads.
#include "audio/audio.h"
#include "audio/audio_client_doubles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using Microsoft::WRL::ComPtr;

namespace {

// Polls the ring's write position every 10 ms, at most 300 times (about 3 s). write_pos is a
// free-running byte count, so `bytes` is the total stored so far: one 480-frame float stereo
// packet takes 480 x 8 sample bytes plus a 20-byte header, 3860 bytes. The final comparison is
// repeated after the loop so that a packet landing during the last sleep still counts.
bool wait_for_packets(AudioCapture& capture, uint32_t bytes) {
    for (int i = 0; i < 300 && capture.write_pos.load() < bytes; ++i)
        Sleep(10);
    return capture.write_pos.load() >= bytes;
}

// VirtualQuery returns the number of bytes it filled in, which equals sizeof info only when the
// query succeeded; MEM_FREE then means no view is reserved at that address any more. The tests
// call it for both `ring` and `ring + size` because the ring is mapped twice, back to back.
bool range_is_free(const uint8_t* address) {
    MEMORY_BASIC_INFORMATION info{};
    return VirtualQuery(address, &info, sizeof info) == sizeof info && info.State == MEM_FREE;
}

// Each test runs the real capture code against doubles: SetUp routes enumerator creation and
// asynchronous activation to the fakes, and TearDown puts back audio_platform_product. Every
// double is made with one reference, held by the fixture or test ComPtr, so a count of 1 at the
// end means the code under test released everything it took.
class LoopbackClients : public ::testing::Test {
  protected:
    // The fixture's player double is the one whose render service is checked, and its stream
    // double the one whose capture service is checked. The enumerator hands its clients out in
    // activation order, as each test sets them.
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        enumerator = make_double<FakeEnumerator>();
        enumerator->device = make_double<FakeDevice>();
        player = make_double<FakeAudioClient>(true);
        stream = make_double<FakeAudioClient>(false);
        enumerator_double = enumerator.Get();
        activation_script = ActivationScript{};
        activation_script.operation = make_double<FakeActivation>();
        // Later tests shorten activation_timeout_ms per case, so a start that waits on an
        // activation that never completes returns quickly.
        audio_platform = {&fake_create_enumerator, &fake_activate_async, 2000, true, nullptr};
    }
    void TearDown() override {
        // Any of the three records may still be started when an assertion ends a test early;
        // stopping them here keeps capture threads from running into the next test.
        for (AudioCapture* c : {&system_capture, &fallback_capture, &mic_capture})
            stop_audio_capture(*c);
        // Restoring the platform and clearing the activation script gives the next test default
        // completions and no leftover hooks or delays.
        audio_platform = audio_platform_product;
        enumerator_double = nullptr;
        activation_script = ActivationScript{};
        if (window) DestroyWindow(window);
        CoUninitialize();
    }
    // Only the test's own references are left.
    void expect_all_released() {
        // The count of 1 covers the clients and the render and capture services taken from them,
        // as well as the enumerator and its device.
        EXPECT_EQ(player->refs(), 1u);
        EXPECT_EQ(player->render->refs(), 1u);
        EXPECT_EQ(stream->refs(), 1u);
        EXPECT_EQ(stream->capture->refs(), 1u);
        EXPECT_EQ(enumerator->refs(), 1u);
        EXPECT_EQ(enumerator->device->refs(), 1u);
    }
    HWND own_window() {
        // A message-only window owned by this process: the application-local start takes its
        // process id as the loopback target (compared with GetCurrentProcessId below). It is kept
        // in `window` so that TearDown destroys it.
        window =
            CreateWindowExW(0, L"STATIC", L"app", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, nullptr, nullptr);
        return window;
    }
    ComPtr<FakeEnumerator> enumerator;
    ComPtr<FakeAudioClient> player, stream;
    HWND window = nullptr;
};

} // namespace

TEST_F(LoopbackClients, WholeSystemKeepsTheEngineRunningAndCapturesInTheMixFormat) {
    std::vector<float> samples(480 * 2, 0.25f);
    // Packet fields as the double takes them: frames, buffer flags, device position, engine time
    // in 100 ns, samples. The second packet is flagged silent and sits at 96480 = 96000 + 480,
    // directly after the first.
    stream->capture->packets.push_back({480, 0, 96000, 123450000, samples});
    stream->capture->packets.push_back({480, AUDCLNT_BUFFERFLAGS_SILENT, 96480, 123550000, samples});
    // The first activation receives the silence player, the second the loopback stream.
    enumerator->device->clients = {player, stream};

    ASSERT_TRUE(start_system_audio(system_capture, nullptr));
    EXPECT_EQ(enumerator->asked_flow, eRender);
    // The silence player: one second of silence queued on the mix format, then started.
    EXPECT_EQ(player->stream_flags, 0u);
    // 10000000 units of 100 ns is one second, which at the 48 kHz mix format is the 48000 frames
    // requested and released as silence.
    EXPECT_EQ(player->buffer_duration, 10000000);
    EXPECT_EQ(player->render->got_frames, 48000u);
    EXPECT_EQ(player->render->released_frames, 48000u);
    EXPECT_EQ(player->render->released_flags, static_cast<DWORD>(AUDCLNT_BUFFERFLAGS_SILENT));
    EXPECT_EQ(player->starts, 1);
    // The capture stream: loopback, event driven, the device period, the mix format.
    EXPECT_EQ(stream->stream_flags,
              static_cast<DWORD>(AUDCLNT_STREAMFLAGS_LOOPBACK | AUDCLNT_STREAMFLAGS_EVENTCALLBACK));
    // 100000 units of 100 ns is 10 ms.
    EXPECT_EQ(stream->buffer_duration, 100000);
    EXPECT_EQ(system_capture.format->wFormatTag, WAVE_FORMAT_IEEE_FLOAT);
    EXPECT_EQ(stream->event, system_capture.event.get());
    EXPECT_EQ(stream->starts, 1);
    EXPECT_TRUE(system_capture.use_qpc_time);
    EXPECT_TRUE(system_capture.first_packet);

    // The capture thread, woken by the engine's event, stores both packets (the silent one as zeros).
    ASSERT_TRUE(wait_for_packets(system_capture, 2 * (480 * 8 + 20)));
    AudioPacketView p{};
    ASSERT_TRUE(read_packet(system_capture, p, 0));
    EXPECT_EQ(p.frames, 480u);
    EXPECT_EQ(reinterpret_cast<const float*>(p.data)[0], 0.25f);
    // The first packet's device position becomes the base, so later positions are measured from
    // 96000.
    EXPECT_EQ(system_capture.base_position, 96000u);
    ring_consume(system_capture, p.frames);
    ASSERT_TRUE(read_packet(system_capture, p, 0));
    EXPECT_EQ(reinterpret_cast<const float*>(p.data)[0], 0.0f);
    // 250000 millionths is the first packet's 0.25; the silent packet's samples were also 0.25,
    // but they are stored as zeros and not measured.
    EXPECT_EQ(system_capture.peak_level.load(), 250000u) << "the silent packet left the peak alone";

    // The stop sequence stops both streams; stop_audio_capture frees the rest.
    uint8_t* ring = system_capture.ring;
    // The ring address and size are read before stop_audio_capture, which clears the record; ring
    // + size is the start of the second view.
    const uint32_t size = system_capture.ring_size;
    // Both streams are stopped first, as the stop sequence does, so that stop_audio_capture only
    // has to free what is left.
    system_capture.silence_player->Stop();
    system_capture.client->Stop();
    stop_audio_capture(system_capture);
    EXPECT_TRUE(range_is_free(ring));
    EXPECT_TRUE(range_is_free(ring + size));
    EXPECT_FALSE(system_capture.client);
    EXPECT_EQ(system_capture.format, nullptr);
    expect_all_released();
}

TEST_F(LoopbackClients, FallbackInAGivenFormatConvertsAndStartsNoThreadUntilAsked) {
    enumerator->device->clients = {player, stream};
    // 44.1 kHz 16-bit stereo: 176400 bytes a second, two seconds of which (352800) round up to the
    // 524288-byte ring checked below.
    const WAVEFORMATEX wanted{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    ASSERT_TRUE(open_loopback(fallback_capture, &wanted));
    EXPECT_EQ(stream->stream_flags,
              static_cast<DWORD>(AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                                 AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY | AUDCLNT_STREAMFLAGS_LOOPBACK |
                                 AUDCLNT_STREAMFLAGS_EVENTCALLBACK));
    ASSERT_EQ(stream->format.size(), sizeof(WAVEFORMATEX));
    EXPECT_EQ(memcmp(stream->format.data(), &wanted, sizeof wanted), 0);
    // The record holds its own copy, so a caller's format on the stack may go away after the open.
    EXPECT_NE(fallback_capture.format, &wanted) << "a copy";
    // open_loopback only initializes the client; the stream starts, and the ring is sized, only
    // when start_capture_thread runs.
    EXPECT_EQ(stream->starts, 0);
    EXPECT_FALSE(fallback_capture.thread);
    ASSERT_TRUE(start_capture_thread(fallback_capture));
    EXPECT_EQ(fallback_capture.ring_size, 524288u);
    EXPECT_EQ(stream->starts, 1);
    stop_audio_capture(fallback_capture);
    expect_all_released();
}

TEST_F(LoopbackClients, FailuresReleaseEverythingAndStopThePlayer) {
    struct Case {
        HRESULT service, start;
        const char* why;
    };
    // The first case fails when the capture service is asked for; the second fails only when the
    // capture stream is started, after every interface has been taken.
    const Case cases[] = {
        {static_cast<HRESULT>(0x88890003), S_OK, "no capture service for loopback (as Wine answers)"},
        {S_OK, AUDCLNT_E_DEVICE_INVALIDATED, "the stream does not start: the capture start fails"},
    };
    for (const Case& c : cases) {
        // Each case gets fresh doubles, because the previous case's start already activated its
        // pair and the counts must begin at one.
        player = make_double<FakeAudioClient>(true);
        stream = make_double<FakeAudioClient>(false);
        stream->service_result = c.service;
        stream->start_result = c.start;
        enumerator->device->clients = {player, stream};
        EXPECT_FALSE(start_system_audio(system_capture, nullptr)) << c.why;
        // The silence player is started before the capture setup fails, so the failure path must
        // stop it again: one start and one stop per case.
        EXPECT_EQ(player->starts, 1) << c.why;
        EXPECT_EQ(player->stops, 1) << c.why << ": the started player is stopped again";
        EXPECT_FALSE(system_capture.client) << c.why;
        EXPECT_EQ(system_capture.ring, nullptr) << c.why;
        EXPECT_FALSE(system_capture.thread) << c.why;
        expect_all_released();
    }
}

TEST_F(LoopbackClients, ApplicationLocalActivatesTheProcessTreeLoopback) {
    // The activation double completes with `stream` as the activated client.
    activation_script.operation->activated = stream;
    std::vector<float> samples(480 * 2, 0.5f);
    stream->capture->packets.push_back({480, 0, 0, 50000000, samples});
    const HWND app = own_window();
    ASSERT_NE(app, nullptr);

    ASSERT_TRUE(start_system_audio(system_capture, app));
    EXPECT_EQ(activation_script.path, L"VAD\\Process_Loopback");
    EXPECT_EQ(activation_script.iid, __uuidof(IAudioClient));
    EXPECT_TRUE(activation_script.handler_is_agile);
    ASSERT_EQ(activation_script.variant_type, VT_BLOB);
    // Twelve bytes are three 32-bit words: the activation type, the target process id and the
    // loopback mode.
    ASSERT_EQ(activation_script.blob.size(), 12u);
    uint32_t words[3];
    memcpy(words, activation_script.blob.data(), 12);
    EXPECT_EQ(words[0], 1u) << "AUDIOCLIENT_ACTIVATION_TYPE_PROCESS_LOOPBACK";
    EXPECT_EQ(words[1], GetCurrentProcessId());
    EXPECT_EQ(words[2], 0u) << "PROCESS_LOOPBACK_MODE_INCLUDE_TARGET_PROCESS_TREE";
    EXPECT_EQ(stream->stream_flags,
              static_cast<DWORD>(AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                                 AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY | AUDCLNT_STREAMFLAGS_LOOPBACK |
                                 AUDCLNT_STREAMFLAGS_EVENTCALLBACK));
    // Application-local capture asks for a one-second buffer, whole-system capture for the 10 ms
    // period.
    EXPECT_EQ(stream->buffer_duration, 10000000);
    const auto* f = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(stream->format.data());
    // 40 bytes is sizeof(WAVEFORMATEXTENSIBLE); a channel mask of 3 is front left plus front
    // right, so the client converts the application's audio to 48 kHz stereo.
    ASSERT_EQ(stream->format.size(), 40u);
    EXPECT_EQ(f->Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(f->Format.nSamplesPerSec, 48000u);
    EXPECT_EQ(f->dwChannelMask, 3u);
    EXPECT_FALSE(system_capture.silence_player);
    EXPECT_TRUE(system_capture.use_qpc_time);
    // With first_packet false, read_packet never switches this source to counted frames; its
    // engine times are used from the first packet on.
    EXPECT_FALSE(system_capture.first_packet) << "engine time always";
    ASSERT_TRUE(wait_for_packets(system_capture, 480 * 8 + 20));
    system_capture.client->Stop();
    stop_audio_capture(system_capture);
    // The operation double still holds the client it activated; dropping that reference below
    // leaves only the test's.
    EXPECT_EQ(stream->refs(), 2u) << "the test and the operation double";
    activation_script.operation->activated.Reset();
    EXPECT_EQ(stream->refs(), 1u);
    EXPECT_EQ(activation_script.operation->refs(), 1u);
}

// The real start runs on the user-interface thread, a single-threaded apartment that does not pump
// messages while it waits for the completion: only a handler that aggregates the free-threaded
// marshaler is called there on the platform's own thread.
TEST_F(LoopbackClients, ApplicationLocalStartsFromASingleThreadedApartment) {
    activation_script.operation->activated = stream;
    std::vector<float> samples(480 * 2, 0.5f);
    stream->capture->packets.push_back({480, 0, 0, 50000000, samples});
    bool started = false;
    // The start runs on a thread of its own in a single-threaded apartment that never pumps
    // messages, as the user-interface thread does while it waits.
    std::thread ui([&] {
        (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        const HWND app =
            CreateWindowExW(0, L"STATIC", L"app", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, nullptr, nullptr);
        // `started` is written on that thread and read only after join, which orders the two
        // accesses.
        started = start_system_audio(system_capture, app);
        DestroyWindow(app);
        CoUninitialize();
    });
    ui.join();
    // Only a handler that aggregates the free-threaded marshaler can be called back here without a
    // message loop.
    EXPECT_TRUE(activation_script.handler_is_free_threaded);
    ASSERT_TRUE(started) << "the completion reached the waiting start";
    EXPECT_TRUE(wait_for_packets(system_capture, 480 * 8 + 20)) << "the capture thread called the client";
    system_capture.client->Stop();
    stop_audio_capture(system_capture);
    activation_script.operation->activated.Reset();
}

TEST_F(LoopbackClients, ActivationThatNeverCompletesFailsAfterTheBoundedWait) {
    activation_script.completion = ActivationScript::Completion::never;
    // The default wait of 2000 ms would exceed the upper bound checked below, so the elapsed time
    // shows that this shorter wait is the one used.
    audio_platform.activation_timeout_ms = 300;
    const HWND app = own_window();
    const ULONGLONG start = GetTickCount64();
    EXPECT_FALSE(start_system_audio(system_capture, app));
    const ULONGLONG waited = GetTickCount64() - start;
    // 280 rather than 300 allows for the coarse resolution of GetTickCount64.
    EXPECT_GE(waited, 280u);
    EXPECT_LT(waited, 2000u);
    EXPECT_FALSE(system_capture.client);
    // After giving up, the start releases the operation; only the script's own reference remains.
    EXPECT_EQ(activation_script.operation->refs(), 1u) << "the operation was released";
}

// The completion handler the start gives the platform answers QueryInterface as COM asks: its own
// interfaces with a reference added, anything else E_NOINTERFACE with a null pointer, E_POINTER without
// a place to put the answer.
TEST_F(LoopbackClients, CompletionHandlerAnswersQueryInterfaceAsComAsks) {
    // Because the completion never comes, the double keeps the handler, and the test can query it
    // after the start has returned false.
    activation_script.completion = ActivationScript::Completion::never; // the double keeps the handler
    audio_platform.activation_timeout_ms = 50;
    EXPECT_FALSE(start_system_audio(system_capture, own_window()));
    ASSERT_TRUE(activation_script.handler);
    IActivateAudioInterfaceCompletionHandler* handler = activation_script.handler.Get();
    struct Case {
        IID iid;
        bool have_out;
        HRESULT want;
        const char* why;
    };
    const Case cases[] = {
        {__uuidof(IUnknown), true, S_OK, "IUnknown"},
        {__uuidof(IActivateAudioInterfaceCompletionHandler), true, S_OK, "the completion handler"},
        {__uuidof(IAgileObject), true, S_OK, "agile: the platform may call it on any thread"},
        {__uuidof(IAudioClient), true, E_NOINTERFACE, "an interface it does not have"},
        {__uuidof(IMarshal), true, S_OK, "the aggregated free-threaded marshaler"},
        {__uuidof(IUnknown), false, E_POINTER, "no place for the answer"},
    };
    for (const Case& c : cases) {
        // Starting from a non-null value shows that a failed QueryInterface really writes null.
        void* object = reinterpret_cast<void*>(1); // must be overwritten
        EXPECT_EQ(handler->QueryInterface(c.iid, c.have_out ? &object : nullptr), c.want) << c.why;
        if (!c.have_out) continue;
        if (c.want == S_OK) {
            ASSERT_NE(object, nullptr) << c.why;
            // Release returning 1 leaves only the reference the double holds, so the
            // QueryInterface added exactly one.
            EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 1u)
                << c.why << ": exactly one reference added";
        } else {
            EXPECT_EQ(object, nullptr) << c.why;
        }
    }
}

// A completion that brings no usable audio client fails the start, and what it brought is released.
TEST_F(LoopbackClients, CompletionWithoutAnAudioClientFailsTheStart) {
    const HWND app = own_window();
    struct Case {
        HRESULT call_result;
        bool hand_over_enumerator; // an object that is no IAudioClient, else nothing
        const char* why;
    };
    const Case cases[] = {
        {S_OK, false, "success without an object (E_POINTER)"},
        {S_OK, true, "an object without IAudioClient (E_NOINTERFACE)"},
        {E_UNEXPECTED, true, "GetActivateResult itself fails"},
    };
    for (const Case& c : cases) {
        // A fresh operation per case, so its delivered flag and reference count start clean.
        activation_script.operation = make_double<FakeActivation>();
        activation_script.operation->call_result = c.call_result;
        // The enumerator double is handed over as the activated object; it does not implement
        // IAudioClient.
        if (c.hand_over_enumerator) activation_script.operation->activated = enumerator;
        EXPECT_FALSE(start_system_audio(system_capture, app)) << c.why;
        EXPECT_FALSE(system_capture.client) << c.why;
        // The start may return before the double has finished delivering the completion; polling
        // for up to a second ensures the counts below are checked after the handler is done.
        for (int i = 0; i < 200 && !activation_script.operation->delivered.load(); ++i)
            Sleep(5);
        activation_script.operation->activated.Reset();
        // A count of 1 means the handler released the object it was given even though the start
        // failed.
        EXPECT_EQ(enumerator->refs(), 1u) << c.why << ": the handler let go of the object";
        EXPECT_EQ(activation_script.operation->refs(), 1u) << c.why;
    }
}

// An activation that completes after its start gave up must not complete the next activation: the late
// completion fills only its own handler. The second activation completes after the first one's late
// completion and must still be waited for and used.
TEST_F(LoopbackClients, LateCompletionAfterATimeoutLeavesTheNextActivationAlone) {
    const HWND app = own_window();
    // The test keeps its own reference to the first operation so that it can inspect the late
    // completion after the start has replaced it.
    const ComPtr<FakeActivation> late = activation_script.operation;
    const auto late_stream = make_double<FakeAudioClient>(false);
    late->activated = late_stream;
    // The completion comes at about 400 ms, but the start gives up at 150 ms.
    activation_script.delay_ms = 400;
    audio_platform.activation_timeout_ms = 150;
    EXPECT_FALSE(start_system_audio(system_capture, app)) << "the first activation timed out";

    activation_script.operation = make_double<FakeActivation>();
    activation_script.operation->activated = stream;
    // The second start begins at about 150 ms, so its completion comes at about 650 ms. The first
    // one's late completion, at about 400 ms, falls inside this wait; if it woke this start,
    // `late_stream` would be initialized instead of `stream`.
    activation_script.delay_ms = 500; // completes about 250 ms after the late one
    audio_platform.activation_timeout_ms = 3000;
    std::vector<float> samples(480 * 2, 0.5f);
    stream->capture->packets.push_back({480, 0, 0, 50000000, samples});
    ASSERT_TRUE(start_system_audio(system_capture, app)) << "woken by the late completion of the first?";
    EXPECT_TRUE(late->delivered.load()) << "the late completion came during the second wait";
    EXPECT_TRUE(stream->initialized) << "the second activation's client is used";
    EXPECT_FALSE(late_stream->initialized);
    stop_audio_capture(system_capture);
    late->activated.Reset();
    EXPECT_EQ(late_stream->refs(), 1u) << "the late handler was freed with what it was given";
    EXPECT_EQ(late->refs(), 1u);
}

TEST_F(LoopbackClients, ActivationErrorsFailTheStart) {
    const HWND app = own_window();
    // ActivateAudioInterfaceAsync itself refuses, so no completion ever comes.
    activation_script.completion = ActivationScript::Completion::refuse;
    EXPECT_FALSE(start_system_audio(system_capture, app)) << "ActivateAudioInterfaceAsync refused";
    activation_script.completion = ActivationScript::Completion::later;
    // The activation completes with an error while still offering a client, which the start must
    // not use.
    activation_script.operation->activate_result = E_ACCESSDENIED;
    activation_script.operation->activated = stream;
    EXPECT_FALSE(start_system_audio(system_capture, app)) << "the activation completed with an error";
    EXPECT_FALSE(system_capture.client);
    // HWND_MESSAGE is a parent constant rather than a real window, so no process id can be found
    // behind it.
    EXPECT_FALSE(start_system_audio(system_capture, HWND_MESSAGE)) << "no process behind the window";
    // Once the operation lets go, a count of 1 shows the failed starts kept nothing of `stream`.
    activation_script.operation->activated.Reset();
    EXPECT_EQ(stream->refs(), 1u);
}

namespace {

// One packet as the capture thread stored it, read straight from the ring (header, first sample).
struct StoredPacket {
    uint32_t frames;
    uint64_t position, qpc;
    float first;
};

// Reads the packet at read_pos without going through read_packet, so engine times and device
// positions are seen exactly as stored, with no timestamp choice applied. Masking with ring_size -
// 1 works because the ring size is a power of two; the mirrored second view lets a header or
// sample that crosses the end be read in one piece. Fields are copied with memcpy because they are
// not aligned.
bool take_stored(AudioCapture& c, StoredPacket& p) {
    const uint32_t read = c.read_pos.load();
    // Unsigned subtraction gives the buffered byte count even after the 32-bit positions wrap.
    if (c.write_pos.load() - read < audio_packet_header_bytes) return false;
    const uint8_t* at = c.ring + (read & (c.ring_size - 1));
    memcpy(&p.frames, at, 4);
    memcpy(&p.position, at + 4, 8);
    memcpy(&p.qpc, at + 12, 8);
    memcpy(&p.first, at + audio_packet_header_bytes, 4);
    // ring_consume advances read_pos past the header and the frames' samples.
    ring_consume(c, p.frames);
    return true;
}

} // namespace

// A stream that fails mid-recording: its client answers the error to every later call, as documented.
// Whole-system loopback, the microphone and application audio alike give the failed client up (with
// every interface taken from it, before anything is opened again), write silence for the gap, count
// the loss (a lost device apart from the other failures) and go on with a new client, positions
// continued.
TEST_F(LoopbackClients, AFailedStreamIsReleasedThenReopenedWithTheGapSilentAndCounted) {
    enum class Source { system, microphone, application };
    struct Case {
        const char* name;
        Source source;
        HRESULT failure;
        // A lost device is counted in device_lost_count; every other failure is counted in
        // stream_fault_count.
        uint32_t want_lost, want_faults;
    };
    const Case cases[] = {
        {"system, device lost", Source::system, AUDCLNT_E_DEVICE_INVALIDATED, 1, 0},
        {"system, audio service restarted", Source::system, AUDCLNT_E_SERVICE_NOT_RUNNING, 0, 1},
        {"microphone, device lost", Source::microphone, AUDCLNT_E_DEVICE_INVALIDATED, 1, 0},
        {"microphone, resources invalidated", Source::microphone, AUDCLNT_E_RESOURCES_INVALIDATED, 0, 1},
        {"application, resources invalidated", Source::application, AUDCLNT_E_RESOURCES_INVALIDATED, 0, 1},
        {"application, any other failure", Source::application, AUDCLNT_E_BUFFER_ERROR, 0, 1},
    };
    const HWND app = own_window();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The microphone has its own record; whole-system and application audio share
        // system_capture.
        AudioCapture& capture = c.source == Source::microphone ? mic_capture : system_capture;
        ComPtr<FakeAudioClient> first_player = make_double<FakeAudioClient>(true);
        ComPtr<FakeAudioClient> lost = make_double<FakeAudioClient>(false);
        ComPtr<FakeAudioClient> again = make_double<FakeAudioClient>(false);
        ComPtr<FakeAudioClient> player_again = make_double<FakeAudioClient>(true);
        lost->capture->stamp_arrival = again->capture->stamp_arrival = true;
        // Once its one packet has been taken, the failing client answers this error to every later
        // call.
        lost->capture->fail_when_empty = c.failure;
        // The failed client's packet sits at device position 96000, while the reopened client
        // starts again at 0 and 480; the stored positions must still follow on.
        lost->capture->packets.push_back({480, 0, 96000, 0, std::vector<float>(960, 0.25f)});
        again->capture->packets.push_back({480, 0, 0, 0, std::vector<float>(960, 0.5f)});
        again->capture->packets.push_back({480, 0, 480, 0, std::vector<float>(960, 0.5f)});
        // What the failed client and its player still had from the capture when the reopen began.
        int activations = 0;
        ULONG refs_at_reopen = 0;
        // With one reference each held by the test, a sum of 3 means the capture code had already
        // released the failed client, its capture service and its player.
        const auto note_refs = [&] {
            refs_at_reopen = lost->refs() + lost->capture->refs() + first_player->refs();
        };
        enumerator->device->on_activate = [&] {
            // Whole-system capture activates the player and then the stream, so the reopen starts
            // with activation 2; the microphone activates only its stream, so the reopen is
            // activation 1.
            const int reopen_at = c.source == Source::system ? 2 : 1; // after the player and the stream
            if (activations++ == reopen_at) note_refs();
        };
        activation_script.on_activate = [&] {
            if (activations++ != 1) return;
            // Handing the operation `again` drops its reference to `lost`, so the sum reaches 3
            // only if the capture code has released its own references too.
            activation_script.operation->activated = again; // the operation double lets go of `lost`
            note_refs();
        };
        bool started = false;
        if (c.source == Source::system) {
            enumerator->device->clients = {first_player, lost, player_again, again};
            started = start_system_audio(capture, nullptr);
        } else if (c.source == Source::microphone) {
            enumerator->device->clients = {lost, again};
            started = start_microphone(capture, nullptr, nullptr);
        } else {
            activation_script.operation->activated = lost;
            started = start_system_audio(capture, app);
        }
        ASSERT_TRUE(started);

        // The first packet, silence from its end on, then the reopened client's two packets.
        std::vector<StoredPacket> stored;
        int new_packets = 0;
        // Drains the ring for up to 5 s until both packets of the reopened client (first sample
        // 0.5) have been seen; silence chunks store 0.0.
        for (int i = 0; i < 500 && new_packets < 2; ++i) {
            StoredPacket p{};
            while (take_stored(capture, p)) {
                stored.push_back(p);
                if (p.first == 0.5f) ++new_packets;
            }
            if (new_packets < 2) Sleep(10);
        }
        ASSERT_EQ(new_packets, 2) << "the reopened client's packets reached the ring";
        EXPECT_EQ(refs_at_reopen, 3u) << "only the test's own references were left when the reopen began";
        ASSERT_GE(stored.size(), 4u);
        EXPECT_EQ(stored[0].first, 0.25f);
        uint64_t silence = 0;
        for (size_t i = 1; i < stored.size(); ++i) {
            // Positions run on across the gap: 96000, 96480, the silence chunks, then the reopened
            // packets, whose own positions 0 and 480 are rebased.
            EXPECT_EQ(stored[i].position, stored[i - 1].position + stored[i - 1].frames) << "packet " << i;
            // The first packet and the last two bracket the gap; every packet between them must be
            // silence.
            if (i + 2 < stored.size()) {
                EXPECT_EQ(stored[i].first, 0.0f) << "packet " << i << " lies in the gap";
                silence += stored[i].frames;
            }
        }
        // 480 frames at 48 kHz last 0.01 s, which is 100000 units of 100 ns.
        EXPECT_EQ(stored[1].qpc, stored[0].qpc + 100000) << "the silence starts where the last packet ended";
        // The silence lasts from the end of the first packet to the reopened client's first one (the
        // engine's time of each), to within a frame of rounding per chunk.
        const StoredPacket& reopened = stored[stored.size() - 2];
        // The expected silence is the gap's time converted to frames: ticks x 48000 / 10^7. The
        // tolerance allows one frame of rounding per stored packet.
        const double want = static_cast<double>(reopened.qpc - (stored[0].qpc + 100000)) * 48000 / 10000000;
        EXPECT_NEAR(static_cast<double>(silence), want, static_cast<double>(stored.size()));
        EXPECT_GT(silence, 0u);
        EXPECT_EQ(capture.device_lost_count.load(), c.want_lost);
        EXPECT_EQ(capture.stream_fault_count.load(), c.want_faults);
        // The gap counter holds exactly the frames written as silence.
        EXPECT_EQ(capture.device_gap_frames.load(), silence);
        EXPECT_TRUE(capture.open) << "a lost stream leaves the source open";

        // The new client runs on the record's event, converts to the record's format, and is the one
        // the stop stops.
        EXPECT_EQ(again->starts, 1);
        EXPECT_EQ(again->event, capture.event.get());
        EXPECT_TRUE(again->stream_flags & AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM);
        EXPECT_EQ(capture.client.Get(), static_cast<IAudioClient*>(again.Get()));
        if (c.source == Source::system) EXPECT_EQ(player_again->starts, 1);
        // stop_capture_streams stops the reopened client once, and stop_audio_capture does not
        // stop it again, so stops stays 1.
        stop_capture_streams(capture);
        EXPECT_EQ(again->stops, 1);
        if (c.source == Source::system) EXPECT_EQ(player_again->stops, 1);
        stop_audio_capture(capture);
        EXPECT_EQ(again->stops, 1);
        EXPECT_EQ(lost->refs(), 1u);
        // For application audio, the operation double still holds `again` until the reset below.
        EXPECT_EQ(again->refs(), c.source == Source::application ? 2u : 1u);
        activation_script.operation->activated.Reset();
        EXPECT_EQ(again->refs(), 1u);
        EXPECT_EQ(again->capture->refs(), 1u);
        EXPECT_EQ(player_again->refs(), 1u);
        EXPECT_EQ(first_player->refs(), 1u);
        EXPECT_EQ(enumerator->device->refs(), 1u);
        // Both hooks capture this iteration's locals by reference, so they must be cleared before
        // those go out of scope.
        enumerator->device->on_activate = nullptr;
        activation_script.on_activate = nullptr;
    }
}

// A reopen that hangs in an endpoint call: the stop waits a bounded time for the capture thread and
// leaves it (and everything it uses) alone; the record refuses a new start until that thread has
// ended, then frees its leftovers and starts.
TEST_F(LoopbackClients, TheStopIsBoundedWhileAReopenHangs) {
    ComPtr<FakeAudioClient> lost = make_double<FakeAudioClient>(false);
    ComPtr<FakeAudioClient> late = make_double<FakeAudioClient>(false);
    ComPtr<FakeAudioClient> next = make_double<FakeAudioClient>(false);
    lost->capture->fail_when_empty = AUDCLNT_E_RESOURCES_INVALIDATED;
    lost->capture->packets.push_back({480, 0, 0, 0, std::vector<float>(960, 0.25f)});
    // In activation order: the start gets `lost`, the hanging reopen gets `late`, and the start
    // after the hang gets `next`.
    enumerator->device->clients = {lost, late, next};
    UniqueHandle entered(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    UniqueHandle gate(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::atomic<bool> hanging{false};
    int activations = 0;
    enumerator->device->on_activate = [&] {
        // The second activation, the reopen after the failure, blocks until the gate opens or 10 s
        // pass; both events are manual-reset, so a single SetEvent releases every waiter.
        if (activations++ != 1) return; // the start's own Activate passes
        hanging = true;
        SetEvent(entered.get());
        WaitForSingleObject(gate.get(), 10000); // endless for the stop; the test ends it
        hanging = false;
    };
    ASSERT_TRUE(start_microphone(mic_capture, nullptr, nullptr));
    // The stop begins only once the reopen is inside the hang.
    ASSERT_EQ(WaitForSingleObject(entered.get(), 5000), WAIT_OBJECT_0) << "the reopen began";
    // Application audio hangs in its activation at the same time (the audio service restarting).
    ComPtr<FakeAudioClient> app_lost = make_double<FakeAudioClient>(false);
    ComPtr<FakeAudioClient> app_late = make_double<FakeAudioClient>(false);
    app_lost->capture->fail_when_empty = AUDCLNT_E_SERVICE_NOT_RUNNING;
    app_lost->capture->packets.push_back({480, 0, 0, 0, std::vector<float>(960, 0.25f)});
    activation_script.operation->activated = app_lost;
    UniqueHandle app_entered(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::atomic<bool> app_hanging{false};
    int app_activations = 0;
    activation_script.on_activate = [&] {
        if (app_activations++ != 1) return;
        // The operation is switched to `app_late` before the hang, so the activation that hangs
        // hands over a new client once it is released.
        activation_script.operation->activated = app_late;
        app_hanging = true;
        SetEvent(app_entered.get());
        WaitForSingleObject(gate.get(), 10000);
        app_hanging = false;
    };
    ASSERT_TRUE(start_system_audio(system_capture, own_window()));
    ASSERT_EQ(WaitForSingleObject(app_entered.get(), 5000), WAIT_OBJECT_0)
        << "the application's reopen began";
    HANDLE app_thread_handle = nullptr;
    // The thread handles are duplicated with SYNCHRONIZE so the test can still wait for both
    // threads after the records let their own handles go.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), system_capture.thread.get(), GetCurrentProcess(),
                                &app_thread_handle, SYNCHRONIZE, FALSE, 0));
    UniqueHandle app_thread(app_thread_handle);
    HANDLE thread = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), mic_capture.thread.get(), GetCurrentProcess(), &thread,
                                SYNCHRONIZE, FALSE, 0));
    UniqueHandle capture_thread(thread);
    // The ring address is kept so the test can check that it stays mapped while the thread runs
    // and is freed afterwards.
    uint8_t* const ring = mic_capture.ring;

    stop_capture_streams(mic_capture);
    stop_capture_streams(system_capture);
    // One bounded wait, capture_thread_stop_ms, covers both records.
    stop_audio_captures({&mic_capture, &system_capture}, capture_thread_stop_ms);
    // Both hooks are still blocked on the gate, so the stop returned without waiting for them.
    EXPECT_TRUE(hanging.load() && app_hanging.load()) << "the stop returned while both reopens still hang";
    EXPECT_FALSE(system_capture.open);
    EXPECT_TRUE(system_capture.event) << "each late thread keeps what it uses";
    EXPECT_FALSE(mic_capture.open);
    EXPECT_TRUE(mic_capture.event) << "the late thread's event stays open";
    EXPECT_EQ(mic_capture.ring, ring);
    EXPECT_FALSE(range_is_free(ring)) << "and its ring mapped";
    // The activation count stays at 2, showing that the refused start called Activate on nothing.
    EXPECT_FALSE(start_microphone(mic_capture, nullptr, nullptr)) << "no start while that thread runs";
    EXPECT_EQ(activations, 2) << "the refused start opened nothing";

    // Opening the gate releases both hanging activations, and the threads finish.
    SetEvent(gate.get());
    ASSERT_EQ(WaitForSingleObject(capture_thread.get(), 5000), WAIT_OBJECT_0) << "the late thread ended";
    ASSERT_EQ(WaitForSingleObject(app_thread.get(), 5000), WAIT_OBJECT_0);
    // Claiming a record whose thread has ended frees what that thread left behind, including its
    // event.
    ASSERT_TRUE(claim_capture_record(system_capture));
    EXPECT_FALSE(system_capture.event);
    // The client the late thread opened after the stop was started and then stopped again by that
    // thread.
    EXPECT_EQ(app_late->starts, app_late->stops);
    EXPECT_EQ(app_lost->refs(), 1u);
    activation_script.operation->activated.Reset();
    EXPECT_EQ(app_late->refs(), 1u);
    activation_script.on_activate = nullptr;
    EXPECT_EQ(late->starts, late->stops) << "the stream it opened after the stop was stopped";
    EXPECT_EQ(late->refs(), 1u) << "and released";
    ASSERT_TRUE(claim_capture_record(mic_capture));
    EXPECT_TRUE(range_is_free(ring)) << "the late thread's ring is freed once the thread has ended";
    EXPECT_FALSE(mic_capture.event);
    // The record is free again; the new start gets `next`, the third client.
    ASSERT_TRUE(start_microphone(mic_capture, nullptr, nullptr)) << "the record is free again";
    EXPECT_EQ(mic_capture.client.Get(), static_cast<IAudioClient*>(next.Get()));
    stop_capture_streams(mic_capture);
    stop_audio_capture(mic_capture);
    EXPECT_EQ(lost->refs(), 1u);
    EXPECT_EQ(next->refs(), 1u);
    enumerator->device->on_activate = nullptr;
}

// Headphones plugged in: the default playback device changes while the old one still works. The
// whole-system capture moves to the new default on the console role's change only, its positions
// continued, and its thread unregisters the notification when it ends.
TEST_F(LoopbackClients, WholeSystemAudioFollowsTheDefaultPlaybackDevice) {
    ComPtr<FakeAudioClient> headphones = make_double<FakeAudioClient>(false);
    ComPtr<FakeAudioClient> player_again = make_double<FakeAudioClient>(true);
    stream->capture->stamp_arrival = headphones->capture->stamp_arrival = true;
    stream->capture->packets.push_back({480, 0, 96000, 0, std::vector<float>(960, 0.25f)});
    headphones->capture->packets.push_back({480, 0, 0, 0, std::vector<float>(960, 0.5f)});
    // In activation order: the player and stream for the start, then the player and stream for the
    // switch.
    enumerator->device->clients = {player, stream, player_again, headphones};
    ASSERT_TRUE(start_system_audio(system_capture, nullptr));
    // Waits for up to 3 s until the capture thread has registered its watcher and stored the first
    // packet.
    for (int i = 0; i < 300 && (!enumerator->notified.load() || system_capture.write_pos.load() == 0); ++i)
        Sleep(10);
    IMMNotificationClient* watcher = enumerator->notified.load();
    ASSERT_NE(watcher, nullptr) << "the capture thread watches the default playback device";
    ASSERT_TRUE(wait_for_packets(system_capture, 480 * 8 + 20));

    // Other roles and the capture side change nothing.
    EXPECT_EQ(watcher->OnDefaultDeviceChanged(eRender, eCommunications, L"headset"), S_OK);
    EXPECT_EQ(watcher->OnDefaultDeviceChanged(eCapture, eConsole, L"headset"), S_OK);
    Sleep(200);
    EXPECT_EQ(headphones->starts, 0);
    EXPECT_EQ(watcher->OnDefaultDeviceChanged(eRender, eConsole, L"headphones"), S_OK);

    std::vector<StoredPacket> stored;
    // Drains until the newest stored packet is the one from the headphones (0.5).
    for (int i = 0; i < 500 && (stored.empty() || stored.back().first != 0.5f); ++i) {
        StoredPacket p{};
        while (take_stored(system_capture, p))
            stored.push_back(p);
        Sleep(10);
    }
    ASSERT_GE(stored.size(), 2u);
    EXPECT_EQ(stored.back().first, 0.5f) << "the new default's packet reached the ring";
    // The headphones' own device position starts at 0, yet the stored positions continue from
    // 96000.
    EXPECT_EQ(stored[0].position, 96000u);
    for (size_t i = 1; i < stored.size(); ++i)
        EXPECT_EQ(stored[i].position, stored[i - 1].position + stored[i - 1].frames) << "packet " << i;
    // The switch is counted once as a lost device.
    EXPECT_EQ(system_capture.device_lost_count.load(), 1u);
    EXPECT_EQ(headphones->starts, 1);
    EXPECT_EQ(player_again->starts, 1);

    system_capture.silence_player->Stop();
    system_capture.client->Stop();
    stop_audio_capture(system_capture);
    // The enumerator double clears `notified` when the watcher is unregistered.
    EXPECT_EQ(enumerator->notified.load(), nullptr) << "unregistered when the thread ended";
    EXPECT_EQ(headphones->stops, 1);
    EXPECT_EQ(headphones->refs(), 1u);
    EXPECT_EQ(player_again->refs(), 1u);
    expect_all_released();
}

// A notification can arrive while or after the capture thread unregisters its watcher: it reaches only
// the watcher's own state, never the record, which the next capture uses again.
TEST_F(LoopbackClients, ANotificationAfterUnregisteringReachesNothingOfTheRecord) {
    ComPtr<FakeAudioClient> next_player = make_double<FakeAudioClient>(true);
    ComPtr<FakeAudioClient> next_stream = make_double<FakeAudioClient>(false);
    ComPtr<FakeAudioClient> wrong_player = make_double<FakeAudioClient>(true);
    // The third pair is what a notification reaching the wrong capture would activate.
    ComPtr<FakeAudioClient> wrong_stream = make_double<FakeAudioClient>(false); // a wrong switch's
    enumerator->device->clients = {player, stream, next_player, next_stream, wrong_player, wrong_stream};
    // Polls for up to 3 s until the capture thread has registered its watcher.
    const auto registered = [this] {
        for (int i = 0; i < 300 && !enumerator->notified.load(); ++i)
            Sleep(10);
        return enumerator->notified.load() != nullptr;
    };
    ASSERT_TRUE(start_system_audio(system_capture, nullptr));
    ASSERT_TRUE(registered());
    // The test keeps a reference, as the platform may, so the old watcher outlives its
    // unregistration.
    ComPtr<IMMNotificationClient> old_watcher = enumerator->notified.load(); // as the platform's holds it
    stop_capture_streams(system_capture);
    stop_audio_capture(system_capture);
    ASSERT_EQ(enumerator->notified.load(), nullptr) << "unregistered";
    // The watcher must answer S_OK without touching the record's event, which is already closed.
    EXPECT_EQ(old_watcher->OnDefaultDeviceChanged(eRender, eConsole, L"late"), S_OK)
        << "after the record's event was closed";

    // The same record is used again, and the new thread must register a watcher of its own.
    ASSERT_TRUE(start_system_audio(system_capture, nullptr)); // the next recording on the same record
    ASSERT_TRUE(registered());
    EXPECT_NE(enumerator->notified.load(), old_watcher.Get());
    // The old watcher fires while the new capture runs; during the 300 ms sleep the new capture
    // must stay on `next_stream`, count no device loss, and never start the wrong stream.
    EXPECT_EQ(old_watcher->OnDefaultDeviceChanged(eRender, eConsole, L"late"), S_OK);
    Sleep(300);
    EXPECT_EQ(system_capture.device_lost_count.load(), 0u) << "the new capture did not move";
    EXPECT_EQ(wrong_stream->starts, 0);
    EXPECT_EQ(system_capture.client.Get(), static_cast<IAudioClient*>(next_stream.Get()));
    stop_capture_streams(system_capture);
    stop_audio_capture(system_capture);
    // Reset returning 0 means the test held the last reference, so the ended capture thread kept
    // none.
    EXPECT_EQ(old_watcher.Reset(), 0u) << "the last reference to the old watcher was the test's";
    EXPECT_EQ(next_stream->refs(), 1u);
    expect_all_released();
}
