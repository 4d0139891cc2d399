#include "audio/mixer.h"

#include "base/mul_div.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

Mixer mixer;

namespace {

// The base multiply-divide over the unsigned counts used here (all far below 2^63).
uint64_t mul_div_u64(uint64_t a, uint64_t b, uint64_t c) {
    return static_cast<uint64_t>(
        mul_div_i64(static_cast<int64_t>(a), static_cast<int64_t>(b), static_cast<int64_t>(c)));
}

uint64_t frames_to_ticks(uint64_t frames, int64_t frequency, uint32_t rate) {
    return mul_div_u64(frames, static_cast<uint64_t>(frequency), rate);
}

// ceil(ticks × rate / frequency), the whole frames that cover `ticks`.
uint64_t ticks_to_frames_up(uint64_t ticks, uint32_t rate, int64_t frequency) {
    if (ticks == 0) return 0;
    const unsigned __int128 product = static_cast<unsigned __int128>(ticks) * rate;
    return static_cast<uint64_t>((product - 1) / static_cast<uint64_t>(frequency) + 1);
}

bool same_layout(const SampleFormat& a, const SampleFormat& b) {
    return a.samples_per_sec == b.samples_per_sec && a.block_align == b.block_align &&
           a.channels == b.channels && a.bits_per_sample == b.bits_per_sample;
}

bool has_layout(const SampleFormat& f) {
    return f.samples_per_sec > 0 && f.block_align > 0 && f.channels > 0;
}

void release_all(Mixer& m) {
    release_block(m.system_block);
    release_block(m.mic_block);
    release_block(m.fallback_block);
}

// Step 8 of a pass: application-local audio beside the whole-system fallback. Returns the system-side
// block to use, or null when neither has a packet.
AudioBlock* choose_system_side(Mixer& m, const MixEnvironment& env, bool have_sys) {
    const bool have_fb = fill_block(m.fallback_block, *env.fallback, env);
    const uint32_t now = env.tick_count();
    const float sys_level = have_sys ? block_peak(m.system_block) : 0.0f;
    const float fb_level = have_fb ? block_peak(m.fallback_block) : 0.0f;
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
    if (preferred.valid) {
        release_block(other); // that stream's packet is thrown away
        return &preferred;
    }
    return &other;
}

} // namespace

void reset_mixer_for_recording(Mixer& m) {
    m.audio_clock = 0;
    m.audio_clock_remainder = 0;
    m.clock_jump_count = 0;
    m.clock_jump_total_ms = 0;
    m.clock_correction_count = 0;
    m.clock_correction_total_ms = 0;
    m.clock_correcting = false;
    m.system_block = {};
    m.mic_block = {};
}

bool fill_block(AudioBlock& block, AudioRing& capture, const MixEnvironment& env) {
    if (block.valid) return true;
    const uint32_t rate = capture.sample_format.samples_per_sec;
    const uint32_t align = capture.sample_format.block_align;
    const uint64_t origin = static_cast<uint64_t>(env.origin);
    if (rate == 0 || align == 0 || env.frequency <= 0) return false;
    for (;;) {
        AudioPacketView packet;
        if (!read_packet(capture, packet, env.origin)) return false;
        uint64_t t =
            packet.time > env.paused_ticks ? static_cast<uint64_t>(packet.time - env.paused_ticks) : 0;
        const uint8_t* data = packet.data;
        uint32_t frames = packet.frames;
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
        block = {true, &capture, packet.data, packet.frames, packet.time, data, frames, t, rate, align};
        return true;
    }
}

void consume_block(AudioBlock& block, uint32_t frames, int64_t frequency) {
    if (!block.valid) return;
    if (frames >= block.frames) {
        release_block(block);
        return;
    }
    block.frames -= frames;
    block.data += static_cast<size_t>(frames) * block.block_align;
    block.time += frames_to_ticks(frames, frequency, block.rate);
}

void release_block(AudioBlock& block) {
    if (block.valid) ring_consume(*block.capture, block.packet_frames);
    block = {};
}

