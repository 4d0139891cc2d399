#include "audio/mix_loops.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The AVX2 loops are compiled for AVX2 one function at a time (the rest of the program keeps the SSE2
// baseline) and only called after avx2_usable().
#if defined(__x86_64__) && defined(__GNUC__)
#define VORLITH_MIX_AVX2 1
#include <cpuid.h>
#include <immintrin.h>
#define AVX2 __attribute__((target("avx2")))
#endif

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

// The samples from `i` on, one at a time.
template <bool has_system, bool has_mic>
void float_tail(float* out, const float* system, const float* mic, size_t i, size_t count, float mic_gain,
                float master) {
    for (; i < count; ++i)
        out[i] = mix_one<has_system, has_mic>(has_system ? system[i] : 0.0f, has_mic ? mic[i] : 0.0f,
                                              mic_gain, master, -1.0f, 1.0f);
}

template <bool has_system, bool has_mic>
void int16_tail(int16_t* out, const int16_t* system, const int16_t* mic, size_t i, size_t count,
                float mic_gain, float master) {
    for (; i < count; ++i) {
        const float v = mix_one<has_system, has_mic>(has_system ? static_cast<float>(system[i]) : 0.0f,
                                                     has_mic ? static_cast<float>(mic[i]) : 0.0f, mic_gain,
                                                     master, -32768.0f, 32767.0f);
        out[i] = static_cast<int16_t>(static_cast<int32_t>(v));
    }
}

template <bool has_system, bool has_mic>
void int16_whole_tail(int16_t* out, const int16_t* system, const int16_t* mic, size_t i, size_t count,
                      int32_t k, bool halve) {
    for (; i < count; ++i) {
        int32_t sum = 0;
        if constexpr (has_mic) sum += mic[i] * k;
        if constexpr (has_system) sum += system[i];
        if (halve) sum /= 2; // C++ division cuts towards zero, as the float mix's conversion does
        out[i] = static_cast<int16_t>(std::clamp<int32_t>(sum, -32768, 32767));
    }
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

// s + m of eight 16-bit samples without leaving 16-bit lanes: saturated, or halved towards zero. Halved:
// s + m = 2 (s & m) + (s ^ m), so (s & m) + ((s ^ m) >> 1) is the sum halved towards minus infinity,
// which moves up by one where the sum is odd (bit 0 of s ^ m) and negative.
template <bool halve>
__m128i sum_in_lanes(__m128i s, __m128i m) {
    if constexpr (!halve) return _mm_adds_epi16(s, m);
    const __m128i odd = _mm_xor_si128(s, m);
    const __m128i floor = _mm_add_epi16(_mm_and_si128(s, m), _mm_srai_epi16(odd, 1));
    return _mm_add_epi16(floor, _mm_and_si128(odd, _mm_srli_epi16(floor, 15)));
}
#endif

// The SSE2 set (plain loops where SSE2 is missing); one loop per choice of inputs, the gains and bounds
// hoisted, no branch inside.
struct Sse2 {
    template <bool has_system, bool has_mic>
    static void mix_float(float* __restrict out, const float* __restrict system, const float* __restrict mic,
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
        float_tail<has_system, has_mic>(out, system, mic, i, count, mic_gain, master);
    }

    // 16-bit: widened to 32-bit integers and exactly to float, mixed as above within [-32768, 32767], cut
    // towards zero to 32-bit integers and narrowed with saturation (which after the clamp changes nothing).
    template <bool has_system, bool has_mic>
    static void mix_int16(int16_t* __restrict out, const int16_t* __restrict system,
                          const int16_t* __restrict mic, size_t count, float mic_gain, float master) {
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
            const __m128i s =
                has_system ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(system + i)) : none;
            const __m128i k = has_mic ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(mic + i)) : none;
            const __m128 lo = mix_four<has_system, has_mic>(low_half(s), low_half(k), g, m, low, high);
            const __m128 hi = mix_four<has_system, has_mic>(high_half(s), high_half(k), g, m, low, high);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                             _mm_packs_epi32(_mm_cvttps_epi32(lo), _mm_cvttps_epi32(hi)));
        }
