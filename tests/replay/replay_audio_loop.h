#pragma once
// The loop from a playback stream to the default capture device (under Wine: the PulseAudio null sink
// and its monitor), measured with clicks: each click is played for a known performance-counter time,
// found in a plain WASAPI capture of the default capture device and timed by the performance-counter
// position that IAudioCaptureClient::GetBuffer gives its packet, as the program's microphone client
// times what it captures. The replay's sound player measures its own stream with it before it plays
// (replay_audio_set_loop_compensation), and the replay's test checks the player with it.
#include <windows.h>
#include <audioclient.h>
#include <wrl/client.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// What a capture delivered: per sample the left channel and the time its packet's GetBuffer gave (plus
// the sample's place in the packet) in seconds of the performance counter, and its device position.
struct LoopCapture {
    std::vector<float> left;
    std::vector<double> seconds;
    std::vector<uint64_t> positions;
};

// Clicks matched with their intended times.
struct LoopOffsets {
    std::vector<double> ms; // per click heard, in the order played: captured minus intended
    size_t played = 0;
    size_t unmatched = 0; // onsets that are no click's (heard twice or far off its time, or noise)
    double mean() const;
    double median() const; // NaN when none was heard
    double spread() const; // largest minus smallest
};

// A shared-mode capture stream on the default capture device, 48 kHz float stereo, polled. The thread
// that uses it has COM initialised (multithreaded).
class LoopCaptureStream {
  public:
    // Opens and starts the stream and waits up to 5 s until it delivers (under Wine its first packets
    // come about 2 s after its start). False without a capture endpoint (PulseAudio not reachable) or
    // when it never delivers; the stream is then closed.
    bool open();
    void close();
    // Takes every packet waiting (appended to `out` when given); the number of frames taken.
    size_t drain(LoopCapture* out);

  private:
    Microsoft::WRL::ComPtr<IAudioClient> client_;
    Microsoft::WRL::ComPtr<IAudioCaptureClient> capture_;
};

constexpr uint32_t loop_capture_rate = 48000;

// Interleaved float PCM of `seconds` at `rate` with `channels`, with a click (5 ms of 1 kHz at half
// scale, starting at its peak) at each of `click_times` (s from the start).
std::vector<float> loop_clicks_pcm(double seconds, const std::vector<double>& click_times, uint32_t rate,
                                   uint32_t channels);
// Onsets in a capture: the times (s) of the first sample above a quarter of full scale after 100 ms of
// quiet.
std::vector<double> loop_onsets(const LoopCapture& capture);
// The same capture timed by its device position from its earliest-stamped packet instead of each
// packet's own time: what is left of the spread then is the playback's.
LoopCapture loop_on_device_clock(const LoopCapture& capture);
// Matches each intended time (s) with the first unused onset from 100 ms before to `late` s after it.
LoopOffsets loop_match(const std::vector<double>& intended, const std::vector<double>& onsets,
                       double late = 0.25);