float block_peak(const AudioBlock& block) {
    if (!block.valid || !block.capture) return 0.0f;
    const SampleFormat& f = block.capture->sample_format;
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
    if (m.mix_buffer && m.mix_buffer_capacity >= bytes) return true;
    void* grown = std::realloc(m.mix_buffer, bytes ? bytes : 1);
    if (!grown) return false; // the old buffer stays
    m.mix_buffer = static_cast<uint8_t*>(grown);
    m.mix_buffer_capacity = bytes;
    return true;
}

namespace {

// The mix of one sample: (mic × mic_gain + system) × master, clamped to [low, high]. The sum starts at
// +0 and max/min are taken in this order, so every loop below gives exactly these bits.
template <bool has_system, bool has_mic>
float mix_one(float system, float mic, float mic_gain, float master, float low, float high) {
    float v = 0.0f;
    if constexpr (has_mic) v += mic * mic_gain;
    if constexpr (has_system) v += system;
    v *= master;
    v = std::max(v, low);     // (v < low) ? low : v
    return std::min(v, high); // (high < v) ? high : v
}

#if defined(__SSE2__)
// Four samples at a time. _mm_max_ps(low, v) is (low > v) ? low : v and _mm_min_ps(high, v) is
// (high < v) ? high : v, the scalar clamp's very choices (a NaN stays), so the bits are the same.
template <bool has_system, bool has_mic>
__m128 mix_four(__m128 system, __m128 mic, __m128 mic_gain, __m128 master, __m128 low, __m128 high) {
    __m128 v = _mm_setzero_ps();
    if constexpr (has_mic) v = _mm_add_ps(v, _mm_mul_ps(mic, mic_gain));
    if constexpr (has_system) v = _mm_add_ps(v, system);
    v = _mm_mul_ps(v, master);
    return _mm_min_ps(high, _mm_max_ps(low, v));
}
#endif

// One loop per choice of inputs, the gains and bounds hoisted, no branch inside.
template <bool has_system, bool has_mic>
void mix_float(float* __restrict out, const float* __restrict system, const float* __restrict mic,
               size_t count, float mic_gain, float master) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128 g = _mm_set1_ps(mic_gain), m = _mm_set1_ps(master);
    const __m128 low = _mm_set1_ps(-1.0f), high = _mm_set1_ps(1.0f);
    const __m128 none = _mm_setzero_ps();
    for (; i + 8 <= count; i += 8) {
        const __m128 s0 = has_system ? _mm_loadu_ps(system + i) : none;
        const __m128 s1 = has_system ? _mm_loadu_ps(system + i + 4) : none;
        const __m128 m0 = has_mic ? _mm_loadu_ps(mic + i) : none;
        const __m128 m1 = has_mic ? _mm_loadu_ps(mic + i + 4) : none;
        _mm_storeu_ps(out + i, mix_four<has_system, has_mic>(s0, m0, g, m, low, high));
        _mm_storeu_ps(out + i + 4, mix_four<has_system, has_mic>(s1, m1, g, m, low, high));
    }
#endif
    for (; i < count; ++i)
        out[i] = mix_one<has_system, has_mic>(has_system ? system[i] : 0.0f, has_mic ? mic[i] : 0.0f,
                                              mic_gain, master, -1.0f, 1.0f);
}

// 16-bit: widened to 32-bit integers and exactly to float, mixed as above within [-32768, 32767], cut
// towards zero to 32-bit integers and narrowed with saturation (which after the clamp changes nothing).
template <bool has_system, bool has_mic>
void mix_int16(int16_t* __restrict out, const int16_t* __restrict system, const int16_t* __restrict mic,
               size_t count, float mic_gain, float master) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128 g = _mm_set1_ps(mic_gain), m = _mm_set1_ps(master);
    const __m128 low = _mm_set1_ps(-32768.0f), high = _mm_set1_ps(32767.0f);
    const __m128i none = _mm_setzero_si128();
    // The low or high four samples of eight, sign-extended to 32 bits, as floats.
    const auto low_half = [](__m128i x) {
        return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16));
    };
    const auto high_half = [](__m128i x) {
        return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16));
    };
    for (; i + 8 <= count; i += 8) {
        const __m128i s = has_system ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(system + i)) : none;
        const __m128i k = has_mic ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(mic + i)) : none;
        const __m128 lo = mix_four<has_system, has_mic>(low_half(s), low_half(k), g, m, low, high);
        const __m128 hi = mix_four<has_system, has_mic>(high_half(s), high_half(k), g, m, low, high);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_packs_epi32(_mm_cvttps_epi32(lo), _mm_cvttps_epi32(hi)));
    }