#endif
        int16_tail<has_system, has_mic>(out, system, mic, i, count, mic_gain, master);
    }

#if defined(__SSE2__)
    // A microphone gain of 0 or 1 keeps the mix within 16-bit lanes; returns the samples done.
    template <bool has_system, bool has_mic, bool halve>
    static size_t mix_int16_lanes(int16_t* __restrict out, const int16_t* __restrict system,
                                  const int16_t* __restrict mic, size_t count) {
        const __m128i none = _mm_setzero_si128();
        size_t i = 0;
        for (; i + 8 <= count; i += 8) {
            const __m128i s =
                has_system ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(system + i)) : none;
            const __m128i m = has_mic ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(mic + i)) : none;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), sum_in_lanes<halve>(s, m));
        }
        return i;
    }
#endif

    // 16-bit with the gains the mix usually has: a whole microphone gain `k` of 1 or 2 (volume 100 % or
    // 200 %) and a master gain of 1 or 1/2 (`halve`). Every step of the float mix is then exact (the sums
    // stay far below 2^24, halving is exact), so the integer sum, halved towards zero and saturated, gives
    // the same bits, with much less work per sample; with a gain of 0 or 1 within 16-bit lanes.
    template <bool has_system, bool has_mic>
    static void mix_int16_whole(int16_t* __restrict out, const int16_t* __restrict system,
                                const int16_t* __restrict mic, size_t count, int32_t k, bool halve) {
        size_t i = 0;
#if defined(__SSE2__)
        if (k <= 1)
            i = halve ? mix_int16_lanes<has_system, has_mic, true>(out, system, mic, count)
                      : mix_int16_lanes<has_system, has_mic, false>(out, system, mic, count);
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
            const __m128i s =
                has_system ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(system + i)) : none;
            const __m128i m = has_mic ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(mic + i)) : none;
            const __m128i lo = _mm_add_epi32(widen_low(s), _mm_sll_epi32(widen_low(m), k_shift));
            const __m128i hi = _mm_add_epi32(widen_high(s), _mm_sll_epi32(widen_high(m), k_shift));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(finish(lo), finish(hi)));
        }
#endif
        int16_whole_tail<has_system, has_mic>(out, system, mic, i, count, k, halve);
    }
};

#if defined(VORLITH_MIX_AVX2)
// Eight samples at a time, the same operations in the same order as mix_four (no fused multiply-add:
// the target leaves FMA out, so the compiler cannot contract the multiply and the add).
template <bool has_system, bool has_mic>
AVX2 inline __m256 mix_eight(__m256 system, __m256 mic, __m256 mic_gain, __m256 master, __m256 low,
                             __m256 high) {
    __m256 v = _mm256_setzero_ps();
    if constexpr (has_mic) v = _mm256_add_ps(v, _mm256_mul_ps(mic, mic_gain));
    if constexpr (has_system) v = _mm256_add_ps(v, system);
    v = _mm256_mul_ps(v, master);
    return _mm256_min_ps(high, _mm256_max_ps(low, v));
}

// Eight 16-bit samples from p[i] on, sign-extended to 32 bits, or zeros for an input that is not there.
template <bool present>
AVX2 inline __m256i widen(const int16_t* p, size_t i) {
    if constexpr (present)
        return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    return _mm256_setzero_si256();
}

// Sixteen samples from two times eight 32-bit ones, saturated. The pack works within each 128-bit half
// (lo 0-3, hi 0-3 | lo 4-7, hi 4-7); the permute puts the four 64-bit quarters back in order.
AVX2 inline void store_packed(int16_t* out, __m256i lo, __m256i hi) {
    const __m256i packed = _mm256_packs_epi32(lo, hi);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute4x64_epi64(packed, 0xD8));
}

// sum_in_lanes for sixteen samples.
template <bool halve>
AVX2 inline __m256i sum_in_lanes(__m256i s, __m256i m) {
    if constexpr (!halve) return _mm256_adds_epi16(s, m);
    const __m256i odd = _mm256_xor_si256(s, m);
    const __m256i floor = _mm256_add_epi16(_mm256_and_si256(s, m), _mm256_srai_epi16(odd, 1));
    return _mm256_add_epi16(floor, _mm256_and_si256(odd, _mm256_srli_epi16(floor, 15)));
}

