/*
 * Pulls captured packets from the system, fallback and microphone rings into held blocks, trims
 * them to the recording origin, and mixes, copies or lays them side by side per track before
 * handing them to the encoder through env.submit. mix_audio drives each pass: fill_block,
 * choose_system_side, a choice of mixed or one-sided frames, mix_samples, submit_audio, then
 * consume_block. A held block keeps its ring packet until release_block consumes the whole packet,
 * so blocks live across runs in the Mixer. submit_audio keeps the running audio clock that stamps
 * each submitted block; reset_mixer_for_recording clears it and the blocks.
 */
#include "audio/mixer.h"

#include "audio/mix_loops.h"
#include "base/mul_div.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

Mixer mixer;

namespace {

// The base multiply-divide over the unsigned counts used here (all far below 2^63).
uint64_t mul_div_u64(uint64_t a, uint64_t b, uint64_t c) {
    // The counts fit in int64_t, so the casts go there and back without change.
    return static_cast<uint64_t>(
        mul_div_i64(static_cast<int64_t>(a), static_cast<int64_t>(b), static_cast<int64_t>(c)));
}

uint64_t frames_to_ticks(uint64_t frames, int64_t frequency, uint32_t rate) {
    // Example: 480 frames at 48000 Hz with a 10,000,000 Hz counter is 100,000 ticks.
    return mul_div_u64(frames, static_cast<uint64_t>(frequency), rate);
}

// ceil(ticks × rate / frequency), the whole frames that cover `ticks`.
uint64_t ticks_to_frames_up(uint64_t ticks, uint32_t rate, int64_t frequency) {
    // Zero must return early: product - 1 would wrap round.
    if (ticks == 0) return 0;
    // The 128-bit product cannot overflow. Example: 1 tick at 48000 Hz and 10,000,000 Hz gives
    // (48000 - 1) / 10,000,000 + 1 = 1 frame.
    const unsigned __int128 product = static_cast<unsigned __int128>(ticks) * rate;
    return static_cast<uint64_t>((product - 1) / static_cast<uint64_t>(frequency) + 1);
}

// mix_samples reads both inputs with one layout, so the microphone is mixed only when these four
// match.
bool same_layout(const SampleFormat& a, const SampleFormat& b) {
    return a.samples_per_sec == b.samples_per_sec && a.block_align == b.block_align &&
           a.channels == b.channels && a.bits_per_sample == b.bits_per_sample;
}

bool has_layout(const SampleFormat& f) {
    // A zero rate, block size or channel count would make frame counts and divisions meaningless;
    // bits are not checked here.
    return f.samples_per_sec > 0 && f.block_align > 0 && f.channels > 0;
}

// Each held packet is consumed whole in its ring, so nothing held is handed over later.
void release_all(Mixer& m) {
    release_block(m.system_block);
    release_block(m.mic_block);
    release_block(m.fallback_block);
}

// A pass with application-local audio beside the whole-system fallback. Returns the system-side
// block to use, or null when neither has a packet.
AudioBlock* choose_system_side(Mixer& m, const MixEnvironment& env, bool have_sys) {
    // The fallback is filled every pass, even while the system side is preferred, so that its
    // level can be measured.
    const bool have_fb = fill_block(m.fallback_block, *env.fallback, env);
    const uint32_t now = env.tick_count();
    const float sys_level = have_sys ? block_peak(m.system_block) : 0.0f;
    const float fb_level = have_fb ? block_peak(m.fallback_block) : 0.0f;
    // The switch has hysteresis: go to the fallback only after the system side has been quiet for
    // more than fallback_silence_ms while the fallback is loud, and go back as soon as the system
    // side is loud again. The unsigned difference stays right across a wrap of the tick count.
    if (sys_level > audio_loud_level) m.last_loud_tick = now;
    if (!m.use_fallback) {
        if (now - m.last_loud_tick > fallback_silence_ms && fb_level > audio_loud_level)
            m.use_fallback = true;
    } else if (sys_level > audio_loud_level) {
        m.use_fallback = false;
    }
    if (!have_sys && !have_fb) return nullptr;
    AudioBlock& preferred = m.use_fallback ? m.fallback_block : m.system_block;
    AudioBlock& other = m.use_fallback ? m.system_block : m.fallback_block;
    // Dropping the other stream's packet keeps its ring from filling while it is not used.
    if (preferred.valid) {
        release_block(other); // that stream's packet is thrown away
        return &preferred;
    }
    // Here the preferred block is not valid, so the other one is: at least one was filled.
    return &other;
}

// The frames of every track side by side, frame by frame: the mix, the system side, the microphone,
// each in `tracks`' order; a source without frames (null) gives silence.
void put_track_frames(uint8_t* out, const AudioTrackList& tracks, const uint8_t* mix, const uint8_t* system,
                      const uint8_t* mic, uint32_t frames, uint32_t block_align) {
    // Track kinds other than system, application and microphone take the mix.
    const uint8_t* sources[max_audio_tracks] = {};
    for (uint32_t k = 0; k < tracks.count && k < max_audio_tracks; ++k) {
        switch (tracks.kinds[k]) {
        case AudioTrackKind::system:
        case AudioTrackKind::application: sources[k] = system; break;
        case AudioTrackKind::microphone: sources[k] = mic; break;
        default: sources[k] = mix; break;
        }
    }
    const size_t align = block_align;
    for (size_t i = 0; i < frames; ++i) {
        // Each output frame is tracks × block_align bytes, which is the block size submit_audio is
        // given for several tracks.
        for (uint32_t k = 0; k < tracks.count && k < max_audio_tracks; ++k, out += align) {
            if (sources[k])
                memcpy(out, sources[k] + i * align, align);
            else
                memset(out, 0, align);
        }
    }
}

} // namespace