#endif
    for (; i < count; ++i) {
        const float v = mix_one<has_system, has_mic>(has_system ? static_cast<float>(system[i]) : 0.0f,
                                                     has_mic ? static_cast<float>(mic[i]) : 0.0f, mic_gain,
                                                     master, -32768.0f, 32767.0f);
        out[i] = static_cast<int16_t>(static_cast<int32_t>(v));
    }
}

// 16-bit with the gains the mix usually has: a whole microphone gain `k` of 1 or 2 (volume 100 % or
// 200 %) and a master gain of 1 or 1/2 (`halve`). Every step of the float mix is then exact (the sums
// stay far below 2^24, halving is exact), so the integer sum, halved towards zero and saturated, gives
// the same bits, with much less work per sample.
template <bool has_system, bool has_mic>
void mix_int16_whole(int16_t* __restrict out, const int16_t* __restrict system, const int16_t* __restrict mic,
                     size_t count, int32_t k, bool halve) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i none = _mm_setzero_si128();
    const __m128i k_shift = _mm_cvtsi32_si128(k - 1);        // × k as a shift left by 0 or 1
    const __m128i h_shift = _mm_cvtsi32_si128(halve);        // ÷ 2 as a shift right by 1, or none
    const __m128i round = halve ? _mm_set1_epi32(-1) : none; // negative odd sums move towards zero
    const auto widen_low = [](__m128i x) { return _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16); };
    const auto widen_high = [](__m128i x) { return _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16); };
    const auto finish = [&](__m128i sum) {
        const __m128i towards_zero = _mm_and_si128(_mm_srli_epi32(sum, 31), round);
        return _mm_sra_epi32(_mm_add_epi32(sum, towards_zero), h_shift);
    };
    for (; i + 8 <= count; i += 8) {
        const __m128i s = has_system ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(system + i)) : none;
        const __m128i m = has_mic ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(mic + i)) : none;
        const __m128i lo = _mm_add_epi32(widen_low(s), _mm_sll_epi32(widen_low(m), k_shift));
        const __m128i hi = _mm_add_epi32(widen_high(s), _mm_sll_epi32(widen_high(m), k_shift));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(finish(lo), finish(hi)));
    }
#endif
    for (; i < count; ++i) {
        int32_t sum = 0;
        if constexpr (has_mic) sum += mic[i] * k;
        if constexpr (has_system) sum += system[i];
        if (halve) sum /= 2; // C++ division cuts towards zero, as the float mix's conversion does
        out[i] = static_cast<int16_t>(std::clamp<int32_t>(sum, -32768, 32767));
    }
}

// The microphone gain as 0, 1 or 2 and the master gain as 1 or 1/2 when they are exactly that.
bool whole_gains(float mic_gain, float master, int32_t& k, bool& halve) {
    if (mic_gain != 0.0f && mic_gain != 1.0f && mic_gain != 2.0f) return false;
    if (master != 1.0f && master != 0.5f) return false;
    k = static_cast<int32_t>(mic_gain);
    halve = master == 0.5f;
    return true;
}

// Picks the loop for the inputs present.
template <class Sample>
void mix_typed(void* out, const void* system, const void* mic, size_t count, float mic_gain, float master) {
    auto* o = static_cast<Sample*>(out);
    const auto* s = static_cast<const Sample*>(system);
    const auto* m = static_cast<const Sample*>(mic);
    constexpr bool is_float = std::is_same_v<Sample, float>;
    int32_t k = 0;
    bool halve = false;
    const bool whole = !is_float && whole_gains(mic_gain, master, k, halve);
    if (whole && k == 0) m = nullptr; // 0 × microphone adds nothing
    const auto run = [&]<bool has_system, bool has_mic>() {
        if constexpr (is_float)
            mix_float<has_system, has_mic>(o, s, m, count, mic_gain, master);
        else if (whole)
            mix_int16_whole<has_system, has_mic>(o, s, m, count, k, halve);
        else
            mix_int16<has_system, has_mic>(o, s, m, count, mic_gain, master);
    };
    if (s && m)
        run.template operator()<true, true>();
    else if (s)
        run.template operator()<true, false>();
    else if (m)
        run.template operator()<false, true>();
    else
        run.template operator()<false, false>();
}

} // namespace

