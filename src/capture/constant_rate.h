#pragma once
// A recording with a constant frame rate (ConstantFrameRate at its start): the frame path, the video
// tick thread and the stop hand their frames, still stretches and end to the slot time line
// (frame_slots.h) instead of sending the encoder frames at their own times and stream ticks. Each slot
// is written as a copy of the held picture (encoder_hold_picture / encoder_write_held_picture), so the
// file has one frame per interval of the nominal rate from the first frame to the stop.
//
// Threads: the time line is guarded by a lock of its own, held across each conversion and post so that
// the slots reach the encoder's queue in order (capture threads, the video tick thread, the stop on the
// user-interface thread).
#include <windows.h>
#include <d3d11.h>

#include <cstdint>

// The start (user-interface thread, before the recording is active): `on` and the nominal rate
// num/den; clears the time line.
void constant_rate_begin(bool on, uint32_t num, uint32_t den, int64_t ticks_per_second);

// Whether the current (or last) recording has a constant frame rate. Any thread.
bool constant_rate_on();

// Capture thread, for a frame that passed the gates at recording-clock time t: fills the slots before
// it, then holds and writes the frame at its nearest slot. False when the frame could not be converted
// (it is lost; the held picture stays).
bool constant_rate_frame(ID3D11Texture2D* texture, const RECT& crop, int64_t t);

// Video tick thread, over a still screen: fills every slot whose interval ended by recording-clock
// time `now` with the held picture.
void constant_rate_still(int64_t now);

// The stop (user-interface thread), once the frame path and the tick thread are done and before the
// encoder is stopped: fills the slots up to recording-clock time `stop`, within half a second.
void constant_rate_stop(int64_t stop);

// Slots written so far with a picture already written before (the diagnostic sidecar).
uint64_t constant_rate_repeated();