void reset_mixer_for_recording(Mixer& m) {
    // A zero clock makes the next submitted block set it from its own time.
    m.audio_clock = 0;
    m.audio_clock_remainder = 0;
    m.clock_jump_count = 0;
    m.clock_jump_total_ms = 0;
    m.clock_correction_count = 0;
    m.clock_correction_total_ms = 0;
    m.clock_correcting = false;
    // A stop whose audio lock timed out leaves its blocks as they were; they point into rings that
    // are gone now.
    m.system_block = {};
    m.mic_block = {};
    m.fallback_block = {};
}

bool fill_block(AudioBlock& block, AudioRing& capture, const MixEnvironment& env) {
    // A held block is returned as it is; a new packet is read only when none is held.
    if (block.valid) return true;
    const uint32_t rate = capture.sample_format.samples_per_sec;
    const uint32_t align = capture.sample_format.block_align;
    const uint64_t origin = static_cast<uint64_t>(env.origin);
    // The zero checks guard the divisions in the tick and frame conversions.
    if (rate == 0 || align == 0 || env.frequency <= 0) return false;
    for (;;) {
        AudioPacketView packet;
        if (!read_packet(capture, packet, env.origin)) return false;
        // Taking off the paused ticks maps capture time onto the recording timeline; a packet from
        // within the pause clamps to 0.
        uint64_t t =
            packet.time > env.paused_ticks ? static_cast<uint64_t>(packet.time - env.paused_ticks) : 0;
        const uint8_t* data = packet.data;
        uint32_t frames = packet.frames;
        // Frames before the origin are cut off, rounded up to whole frames; a packet entirely
        // before it is consumed and the next one read.
        if (t < origin) {
            const uint64_t skip = ticks_to_frames_up(origin - t, rate, env.frequency);
            if (skip >= frames) { // the whole packet lies before the origin
                ring_consume(capture, packet.frames);
                continue;
            }
            data += skip * align;
            frames -= static_cast<uint32_t>(skip);
            t += frames_to_ticks(skip, env.frequency, rate);
        }
        // The packet's own start and frame count are kept beside the trimmed view, so
        // release_block can consume the whole packet however much was cut or used.
        block = {true, &capture, packet.data, packet.frames, packet.time, data, frames, t, rate, align};
        return true;
    }
}