void mix_samples(void* out, const void* system, const void* mic, uint32_t frames, uint32_t channels,
                 uint32_t bits, float mic_gain, float master_gain) {
    const size_t count = static_cast<size_t>(frames) * channels;
    if (bits == 32) {
        mix_typed<float>(out, system, mic, count, mic_gain, master_gain);
    } else if (bits == 16) {
        mix_typed<int16_t>(out, system, mic, count, mic_gain, master_gain);
    } else {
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
    if (frames == 0) return true;
    const int64_t frequency = env.frequency;
    if (m.audio_clock == 0) {
        m.audio_clock = time;
        m.audio_clock_remainder = 0;
    } else if (frequency > 0) {
        const uint64_t tolerance = static_cast<uint64_t>(frequency) * 20 / 1000;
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
    if (!env.submit(data, frames, frequency, m.audio_clock)) return false;
    m.clock_correcting = false;
    const uint64_t h =
        static_cast<uint64_t>(frames) * static_cast<uint64_t>(frequency) + m.audio_clock_remainder;
    m.audio_clock += h / rate;
    m.audio_clock_remainder = h % rate;
    return true;
}

void mix_audio(Mixer& m, const MixEnvironment& env, bool final, int64_t deadline) {
    if (env.origin == 0 || env.frequency <= 0) return;
    if (!env.system && !env.fallback && !env.mic) return;
    const SampleFormat* sys_format = env.system     ? &env.system->sample_format
                                     : env.fallback ? &env.fallback->sample_format
                                                    : nullptr;
    if ((sys_format && !has_layout(*sys_format)) || (env.mic && !has_layout(env.mic->sample_format))) return;
    const bool mic_mixed = env.mic && (!sys_format || same_layout(*sys_format, env.mic->sample_format));
    const float master = sys_format && mic_mixed ? 0.5f : 1.0f;
    const float mic_gain = static_cast<float>(std::min<uint32_t>(env.microphone_volume, 200)) / 100.0f;
    const uint64_t tolerance = std::max<int64_t>(env.frequency / 100, 1);
    const int64_t frequency = env.frequency;

    for (uint32_t pass = 0;; ++pass) {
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
            n = std::min(s->frames, mic->frames);
        }

        AudioBlock& lead = what == mic_alone ? *mic : *s;
        const SampleFormat& f = lead.capture->sample_format;
        const uint8_t* data = lead.data;
        if (what != system_alone || master != 1.0f) {
            if (!ensure_mix_buffer(m, n * lead.block_align)) { // no memory: these frames are lost
                consume_block(lead, n, frequency);
                if (what == mixed) consume_block(*mic, n, frequency);
                continue;
            }
            mix_samples(m.mix_buffer, what == mic_alone ? nullptr : s->data,
                        what == system_alone ? nullptr : mic->data, n, f.channels, f.bits_per_sample,
                        mic_gain, master);
            data = m.mix_buffer;
        }
        if (!submit_audio(m, env, data, n, lead.time, lead.rate, lead.block_align))
            break; // tried again later
        consume_block(lead, n, frequency);
        if (what == mixed) consume_block(*mic, n, frequency);
    }
    if (final) release_all(m);
}

void discard_captured_audio(const MixEnvironment& env) {
    if (env.origin == 0) return;
    for (AudioRing* ring : {env.system, env.mic, env.fallback}) {
        if (!ring) continue;
        AudioPacketView packet;
        while (read_packet(*ring, packet, env.origin))
            ring_consume(*ring, packet.frames);
    }
}