// The AVX2 set: the SSE2 loops twice as wide. Each clears the upper halves of the registers before its
// plain tail: the compiler does not always do so before a tail call, and SSE code that runs while they
// are dirty is many times slower (the mix's own tail, and everything else on the audio thread).
struct Avx2 {
    template <bool has_system, bool has_mic>
    AVX2 static void mix_float(float* __restrict out, const float* __restrict system,
                               const float* __restrict mic, size_t count, float mic_gain, float master) {
        const __m256 g = _mm256_set1_ps(mic_gain), m = _mm256_set1_ps(master);
        const __m256 low = _mm256_set1_ps(-1.0f), high = _mm256_set1_ps(1.0f);
        const __m256 none = _mm256_setzero_ps();
        size_t i = 0;
        for (; i + 16 <= count; i += 16) {
            const __m256 s0 = has_system ? _mm256_loadu_ps(system + i) : none;
            const __m256 s1 = has_system ? _mm256_loadu_ps(system + i + 8) : none;
            const __m256 m0 = has_mic ? _mm256_loadu_ps(mic + i) : none;
            const __m256 m1 = has_mic ? _mm256_loadu_ps(mic + i + 8) : none;
            _mm256_storeu_ps(out + i, mix_eight<has_system, has_mic>(s0, m0, g, m, low, high));
            _mm256_storeu_ps(out + i + 8, mix_eight<has_system, has_mic>(s1, m1, g, m, low, high));
        }
        _mm256_zeroupper();
        float_tail<has_system, has_mic>(out, system, mic, i, count, mic_gain, master);
    }

    template <bool has_system, bool has_mic>
    AVX2 static void mix_int16(int16_t* __restrict out, const int16_t* __restrict system,
                               const int16_t* __restrict mic, size_t count, float mic_gain, float master) {
        const __m256 g = _mm256_set1_ps(mic_gain), m = _mm256_set1_ps(master);
        const __m256 low = _mm256_set1_ps(-32768.0f), high = _mm256_set1_ps(32767.0f);
        size_t i = 0;
        for (; i + 16 <= count; i += 16) {
            const __m256 s0 = _mm256_cvtepi32_ps(widen<has_system>(system, i));
            const __m256 s1 = _mm256_cvtepi32_ps(widen<has_system>(system, i + 8));
            const __m256 m0 = _mm256_cvtepi32_ps(widen<has_mic>(mic, i));
            const __m256 m1 = _mm256_cvtepi32_ps(widen<has_mic>(mic, i + 8));
            store_packed(out + i,
                         _mm256_cvttps_epi32(mix_eight<has_system, has_mic>(s0, m0, g, m, low, high)),
                         _mm256_cvttps_epi32(mix_eight<has_system, has_mic>(s1, m1, g, m, low, high)));
        }
        _mm256_zeroupper();
        int16_tail<has_system, has_mic>(out, system, mic, i, count, mic_gain, master);
    }