void consume_block(AudioBlock& block, uint32_t frames, int64_t frequency) {
    if (!block.valid) return;
    // Using up the remaining frames releases the packet; otherwise the view and its time move
    // forward.
    if (frames >= block.frames) {
        release_block(block);
        return;
    }
    block.frames -= frames;
    block.data += static_cast<size_t>(frames) * block.block_align;
    block.time += frames_to_ticks(frames, frequency, block.rate);
}

void release_block(AudioBlock& block) {
    // The whole packet is consumed, not only the frames still unused.
    if (block.valid) ring_consume(*block.capture, block.packet_frames);
    block = {};
}

float block_peak(const AudioBlock& block) {
    if (!block.valid || !block.capture) return 0.0f;
    const SampleFormat& f = block.capture->sample_format;
    // The sample size is taken in whole bytes, for example 3 for 24-bit samples.
    const uint32_t sample_bytes = f.bits_per_sample / 8;
    if (sample_bytes == 0) return 0.0f;
    float peak = 0.0f;
    for (uint32_t i = 0; i < block.frames; ++i) {
        const uint8_t* frame = block.data + static_cast<size_t>(i) * block.block_align;
        for (uint32_t c = 0; c < f.channels; ++c)
            peak = std::max(peak, sample_magnitude(f, frame + c * sample_bytes));
    }
    return peak;
}

bool ensure_mix_buffer(Mixer& m, uint32_t bytes) {
    // The buffer never shrinks; a request of 0 bytes still allocates 1 so that a buffer exists.
    if (m.mix_buffer && m.mix_buffer_capacity >= bytes) return true;
    void* grown = std::realloc(m.mix_buffer, bytes ? bytes : 1);
    if (!grown) return false; // the old buffer stays
    m.mix_buffer = static_cast<uint8_t*>(grown);
    m.mix_buffer_capacity = bytes;
    return true;
}

void mix_samples(void* out, const void* system, const void* mic, uint32_t frames, uint32_t channels,
                 uint32_t bits, float mic_gain, float master_gain) {
    // count is samples over all channels, which the loops take one by one.
    const size_t count = static_cast<size_t>(frames) * channels;
    const MixLoops& loops = chosen_mix_loops();
    if (bits == 32) {
        loops.mix_float(static_cast<float*>(out), static_cast<const float*>(system),
                        static_cast<const float*>(mic), count, mic_gain, master_gain);
    } else if (bits == 16) {
        loops.mix_int16(static_cast<int16_t*>(out), static_cast<const int16_t*>(system),
                        static_cast<const int16_t*>(mic), count, mic_gain, master_gain);
    } else {
        // Other depths are not mixed: the system side is copied, else the microphone, else
        // silence, and both gains are ignored.
        const size_t bytes = count * (bits / 8);
        if (system)
            memcpy(out, system, bytes);
        else if (mic)
            memcpy(out, mic, bytes);
        else
            memset(out, 0, bytes);
    }
}

