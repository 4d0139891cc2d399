/*
 * Implements the one-producer, one-consumer packet ring and the time line that keeps a capture
 * thread's positions continuous. The capture thread appends packets (a 20-byte header, then
 * samples) and publishes each one by advancing write_pos with release ordering. The consumer reads
 * the oldest complete packet, stamps it in performance-counter ticks, and frees it by advancing
 * read_pos. Both positions are free-running 32-bit byte counts masked by the power-of-two ring
 * size, so their difference is the buffered byte count even after they wrap. Meters only rise
 * through a compare-and-swap, and the time-line functions work in 100 ns units.
 */
#include "audio/audio_ring.h"

#include "base/mul_div.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The base multiply-divide over the unsigned counts used here (all far below 2^63).
uint64_t mul_div_u64(uint64_t a, uint64_t b, uint64_t c) {
    return static_cast<uint64_t>(
        mul_div_i64(static_cast<int64_t>(a), static_cast<int64_t>(b), static_cast<int64_t>(c)));
}

// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT {00000003-0000-0010-8000-00AA00389B71} as it lies in memory.
constexpr uint8_t ieee_float_sub_format[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                               0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint8_t* packet_at(const AudioRing& ring, uint32_t position) {
    // The mask works only because ring_size is a power of two: with 65536, position 70000 lands at
    // offset 4464. A packet that starts near the end runs on into the adjacent second view.
    return ring.ring + (position & (ring.ring_size - 1));
}

// Raises `target` to `value` with a compare-and-swap loop (another thread may raise it too).
void raise_to(std::atomic<uint32_t>& target, uint32_t value) {
    uint32_t seen = target.load(std::memory_order_relaxed);
    // On failure compare_exchange_weak reloads `seen`, so the loop ends once the value is stored
    // or another thread has already raised it to at least `value`.
    while (seen < value && !target.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

} // namespace

bool sample_format_is_float(const SampleFormat& format) {
    if (format.format_tag == 3) return true;
    // cb_size above 21 means the extension is long enough to hold sub_format.
    return format.format_tag == 0xFFFE && format.cb_size > 21 &&
           memcmp(format.sub_format, ieee_float_sub_format, sizeof ieee_float_sub_format) == 0;
}

float sample_magnitude(const SampleFormat& format, const void* sample) {
    switch (format.bits_per_sample) {
    case 32: {
        if (sample_format_is_float(format)) {
            float value;
            memcpy(&value, sample, sizeof value);
            return std::fabs(value);
        }
        int32_t value;
        memcpy(&value, sample, sizeof value);
        // Dividing by 2^31 maps the most negative sample to exactly 1.0.
        return static_cast<float>(std::fabs(static_cast<double>(value) / 2147483648.0));
    }
    case 16: {
        int16_t value;
        memcpy(&value, sample, sizeof value);
        return std::fabs(static_cast<float>(value) / 32768.0f);
    }
    case 8: {
        // Unsigned 8-bit: 0 gives 1.0 and 255 gives 127/128.
        const int value = *static_cast<const uint8_t*>(sample);
        return std::fabs(static_cast<float>(value - 128) / 128.0f);
    }
    default: return 0.0f;
    }
}

// For 48 kHz stereo float, 384000 bytes/s gives want 768000, and doubling from 65536 stops at
// 1048576.
uint32_t ring_size_for(uint32_t avg_bytes_per_sec) {
    uint64_t want = 2ull * avg_bytes_per_sec;
    if (want < 65536) want = 65536;
    uint64_t size = 65536;
    while (size < want)
        size <<= 1;
    // A format beyond 1 GiB a second is no audio format; keep the size a 32-bit power of two.
    return size > 0x80000000ull ? 0x80000000u : static_cast<uint32_t>(size);
}

bool ring_write_packet(AudioRing& ring, uint32_t frames, uint64_t device_position, uint64_t qpc_position,
                       const uint8_t* samples) {
    const uint32_t write = ring.write_pos.load(std::memory_order_relaxed); // only this thread writes it
    // Unsigned subtraction stays correct after either position wraps past 2^32.
    const uint32_t buffered = write - ring.read_pos.load(std::memory_order_acquire);
    // With a 65536-byte ring the threshold is 57344 buffered bytes. The count rises even when the
    // packet still fits.
    if (buffered >= ring.ring_size - ring.ring_size / 8) ring.near_overflow_count.fetch_add(1);
    raise_to(ring.max_buffered, buffered);

    const uint64_t bytes = static_cast<uint64_t>(frames) * ring.sample_format.block_align;
    const uint64_t need = bytes + audio_packet_header_bytes;
    // ring_size minus buffered is the free space. The header counts too, so 480 stereo float
    // frames need 3860 bytes.
    if (need > static_cast<uint64_t>(ring.ring_size - buffered)) {
        ring.overflow_count.fetch_add(1);
        return false;
    }
    uint8_t* packet = packet_at(ring, write);
    memcpy(packet, &frames, 4);
    memcpy(packet + 4, &device_position, 8);
    memcpy(packet + 12, &qpc_position, 8);
    if (samples)
        memcpy(packet + audio_packet_header_bytes, samples, bytes);
    else
        memset(packet + audio_packet_header_bytes, 0, bytes);
    // Release after every byte is written, so the consumer's acquire load never sees a partly
    // written packet. Packets are packed back to back without padding.
    ring.write_pos.store(write + static_cast<uint32_t>(need), std::memory_order_release);
    return true;
}

void ring_note_peak(AudioRing& ring, const uint8_t* samples, uint32_t frames) {
    const SampleFormat& f = ring.sample_format;
    const uint32_t sample_bytes = f.bits_per_sample / 8;
    // Silent packets (null samples) and widths below 8 bits leave the peak unchanged.
    if (!samples || sample_bytes == 0) return;
    float peak = 0.0f;
    for (uint32_t i = 0; i < frames; ++i) {
        const uint8_t* frame = samples + static_cast<size_t>(i) * f.block_align;
        for (uint32_t c = 0; c < f.channels; ++c) {
            const float m = sample_magnitude(f, frame + c * sample_bytes);
            if (m > peak) peak = m;
        }
    }
    // Adding 0.5 rounds, so a peak of 0.25 becomes 250000. The clamp keeps values over full scale
    // at 1000000.
    double scaled = static_cast<double>(peak) * 1000000.0 + 0.5;
    if (scaled > 1000000.0) scaled = 1000000.0;
    raise_to(ring.peak_level, static_cast<uint32_t>(scaled));
}

bool read_packet(AudioRing& ring, AudioPacketView& out, int64_t origin) {
    const uint32_t read = ring.read_pos.load(std::memory_order_relaxed); // only the consumer moves it
    const uint32_t available = ring.write_pos.load(std::memory_order_acquire) - read;
    // False until the header and then all of its samples lie within the published bytes.
    if (available < audio_packet_header_bytes) return false;
    const uint8_t* packet = packet_at(ring, read);
    uint32_t frames;
    uint64_t device_position, qpc_position;
    memcpy(&frames, packet, 4);
    memcpy(&device_position, packet + 4, 8);
    memcpy(&qpc_position, packet + 12, 8);
    if (static_cast<uint64_t>(frames) * ring.sample_format.block_align + audio_packet_header_bytes >
        available)
        return false;

    if (ring.first_packet) {
        // origin is in counter ticks, so it is converted to 100 ns before it is compared with the
        // engine's position. More than 5000000 (half a second) apart means the engine stamps are
        // ignored and frames are counted instead.
        if (origin > 0 && ring.counter_frequency > 0) {
            const uint64_t origin_100ns = mul_div_u64(static_cast<uint64_t>(origin), 10000000,
                                                      static_cast<uint64_t>(ring.counter_frequency));
            const uint64_t distance =
                qpc_position > origin_100ns ? qpc_position - origin_100ns : origin_100ns - qpc_position;
            if (distance > 5000000) ring.use_qpc_time = false;
        }
        ring.base_position = device_position;
        ring.base_time = ring.start_counter;
        const int64_t arrival = ring.first_arrival.load(std::memory_order_relaxed); // before write_pos
        if (arrival > 0 && ring.sample_format.samples_per_sec > 0) {
            // The first packet's length is turned into counter ticks: 480 frames at 48000 Hz with
            // a 10 MHz counter is 100000 ticks before its arrival.
            const int64_t captured =
                arrival -
                static_cast<int64_t>(mul_div_u64(frames, static_cast<uint64_t>(ring.counter_frequency),
                                                 ring.sample_format.samples_per_sec));
            // base_time only moves later than start_counter, never earlier.
            if (captured > ring.base_time) ring.base_time = captured;
        }
        ring.first_packet = false;
    }
    const uint64_t frequency = static_cast<uint64_t>(ring.counter_frequency);
    // The engine position is in 100 ns and is scaled to ticks. Otherwise 48000 frames past
    // base_position at 48 kHz adds one second of ticks to base_time.
    if (ring.use_qpc_time)
        out.time = static_cast<int64_t>(mul_div_u64(qpc_position, frequency, 10000000));
    else
        out.time = static_cast<int64_t>(mul_div_u64(device_position - ring.base_position, frequency,
                                                    ring.sample_format.samples_per_sec)) +
                   ring.base_time;
    out.data = packet + audio_packet_header_bytes;
    out.frames = frames;
    return true;
}

void ring_consume(AudioRing& ring, uint32_t frames) {
    // `frames` must be the count read_packet returned for this packet, or read_pos lands inside a
    // packet.
    ring.read_pos.fetch_add(frames * ring.sample_format.block_align + audio_packet_header_bytes,
                            std::memory_order_release);
}

void ring_reset(AudioRing& ring) {
    ring.read_pos.exchange(0);
    ring.write_pos.exchange(0);
    ring.overflow_count.exchange(0);
    ring.near_overflow_count.exchange(0);
    ring.max_buffered.exchange(0);
    ring.peak_level.exchange(0);
    ring.first_arrival.exchange(0);
}

uint64_t timeline_end_qpc(const CaptureTimeline& line, uint32_t rate) {
    // With rate 0 the end is anchor_qpc itself. 480 frames at 48000 Hz add 100000 (10 ms).
    return rate ? line.anchor_qpc + mul_div_u64(line.anchor_frames, 10000000, rate) : line.anchor_qpc;
}

TimelinePacket timeline_packet(CaptureTimeline& line, uint64_t device_position, uint64_t qpc_position,
                               uint32_t frames, uint32_t rate) {
    TimelinePacket out{};
    // A gap is filled only when a reopened client follows packets already stored. The first packet
    // ever never gets silence.
    if (line.rebase && line.started) {
        const uint64_t end = timeline_end_qpc(line, rate);
        if (qpc_position > end && rate) {
            // A 20 ms gap (200000 units) at 48 kHz is 960 frames.
            out.silence_frames = mul_div_u64(qpc_position - end, rate, 10000000);
            out.silence_position = line.next_position;
            out.silence_qpc = end;
            line.next_position += out.silence_frames;
        }
        // The offset maps this client's device_position onto next_position, so stored positions
        // run on without a jump.
        line.position_offset = line.next_position - device_position; // wraps as unsigned, on purpose
    }
    line.rebase = false;
    line.started = true;
    // For the first client the offset stays at its zero-initialised value.
    out.position = device_position + line.position_offset;
    line.next_position = out.position + frames;
    line.anchor_qpc = qpc_position;
    line.anchor_frames = frames;
    return out;
}

TimelineSilence timeline_silence(CaptureTimeline& line, uint64_t now_qpc, uint32_t rate,
                                 uint64_t max_frames) {
    TimelineSilence out{};
    if (!line.started || rate == 0) return out;
    const uint64_t end = timeline_end_qpc(line, rate);
    // Nothing is due while the stored audio already reaches now_qpc.
    if (now_qpc <= end) return out;
    // The clamp caps one chunk; the caller loops until no frames are due.
    out.frames = std::min(mul_div_u64(now_qpc - end, rate, 10000000), max_frames);
    out.position = line.next_position;
    out.qpc = end;
    line.next_position += out.frames;
    line.anchor_frames += out.frames; // silence continues the last packet's time line exactly
    return out;
}
