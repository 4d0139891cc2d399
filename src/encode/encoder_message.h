#pragma once
// One unit of work for the encoder worker, copied by value into a queue slot. Portable.
#include <cstdint>

inline constexpr int32_t encoder_queue_capacity = 128;

enum EncoderMessageKind : uint32_t {
    message_video_sample = 1, // sample_index names the pooled video sample
    message_stream_tick = 2,  // keeps the video stream moving over a static screen
    message_audio_block = 3,  // buffer holds frame_count captured frames; the worker frees it
};

struct EncoderMessage {
    uint32_t kind;
    uint32_t sample_index;    // video: index into the video sample pool (0-7)
    int64_t time;             // recording clock (counter ticks): the frame, the tick or the first audio frame
    int64_t ticks_per_second; // counter frequency
    void* buffer;             // audio: heap copy of the captured bytes (malloc), owned by the message
    uint32_t frame_count;     // audio: frames in buffer
};

// The ring of one queue: slots, head (next to take), tail (next to fill), count. The caller guards it.
// Indexes advance modulo encoder_queue_capacity.
template <class Queue>
bool queue_push(Queue& q, const EncoderMessage& message) {
    if (q.count >= encoder_queue_capacity) return false;
    q.slots[q.tail] = message;
    q.tail = (q.tail + 1) % encoder_queue_capacity;
    ++q.count;
    return true;
}

template <class Queue>
bool queue_take(Queue& q, EncoderMessage& out) {
    if (q.count == 0) return false;
    out = q.slots[q.head];
    q.head = (q.head + 1) % encoder_queue_capacity;
    --q.count;
    return true;
}