bool submit_audio(Mixer& m, const MixEnvironment& env, const uint8_t* data, uint32_t frames, uint64_t time,
                  uint32_t rate, uint32_t block_align) {
    // An empty block neither reaches the encoder nor moves the clock.
    if (frames == 0) return true;
    const int64_t frequency = env.frequency;
    if (m.audio_clock == 0) {
        m.audio_clock = time;
        m.audio_clock_remainder = 0;
    } else if (frequency > 0) {
        // 20 ms in ticks, for example 200,000 at a 10,000,000 Hz counter.
        const uint64_t tolerance = static_cast<uint64_t>(frequency) * 20 / 1000;
        // A block later than the clock by more than the tolerance moves the clock to its time; the
        // gap is counted and traced for the first clock_traced_events.
        if (time > m.audio_clock + tolerance) {
            const uint64_t gap_ms = mul_div_u64(time - m.audio_clock, 1000, static_cast<uint64_t>(frequency));
            m.clock_jump_count += 1;
            m.clock_jump_total_ms += gap_ms;
            m.audio_clock = time;
            m.audio_clock_remainder = 0;
            if (m.clock_jump_count <= clock_traced_events && env.trace_clock)
                env.trace_clock(ClockEvent::jump, gap_ms, m.clock_jump_total_ms);
        } else if (time + tolerance < m.audio_clock || (m.clock_correcting && time < m.audio_clock)) {
            // The capture clock ran ahead of the performance counter: the block repeats time already
            // handed over, so the overlapping frames go and the rest follows the clock in step.
            const uint64_t overlap = m.audio_clock - time;
            // Example: an overlap of 300,000 ticks at 48000 Hz and 10,000,000 Hz drops 1440
            // frames, never more than the block has.
            const uint64_t drop = std::min<uint64_t>(ticks_to_frames_up(overlap, rate, frequency), frames);
            if (!m.clock_correcting) {
                const uint64_t overlap_ms = mul_div_u64(overlap, 1000, static_cast<uint64_t>(frequency));
                m.clock_correction_count += 1;
                m.clock_correction_total_ms += overlap_ms;
                if (m.clock_correction_count <= clock_traced_events && env.trace_clock)
                    env.trace_clock(ClockEvent::correction, overlap_ms, m.clock_correction_total_ms);
            }
            data += drop * block_align;
            frames -= static_cast<uint32_t>(drop);
            // Until a block reaches the encoder, later blocks (or this one, when it is refused and tried
            // again) lose their overlap too, without counting a new correction.
            m.clock_correcting = true;
            if (frames == 0) return true;
        }
    }
    // A refused block leaves the clock and clock_correcting as they are, so the retry drops the
    // same overlap.
    if (!env.submit(data, frames, frequency, m.audio_clock)) return false;
    m.clock_correcting = false;
    // The remainder carries fractional ticks from block to block so the clock does not drift.
    // Example: 480 frames at 44100 Hz and 10,000,000 Hz add 108,843 ticks and leave 23,700 for the
    // next block.
    const uint64_t h =
        static_cast<uint64_t>(frames) * static_cast<uint64_t>(frequency) + m.audio_clock_remainder;
    m.audio_clock += h / rate;
    m.audio_clock_remainder = h % rate;
    return true;
}

