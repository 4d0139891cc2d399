#pragma once
// Plays the replay's sound on the default playback endpoint (under Wine: the PulseAudio null sink whose
// monitor is the default capture device), each frame at its own time on the performance counter.
//
// A WASAPI shared-mode stream (float, the input's rate and channels, converted by the engine) on its own
// thread, woken by the engine's event: it starts at once with silence, reads the stream clock
// (IAudioClock::GetPosition with its performance-counter position) on every wake and writes the input
// frames where that clock says they reach the endpoint at their time (replay_audio_schedule.h: silence
// before the start, frames whose time passed before the stream played are skipped, drift between the
// stream clock and the performance counter corrected by at most 1 %, a step of more than 4 ms at once).
//
// Measured under Wine 8 with PulseAudio's null sink, December 2026, on a 2-core machine loaded by 8-14
// runnable processes (replay_audio_win_test.cpp; clicks found on the monitor, timed by GetBuffer's
// performance-counter positions):
// - The player keeps to the stream clock: mean offset -0.4 to +1.4 ms (replay_audio_offset_ms; the
//   larger ones include the moments just after Wine's audio timer ran late).
// - Wine's stream clock is a count of 10 ms engine periods handed to PulseAudio, stamped with the time of
//   the call; it leaves out PulseAudio's own latency. The sink lags it by a constant of each stream:
//   with PULSE_LATENCY_MSEC=60, 45-140 ms, steady over 60 s (medians per 10 s within 0.5 ms, clicks
//   within 2-4 ms of each other, after the first seconds); with PulseAudio's default, about 0-15 ms,
//   but stepping by 10-15 ms (4 times in 60 s) whenever Wine's audio timer runs late on a busy machine.
// - Captured packets are stamped when Wine reads them, not when they were captured: single packets
//   jitter by ±10 ms (up to 50 ms on a busy machine), and two capture streams of the same monitor differ
//   by a lateness of their own of up to ~40 ms. The program's microphone client sees the same.
// - With replay_audio_set_loop_compensation the loop measured on the player's own capture (8 clicks,
//   spread 3-14 ms) is taken off; another capture stream (the test's, or the program's microphone
//   client) then hears the clicks -37 to +1 ms from their time (median of 10 clicks, 14 runs), the rest
//   being that stream's own lateness. Over 60 s: -20 ms steady for 40 s, then one step of +250 ms that
//   the stream clock did not show (most likely PulseAudio ran dry while Wine's timer was late and
//   Wine refilled it with silence); the clicks stayed 1-4 ms apart before and after it.
// So a replay keeps PulseAudio's default latency and leaves the compensation off, and starts the player
// 1.5 s before frame 0: the program's microphone client then hears each beep of a flash-and-beep
// replay -9 to +12 ms from its flash (7 runs), the rest being that stream's own stamping, which no player
// can see. A player that strays more than a frame (replay.audio_done max_offset_ms on stderr) leaves
// the sound unjudged.
#include <cstddef>
#include <cstdint>

// Plays interleaved float PCM (rate, channels) on the default playback endpoint so that frame k
// reaches the endpoint at start_qpc + k * qpc_frequency / rate. Returns false (traced reason on
// stderr) when no endpoint or the stream cannot be set up. Plays on its own thread.
// `pcm` must stay valid until replay_audio_stop returns; channels is 1 or 2; one playback at a time.
bool replay_audio_start(const float* pcm, size_t frames, uint32_t rate, uint32_t channels, int64_t start_qpc);
// Waits for the end of playback (or stops it early) and releases everything.
// The playback ends by itself once the last frame has passed the endpoint by the stream clock, or when
// the stream fails, or at the latest 2 s after the last frame's time; nothing when nothing plays.
void replay_audio_stop();
// Measured figure of the last run: mean offset (ms) between intended and actual play time, as far
// as the stream's clock reports it (IAudioClock::GetPosition with QPC position).
// Positive: late. NaN before the first run ends or when no input frame was heard.
double replay_audio_offset_ms();

// Besides the three functions above: the loop compensation a replay under Wine needs (measured figures
// above). Called before replay_audio_start, applies to that run only. When on, the player first opens a
// capture of the default capture device (the sink's monitor), then plays 8 clicks on its own stream
// before start_qpc and finds them in that capture, timed by GetBuffer's performance-counter positions as
// the program's microphone client times them; it then plays the input earlier by their median, so that
// what is captured carries the time it was meant for. replay_audio_start then takes up to 5 s more (the capture's first packets) and start_qpc must be at least 6 s after the call; without
// a capture device, or with fewer than 6 clicks heard, the input starts uncompensated (traced on stderr).
void replay_audio_set_loop_compensation(bool on);
// The loop measured by the last run with compensation on (median, ms); NaN otherwise.
double replay_audio_loop_ms();
