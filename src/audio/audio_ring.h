#pragma once
// The capture ring of one audio client and the rules around it: its size, the packet layout, the
// producer's store with its counters, the consumer's read with its timestamp rule, and the sample
// magnitude behind the peak levels. Portable: no Windows header; the Win32 side maps the memory twice
// in a row (ring_mapping.h) and runs the producer on the capture thread (capture_client.cpp).
#include <atomic>
#include <cstdint>

// The fields of a WAVEFORMATEX (and its extension) that the rules read, copied when a client starts.
struct SampleFormat {
    uint16_t format_tag;        // 1 PCM, 3 IEEE float, 0xFFFE extensible
    uint16_t channels;          // nChannels
    uint32_t samples_per_sec;   // nSamplesPerSec
    uint32_t avg_bytes_per_sec; // nAvgBytesPerSec
    uint16_t block_align;       // nBlockAlign: bytes of one frame
    uint16_t bits_per_sample;   // wBitsPerSample
    uint16_t cb_size;           // bytes of extension after the 18-byte base
    uint8_t sub_format[16];     // SubFormat GUID bytes of the extension (valid when cb_size >= 22)
};

// True when 32-bit samples of this format are floats: tag 3, or tag 0xFFFE with cbSize above 21 and
// the sub-format KSDATAFORMAT_SUBTYPE_IEEE_FLOAT.
bool sample_format_is_float(const SampleFormat& format);

// The absolute value of one sample scaled to 0 ... 1 (by wBitsPerSample: 32 float or signed integer,
// 16 signed, 8 unsigned with 128 as zero; any other width 0).
float sample_magnitude(const SampleFormat& format, const void* sample);

// Bytes before the samples of a packet: frames (4), device position (8), performance-counter position
// in 100 ns (8), packed without gaps.
inline constexpr uint32_t audio_packet_header_bytes = 20;

// The smallest power of two that is at least twice `avg_bytes_per_sec` and at least 65536.
uint32_t ring_size_for(uint32_t avg_bytes_per_sec);

// The ring of one capture client and the facts that time its packets. Memory: `ring` points at the
// first of two adjacent views of the same ring_size bytes, so a packet never needs wrap handling.
// One producer (the capture thread) and one consumer (the mixer, always under audio_lock).
struct AudioRing {
    uint8_t* ring;      // first view; set before the capture thread starts, cleared after it ended
    uint32_t ring_size; // bytes of one view; a power of two
    // Bytes consumed so far (free-running, wraps at 2^32): advanced only by the consumer with an
    // atomic add; the capture thread reads it without a lock and so may see less space, never more.
    std::atomic<uint32_t> read_pos;
    // Bytes written so far: stored (release) only by the capture thread after the packet's bytes.
    std::atomic<uint32_t> write_pos;
    // Raised by the capture thread; read and reset by the start and stop sequences and the meters.
    std::atomic<uint64_t> overflow_count;      // packets dropped because they did not fit
    std::atomic<uint64_t> near_overflow_count; // packets that arrived with the ring 7/8 full or more
    std::atomic<uint32_t> max_buffered;        // most bytes found buffered when a packet arrived
    std::atomic<uint32_t> peak_level;          // peak magnitude × 1000000 since last taken (exchange 0)
    // Performance counter when the capture thread took the first packet from the engine (0 before):
    // stored by the capture thread before it publishes that packet, read by the consumer after it.
    std::atomic<int64_t> first_arrival;

    // Timing, written when the client starts (main thread) and by the consumer's first read.
    SampleFormat sample_format; // the client's format (its WAVEFORMATEX stays with the client)
    int64_t start_counter;      // performance counter when the stream was started
    int64_t counter_frequency;  // performance-counter ticks per second, taken at the start
    uint64_t base_position;     // device position of the first packet read, in frames
    int64_t base_time;          // performance counter that base_position stands for (counted frames)
    bool use_qpc_time;          // packet times come from their performance-counter positions
    bool first_packet;          // the next read decides use_qpc_time and base_position
};

// Producer, one packet from the engine (capture thread): counts a near-overflow when the ring is at least
// seven-eighths full, raises max_buffered, and either drops and counts the packet when it does not fit or
// stores header and samples (zeros when `samples` is null: a packet the engine marked silent) and
// publishes it by advancing write_pos. Returns whether the packet was stored.
bool ring_write_packet(AudioRing& ring, uint32_t frames, uint64_t device_position, uint64_t qpc_position,
                       const uint8_t* samples);

// Raises peak_level to the largest magnitude over all frames and channels of `frames` frames at
// `samples` in the ring's format (× 1000000, rounded, at most 1000000).
void ring_note_peak(AudioRing& ring, const uint8_t* samples, uint32_t frames);

// The oldest complete packet, described without being consumed.
struct AudioPacketView {
    const uint8_t* data; // the samples
    uint32_t frames;
    int64_t time; // performance-counter ticks
};

// Consumer: describes the oldest complete packet; false when none is complete. `origin` is the
// performance-counter time of the first video sample written (0: not yet). The first packet read fixes
// base_position and switches to counting frames when its performance-counter position is more than half
// a second away from a non-zero origin. Counted frames start where the first packet was captured: when
// it arrived less its own length, or start_counter when that is later (a device that is slow to deliver
// its first packet is not placed back at its start).
bool read_packet(AudioRing& ring, AudioPacketView& out, int64_t origin);

// Consumer: frees one packet of `frames` frames (atomic add to read_pos).
void ring_consume(AudioRing& ring, uint32_t frames);

// Resets positions and counters for a new stream (before its capture thread starts).
void ring_reset(AudioRing& ring);

// The time line of one capture thread's packets across a lost device: the positions it stores continue
// the first client's, so a reopened client (whose positions start again) and the silence written for the
// gap stay where they belong in both the engine-time and the counted-frames timing. Capture thread only.
struct CaptureTimeline {
    bool started;             // a packet (or silence) was stored
    bool rebase;              // the next packet comes from a reopened client
    uint64_t position_offset; // added to the current client's device positions
    uint64_t next_position;   // continued device position where the next packet starts
    uint64_t anchor_qpc;      // 100 ns: where the last engine packet started
    uint64_t anchor_frames;   // frames stored since anchor_qpc
};

// Where the next packet starts, in 100 ns (anchor_qpc plus the frames stored since).
uint64_t timeline_end_qpc(const CaptureTimeline& line, uint32_t rate);

// One engine packet: the continued device position to store it at. After a reopen the packet's own
// position is rebased onto next_position; `silence_frames` is then the gap from the last stored end to
// the packet's start (0 when it does not start later), to be stored as silence first, at `silence_position`
// and `silence_qpc`. Advances the line past the silence and the packet.
struct TimelinePacket {
    uint64_t position;
    uint64_t silence_frames, silence_position, silence_qpc;
};
TimelinePacket timeline_packet(CaptureTimeline& line, uint64_t device_position, uint64_t qpc_position,
                               uint32_t frames, uint32_t rate);

// While the device is lost: the silence (at most `max_frames`) that covers the time line from its end up
// to `now_qpc` (100 ns), stored at `position` and `qpc`; frames 0 when nothing is due or nothing was
// stored yet. Advances the line by the frames.
struct TimelineSilence {
    uint64_t frames, position, qpc;
};
TimelineSilence timeline_silence(CaptureTimeline& line, uint64_t now_qpc, uint32_t rate, uint64_t max_frames);