void mix_audio(Mixer& m, const MixEnvironment& env, bool final, int64_t deadline) {
    // A zero origin means no recording is running.
    if (env.origin == 0 || env.frequency <= 0) return;
    if (!env.system && !env.fallback && !env.mic) return;
    const SampleFormat* sys_format = env.system     ? &env.system->sample_format
                                     : env.fallback ? &env.fallback->sample_format
                                                    : nullptr;
    if ((sys_format && !has_layout(*sys_format)) || (env.mic && !has_layout(env.mic->sample_format))) return;
    // A microphone whose layout differs from the system side's is not mixed at all.
    const bool mic_mixed = env.mic && (!sys_format || same_layout(*sys_format, env.mic->sample_format));
    // Halving keeps two full-scale inputs within range; it is also applied when the system side is
    // submitted alone, so its level does not change between passes.
    const float master = sys_format && mic_mixed ? 0.5f : 1.0f;
    // The volume is capped at 200, so the gain is 0 to 2; 100 gives exactly 1.
    const float mic_gain = static_cast<float>(std::min<uint32_t>(env.microphone_volume, 200)) / 100.0f;
    // 10 ms in ticks, at least 1, for example 100,000 at 10,000,000 Hz.
    const uint64_t tolerance = std::max<int64_t>(env.frequency / 100, 1);
    const int64_t frequency = env.frequency;

    for (uint32_t pass = 0;; ++pass) {
        // An ordinary run does at most mix_passes_per_run passes while active; the final run goes
        // on until the blocks run out or the deadline passes, and then drops what is held.
        if (!final) {
            if (!env.is_active() || pass >= mix_passes_per_run) return;
        } else if (deadline != 0 && env.counter_now() >= deadline) {
            release_all(m);
            return;
        }
        const bool have_sys = env.system && fill_block(m.system_block, *env.system, env);
        AudioBlock* s = nullptr;
        if (env.fallback) {
            s = choose_system_side(m, env, have_sys);
            if (!s) break;
        } else if (have_sys) {
            s = &m.system_block;
        }
        AudioBlock* mic = mic_mixed && fill_block(m.mic_block, *env.mic, env) ? &m.mic_block : nullptr;
        if (!s && !mic) break;

        enum { system_alone, mic_alone, mixed } what;
        uint32_t n;
        if (!s) {
            what = mic_alone;
            n = mic->frames;
        } else if (!mic) {
            what = system_alone;
            n = s->frames;
        } else if (s->time + tolerance < mic->time) { // the system side runs ahead
            what = system_alone;
            n = static_cast<uint32_t>(std::min<uint64_t>(
                s->frames, std::max<uint64_t>(1, mul_div_u64(mic->time - s->time, s->rate, frequency))));
        } else if (mic->time + tolerance < s->time) {
            what = mic_alone;
            n = static_cast<uint32_t>(std::min<uint64_t>(
                mic->frames, std::max<uint64_t>(1, mul_div_u64(s->time - mic->time, mic->rate, frequency))));
        } else {
            what = mixed;
            // A mixed pass covers the frames both blocks have.
            n = std::min(s->frames, mic->frames);
        }

        // The lead block gives the time, rate and layout; in a mixed pass it is the system side.
        AudioBlock& lead = what == mic_alone ? *mic : *s;
        const SampleFormat& f = lead.capture->sample_format;
        const uint8_t* data = lead.data;
        const uint32_t tracks = env.tracks && env.tracks->count > 1 ? env.tracks->count : 1;
        // The system side alone at gain 1 with one track is submitted straight from the ring,
        // without a copy.
        if (what != system_alone || master != 1.0f || tracks > 1) {
            // With several tracks the buffer holds the frames side by side first, then the mix and the
            // microphone at its volume, from which they are put together.
            const uint32_t bytes = n * lead.block_align;
            // The buffer holds tracks × bytes of frames side by side, then the mix, then the
            // microphone, hence tracks + 2.
            if (!ensure_mix_buffer(m, tracks > 1 ? bytes * (tracks + 2) : bytes)) { // no memory: lost
                consume_block(lead, n, frequency);
                if (what == mixed) consume_block(*mic, n, frequency);
                continue;
            }
            uint8_t* mix = tracks > 1 ? m.mix_buffer + static_cast<size_t>(bytes) * tracks : m.mix_buffer;
            if (what != system_alone || master != 1.0f) {
                mix_samples(mix, what == mic_alone ? nullptr : s->data,
                            what == system_alone ? nullptr : mic->data, n, f.channels, f.bits_per_sample,
                            mic_gain, master);
                data = mix;
            }
            if (tracks > 1) {
                uint8_t* voice = nullptr;
                if (what != system_alone) {
                    voice = mix + bytes;
                    // The microphone track has its volume but not the master halving.
                    mix_samples(voice, nullptr, mic->data, n, f.channels, f.bits_per_sample, mic_gain, 1.0f);
                }
                put_track_frames(m.mix_buffer, *env.tracks, data, what == mic_alone ? nullptr : s->data,
                                 voice, n, lead.block_align);
                data = m.mix_buffer;
            }
        }
        // With several tracks each submitted frame holds one frame per track.
        if (!submit_audio(m, env, data, n, lead.time, lead.rate, lead.block_align * tracks)) {
            // The encoder's queue is full. The audio thread tries again at its next tick; the stop's final
            // run has no next one, so it waits for room until its deadline.
            if (!final || deadline == 0 || !env.wait_ms) break;
            env.wait_ms(final_refusal_wait_ms);
            continue;
        }
        consume_block(lead, n, frequency);
        // In a one-sided pass only the lead block moves; the other stays held for a later pass.
        if (what == mixed) consume_block(*mic, n, frequency);
    }
    // The final run drops whatever it could not hand over.
    if (final) release_all(m);
}

void discard_captured_audio(Mixer& m, const MixEnvironment& env) {
    release_all(m); // a held packet is consumed once, here, and never handed over after the resume
    if (env.origin == 0) return;
    // Each ring is drained of every packet readable against the origin, so nothing captured before
    // the resume is mixed.
    for (AudioRing* ring : {env.system, env.mic, env.fallback}) {
        if (!ring) continue;
        AudioPacketView packet;
        while (read_packet(*ring, packet, env.origin))
            ring_consume(*ring, packet.frames);
    }
}
