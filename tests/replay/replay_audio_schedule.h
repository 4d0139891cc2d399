#pragma once
// Which input frame each frame written to a playback stream carries, so that input frame k reaches the
// endpoint at start + k * counter_frequency / rate on the performance counter. The stream's clock
// (IAudioClock::GetPosition with its performance-counter position) is fed in as it is read; the
// playback writes consecutive chunks and asks for each chunk's first input frame. Portable: no Windows
// header; the playback thread (replay_audio.cpp) is its only user at run time.
//
// How the clock is read: a reading "stream frame P is at the endpoint at counter C" gives the shift
// S = P - (C - start) * rate / counter_frequency between stream frames and input frames (stream frame f
// carries input frame f - S). A clock that advances in steps (one engine period at a time, as Wine's
// does) or a reading taken late only ever shows a smaller shift than the true one, so the estimate is the
// largest shift seen in the last 50-100 ms: exact at each step (the engine's event wakes the player just
// after it), and quick to follow a clock that loses time (Wine's, when its timer runs late).
//
// How the shift is applied: before any input frame has been written it is taken as estimated (the
// padding of silence grows or shrinks); afterwards a difference above 0.5 ms is corrected by repeating
// or skipping at most 1 frame in 100 (1 %, far above any device clock drift), and a difference above
// 4 ms (an underrun, a stalled or late engine timer) is taken at once and counted as a jump: the input
// frames that could not be heard in time are skipped, so that the following ones are heard on time.
#include <cstdint>

class ReplayAudioSchedule {
  public:
    ReplayAudioSchedule(uint32_t rate, int64_t counter_frequency, int64_t start_counter,
                        int64_t input_frames);

    // A clock reading: stream frame `position` is at the endpoint at performance counter `counter`.
    // Readings at position 0 (a stream that has not begun to play) are ignored.
    void observe(uint64_t position, int64_t counter);
    bool has_clock() const { return has_clock_; }

    // For the next chunk of `count` stream frames starting at stream frame `stream_frame` (consecutive
    // calls cover consecutive chunks): the input frame that `stream_frame` carries, after applying this
    // chunk's correction; the chunk carries the following input frames in order. Frames outside
    // [0, input_frames) are silence. Without a clock reading yet, every frame is silence (returns a
    // value below -count).
    int64_t next_chunk(int64_t stream_frame, uint32_t count);

    // The last input frame has passed the endpoint by the clock reading at `position`.
    bool finished(uint64_t position) const;

    // Figures of the run: the mean and largest offset (ms, positive = late) between the shift in use and
    // the clock's estimate over the readings taken while input frames were playing; the input frames
    // skipped because the stream began to play after their time; the shift's gradual corrections (in
    // frames) and its jumps. The mean is NaN when no reading was taken while input frames played.
    double mean_offset_ms() const;
    double max_offset_ms() const { return max_offset_ms_; }
    int64_t skipped_at_start() const { return skipped_at_start_; }
    int64_t corrected_frames() const { return corrected_frames_; }
    int64_t jumps() const { return jumps_; }

  private:
    double estimate() const;

    uint32_t rate_;
    int64_t counter_frequency_;
    int64_t start_counter_;
    int64_t input_frames_;

    bool has_clock_ = false;
    double window_max_ = 0;      // largest shift of the current window
    double previous_max_ = 0;    // of the window before it (equal to window_max_ after the first reading)
    int64_t window_start_ = 0;   // counter at which the current window began
    bool input_started_ = false; // an input frame has been written: the shift now moves only gradually
    int64_t shift_ = 0;

    double offset_sum_ms_ = 0;
    int64_t offset_count_ = 0;
    double max_offset_ms_ = 0;
    int64_t skipped_at_start_ = 0;
    int64_t corrected_frames_ = 0;
    int64_t jumps_ = 0;
};