    template <bool has_system, bool has_mic, bool halve>
    AVX2 static size_t mix_int16_lanes(int16_t* __restrict out, const int16_t* __restrict system,
                                       const int16_t* __restrict mic, size_t count) {
        const __m256i none = _mm256_setzero_si256();
        size_t i = 0;
        for (; i + 16 <= count; i += 16) {
            const __m256i s =
                has_system ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(system + i)) : none;
            const __m256i m = has_mic ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mic + i)) : none;
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), sum_in_lanes<halve>(s, m));
        }
        return i;
    }

    template <bool has_system, bool has_mic>
    AVX2 static void mix_int16_whole(int16_t* __restrict out, const int16_t* __restrict system,
                                     const int16_t* __restrict mic, size_t count, int32_t k, bool halve) {
        size_t i = 0;
        if (k <= 1)
            i = halve ? mix_int16_lanes<has_system, has_mic, true>(out, system, mic, count)
                      : mix_int16_lanes<has_system, has_mic, false>(out, system, mic, count);
        const __m128i k_shift = _mm_cvtsi32_si128(k - 1); // × k as a shift left by 0 or 1
        const __m128i h_shift = _mm_cvtsi32_si128(halve); // ÷ 2 as a shift right by 1, or none
        const __m256i round = halve ? _mm256_set1_epi32(-1) : _mm256_setzero_si256();
        for (; i + 16 <= count; i += 16) {
            __m256i lo = _mm256_add_epi32(widen<has_system>(system, i),
                                          _mm256_sll_epi32(widen<has_mic>(mic, i), k_shift));
            __m256i hi = _mm256_add_epi32(widen<has_system>(system, i + 8),
                                          _mm256_sll_epi32(widen<has_mic>(mic, i + 8), k_shift));
            lo = _mm256_add_epi32(lo, _mm256_and_si256(_mm256_srli_epi32(lo, 31), round));
            hi = _mm256_add_epi32(hi, _mm256_and_si256(_mm256_srli_epi32(hi, 31), round));
            store_packed(out + i, _mm256_sra_epi32(lo, h_shift), _mm256_sra_epi32(hi, h_shift));
        }
        _mm256_zeroupper();
        int16_whole_tail<has_system, has_mic>(out, system, mic, i, count, k, halve);
    }
};
#endif

// Calls run.operator()<has_system, has_mic>() for the inputs present.
template <class Run>
void with_inputs(const void* system, const void* mic, Run run) {
    if (system && mic)
        run.template operator()<true, true>();
    else if (system)
        run.template operator()<true, false>();
    else if (mic)
        run.template operator()<false, true>();
    else
        run.template operator()<false, false>();
}

// The microphone gain as 0, 1 or 2 and the master gain as 1 or 1/2 when they are exactly that.
bool whole_gains(float mic_gain, float master, int32_t& k, bool& halve) {
    if (mic_gain != 0.0f && mic_gain != 1.0f && mic_gain != 2.0f) return false;
    if (master != 1.0f && master != 0.5f) return false;
    k = static_cast<int32_t>(mic_gain);
    halve = master == 0.5f;
    return true;
}

template <class Set>
void mix_float_with(float* out, const float* system, const float* mic, size_t count, float mic_gain,
                    float master) {
    with_inputs(system, mic, [&]<bool has_system, bool has_mic>() {
        Set::template mix_float<has_system, has_mic>(out, system, mic, count, mic_gain, master);
    });
}

template <class Set>
void mix_int16_with(int16_t* out, const int16_t* system, const int16_t* mic, size_t count, float mic_gain,
                    float master) {
    int32_t k = 0;
    bool halve = false;
    if (!whole_gains(mic_gain, master, k, halve)) {
        with_inputs(system, mic, [&]<bool has_system, bool has_mic>() {
            Set::template mix_int16<has_system, has_mic>(out, system, mic, count, mic_gain, master);
        });
        return;
    }
    if (k == 0) mic = nullptr; // 0 × microphone adds nothing
    with_inputs(system, mic, [&]<bool has_system, bool has_mic>() {
        Set::template mix_int16_whole<has_system, has_mic>(out, system, mic, count, k, halve);
    });
}

} // namespace

const MixLoops sse2_mix_loops{"sse2", mix_float_with<Sse2>, mix_int16_with<Sse2>};
#if defined(VORLITH_MIX_AVX2)
const MixLoops avx2_mix_loops{"avx2", mix_float_with<Avx2>, mix_int16_with<Avx2>};
#else
const MixLoops avx2_mix_loops{"sse2", mix_float_with<Sse2>, mix_int16_with<Sse2>};
#endif

bool avx2_usable() {
#if defined(VORLITH_MIX_AVX2)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_AVX) || !(c & bit_OSXSAVE)) return false;
    // XCR0 bits 1 and 2: the system saves the XMM and the YMM registers.
    uint32_t xcr0 = 0, xcr0_high = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
    if ((xcr0 & 6) != 6) return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
#else
    return false;
#endif
}

const MixLoops& chosen_mix_loops() {
    static const MixLoops& chosen = avx2_usable() ? avx2_mix_loops : sse2_mix_loops;
    return chosen;
}
