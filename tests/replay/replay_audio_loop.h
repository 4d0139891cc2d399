#pragma once
// The loop from the replay's sound player to the default capture device (under Wine: the PulseAudio null
// sink and its monitor), measured with clicks: each click is played for a known performance-counter time
// with replay_audio_start, found in a plain WASAPI capture of the default capture device, and timed by
// the performance-counter position that IAudioCaptureClient::GetBuffer gives its packet, as the
// program's microphone client times what it captures. The replay's test measures the player with it, and
// a replay can measure the loop before it starts and play that much earlier (see replay_audio.h).
//
// The caller's thread has COM initialised (multithreaded); one loop at a time, and no other playback
// through replay_audio while it measures.
#include <windows.h>
#include <audioclient.h>
#include <wrl/client.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// What the capture delivered: per sample the left channel, the time its packet's GetBuffer gave (plus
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
    double median() const;
    double spread() const; // largest minus smallest
};

class ReplayAudioLoop {
  public:
    // Opens the capture stream (48 kHz float stereo) and waits up to 5 s until it delivers (under Wine
    // its first packets come about 2 s after its start). False without a capture endpoint (PulseAudio not
    // reachable) or when it never delivers.
    bool open();
    void close();

    // Plays `pcm` (48 kHz stereo) for the counter `start` through replay_audio and captures until
    // `seconds` after the start. Empty when the player could not start.
    LoopCapture play_and_capture(const std::vector<float>& pcm, int64_t start, double seconds);

    // `clicks` clicks `interval` s apart from 0.3 s after a start 0.5 s ahead, played `lead_ms` early:
    // their offsets from their intended times (and, when asked, the same on the capture's device clock).
    LoopOffsets measure(uint32_t clicks, double interval, double lead_ms,
                        LoopOffsets* on_device_clock = nullptr);

  private:
    size_t drain(LoopCapture* out);
    Microsoft::WRL::ComPtr<IAudioClient> client_;
    Microsoft::WRL::ComPtr<IAudioCaptureClient> capture_;
};

constexpr uint32_t loop_rate = 48000;

// Stereo 48 kHz PCM of `seconds` with a click (5 ms of 1 kHz at half scale, starting at its peak) at
// each of `click_times` (s from the start).
std::vector<float> loop_clicks_pcm(double seconds, const std::vector<double>& click_times);
// Onsets in a capture: the times (s) of the first sample above a quarter of full scale after 100 ms of
// quiet.
std::vector<double> loop_onsets(const LoopCapture& capture);
// The same capture timed by its device position from its earliest-stamped packet instead of each
// packet's own time: what is left of the spread then is the playback's.
LoopCapture loop_on_device_clock(const LoopCapture& capture);
// Matches each intended time (s) with the first unused onset from 100 ms before to 200 ms after it.
LoopOffsets loop_match(const std::vector<double>& intended, const std::vector<double>& onsets);
