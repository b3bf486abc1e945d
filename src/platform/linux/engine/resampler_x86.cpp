// The filter's loops for x86 processors: SSE2, which every x86-64 one
// runs, and AVX2 with fused multiply-adds, compiled for those instructions
// alone and chosen at run time where the processor reports them.
#include "platform/linux/engine/resampler_kernels.h"

#if defined(ZARNDSND_X86_VECTORS)
#include <immintrin.h>

namespace zarndsnd::engine::filter {

namespace {

inline __m128 Lerp(__m128 value, __m128 next, __m128 between) {
    return _mm_add_ps(value, _mm_mul_ps(between, _mm_sub_ps(next, value)));
}

inline float Sum(__m128 v) {
    const __m128 high = _mm_movehl_ps(v, v);
    const __m128 pairs = _mm_add_ps(v, high);
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

template <bool Stereo>
void UnitSse2(const float* source_left, const float* source_right, std::uint64_t position, std::uint64_t step,
              float* left, float* right, std::uint32_t frames) {
    const SincTable& table = Sinc();
    for (std::uint32_t i = 0; i < frames; ++i, position += step) {
        const auto [phase, x_left, x_right] = WindowAt(table, source_left, source_right, position);
        const __m128 between = _mm_set1_ps(phase.between);
        // Two sums per channel, so that the adds do not wait on each other.
        __m128 left_a = _mm_setzero_ps(), left_b = _mm_setzero_ps();
        __m128 right_a = _mm_setzero_ps(), right_b = _mm_setzero_ps();
        for (std::uint32_t j = 0; j < kTaps; j += 8) {
            const __m128 tap_a = Lerp(_mm_load_ps(phase.value + j), _mm_load_ps(phase.next + j), between);
            const __m128 tap_b = Lerp(_mm_load_ps(phase.value + j + 4), _mm_load_ps(phase.next + j + 4), between);
            left_a = _mm_add_ps(left_a, _mm_mul_ps(tap_a, _mm_loadu_ps(x_left + j)));
            left_b = _mm_add_ps(left_b, _mm_mul_ps(tap_b, _mm_loadu_ps(x_left + j + 4)));
            if constexpr (Stereo) {
                right_a = _mm_add_ps(right_a, _mm_mul_ps(tap_a, _mm_loadu_ps(x_right + j)));
                right_b = _mm_add_ps(right_b, _mm_mul_ps(tap_b, _mm_loadu_ps(x_right + j + 4)));
            }
        }
        left[i] = Sum(_mm_add_ps(left_a, left_b));
        if constexpr (Stereo) right[i] = Sum(_mm_add_ps(right_a, right_b));
    }
}

template <bool Stereo>
void SpreadSse2(const float* source_left, const float* source_right, std::uint64_t position, std::uint64_t step,
                float* left, float* right, std::uint32_t frames) {
    const SincTable& table = Sinc();
    const Scale scale = ScaleAt(step);
    const std::int64_t inverse = InverseStep(step);
    static_assert(kSpreadBlock == 16);
    for (std::uint32_t done = 0; done < frames; done += kSpreadBlock) {
        const SpreadBlock block = BlockAt(scale, position, step, done, frames);
        __m128 sum_left[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        __m128 sum_right[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        std::int64_t distance = block.distance;
        for (std::uint64_t a = block.first; a < block.end; ++a, distance += inverse) {
            const Spread spread = SpreadAt(table, distance);
            const __m128 between = _mm_set1_ps(spread.between);
            const __m128 x_left = _mm_set1_ps(source_left[a]);
            const __m128 x_right = _mm_set1_ps(source_right[a]);
            for (int v = 0; v < 4; ++v) {
                const __m128 tap =
                    Lerp(_mm_loadu_ps(spread.value + 4 * v), _mm_loadu_ps(spread.next + 4 * v), between);
                sum_left[v] = _mm_add_ps(sum_left[v], _mm_mul_ps(tap, x_left));
                if constexpr (Stereo) sum_right[v] = _mm_add_ps(sum_right[v], _mm_mul_ps(tap, x_right));
            }
        }
        alignas(16) float out_left[kSpreadBlock], out_right[kSpreadBlock];
        const __m128 factor = _mm_set1_ps(scale.factor);
        for (int v = 0; v < 4; ++v) {
            _mm_store_ps(out_left + 4 * v, _mm_mul_ps(sum_left[v], factor));
            _mm_store_ps(out_right + 4 * v, _mm_mul_ps(sum_right[v], factor));
        }
        for (std::uint32_t i = 0; i < block.count; ++i) {
            left[done + i] = out_left[i];
            if constexpr (Stereo) right[done + i] = out_right[i];
        }
    }
}

// AVX2 with FMA, compiled for those instructions here only and run only
// where the processor reports them.
#define ZARNDSND_AVX2 __attribute__((target("avx2,fma")))

ZARNDSND_AVX2 inline __m256 Lerp(__m256 value, __m256 next, __m256 between) {
    return _mm256_fmadd_ps(between, _mm256_sub_ps(next, value), value);
}

ZARNDSND_AVX2 inline float Sum(__m256 v) {
    const __m128 halves = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 high = _mm_movehl_ps(halves, halves);
    const __m128 pairs = _mm_add_ps(halves, high);
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

// The sums of four outputs' vectors, as one vector of four.
ZARNDSND_AVX2 inline __m128 Sum4(__m256 a, __m256 b, __m256 c, __m256 d) {
    const __m256 pairs = _mm256_hadd_ps(_mm256_hadd_ps(a, b), _mm256_hadd_ps(c, d));
    return _mm_add_ps(_mm256_castps256_ps128(pairs), _mm256_extractf128_ps(pairs, 1));
}

// Lanes below n of eight, for the loads of a window's last vector.
constexpr std::int32_t kLanesBelow[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};

template <bool Stereo>
ZARNDSND_AVX2 void UnitAvx2(const float* source_left, const float* source_right, std::uint64_t position,
                            std::uint64_t step, float* left, float* right, std::uint32_t frames) {
    const SincTable& table = Sinc();
    static_assert(kTaps % 8 == 0);
    static_assert(SincTable::kPad >= 8);
    std::uint32_t i = 0;
    // Four outputs at a time, which at a step of at most one lie within
    // four source frames: they read one window of source vectors, one
    // more than a single output's, each output's taps shifted by its own
    // frame's distance from the first (into the rows' zero pads). The
    // source is loaded once for all four instead of once for each, which
    // leaves the multiply-adds (three a tap in stereo) as the bound.
    for (; i + 4 <= frames; i += 4) {
        const float* value[4];
        const float* next[4];
        __m256 between[4], sum_left[4], sum_right[4];
        const std::uint64_t first = position >> 32;
        std::uint32_t spread = 0;
        for (int q = 0; q < 4; ++q) {
            const std::uint64_t at = position + q * step;
            const auto shift = static_cast<std::uint32_t>((at >> 32) - first);
            const Phase phase = PhaseAt(table, static_cast<std::uint32_t>(at));
            value[q] = phase.value - shift;
            next[q] = phase.next - shift;
            between[q] = _mm256_set1_ps(phase.between);
            sum_left[q] = _mm256_setzero_ps();
            sum_right[q] = _mm256_setzero_ps();
            spread = shift;
        }
        const float* x_left = source_left + first;
        const float* x_right = source_right + first;
        auto add = [&](std::uint32_t j, __m256 in_left, __m256 in_right) ZARNDSND_AVX2 {
            for (int q = 0; q < 4; ++q) {
                const __m256 tap = Lerp(_mm256_loadu_ps(value[q] + j), _mm256_loadu_ps(next[q] + j), between[q]);
                sum_left[q] = _mm256_fmadd_ps(tap, in_left, sum_left[q]);
                if constexpr (Stereo) sum_right[q] = _mm256_fmadd_ps(tap, in_right, sum_right[q]);
            }
        };
        for (std::uint32_t j = 0; j < kTaps; j += 8)
            add(j, _mm256_loadu_ps(x_left + j), Stereo ? _mm256_loadu_ps(x_right + j) : _mm256_setzero_ps());
        // The last vector: only the frames up to the last output's window
        // end are read (the caller's span ends there); the taps of the
        // lanes past them are all zero.
        const __m256i lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLanesBelow + 8 - spread));
        add(kTaps, _mm256_maskload_ps(x_left + kTaps, lanes),
            Stereo ? _mm256_maskload_ps(x_right + kTaps, lanes) : _mm256_setzero_ps());
        _mm_storeu_ps(left + i, Sum4(sum_left[0], sum_left[1], sum_left[2], sum_left[3]));
        if constexpr (Stereo) _mm_storeu_ps(right + i, Sum4(sum_right[0], sum_right[1], sum_right[2], sum_right[3]));
        position += 4 * step;
    }
    for (; i < frames; ++i, position += step) {
        const auto [phase, x_left, x_right] = WindowAt(table, source_left, source_right, position);
        const __m256 between = _mm256_set1_ps(phase.between);
        __m256 sum_left = _mm256_setzero_ps();
        __m256 sum_right = _mm256_setzero_ps();
        for (std::uint32_t j = 0; j < kTaps; j += 8) {
            const __m256 tap = Lerp(_mm256_load_ps(phase.value + j), _mm256_load_ps(phase.next + j), between);
            sum_left = _mm256_fmadd_ps(tap, _mm256_loadu_ps(x_left + j), sum_left);
            if constexpr (Stereo) sum_right = _mm256_fmadd_ps(tap, _mm256_loadu_ps(x_right + j), sum_right);
        }
        left[i] = Sum(sum_left);
        if constexpr (Stereo) right[i] = Sum(sum_right);
    }
}

// Source frame `a`'s share of a block's 16 outputs, added to the sums.
template <bool Stereo>
ZARNDSND_AVX2 inline void SpreadAdd(const SincTable& table, const float* source_left, const float* source_right,
                                    std::uint64_t a, std::int64_t distance, __m256* sum_left, __m256* sum_right) {
    const Spread spread = SpreadAt(table, distance);
    const __m256 between = _mm256_set1_ps(spread.between);
    const __m256 x_left = _mm256_broadcast_ss(source_left + a);
    const __m256 tap_low = Lerp(_mm256_loadu_ps(spread.value), _mm256_loadu_ps(spread.next), between);
    const __m256 tap_high = Lerp(_mm256_loadu_ps(spread.value + 8), _mm256_loadu_ps(spread.next + 8), between);
    sum_left[0] = _mm256_fmadd_ps(tap_low, x_left, sum_left[0]);
    sum_left[1] = _mm256_fmadd_ps(tap_high, x_left, sum_left[1]);
    if constexpr (Stereo) {
        const __m256 x_right = _mm256_broadcast_ss(source_right + a);
        sum_right[0] = _mm256_fmadd_ps(tap_low, x_right, sum_right[0]);
        sum_right[1] = _mm256_fmadd_ps(tap_high, x_right, sum_right[1]);
    }
}

template <bool Stereo>
ZARNDSND_AVX2 void SpreadAvx2(const float* source_left, const float* source_right, std::uint64_t position,
                              std::uint64_t step, float* left, float* right, std::uint32_t frames) {
    const SincTable& table = Sinc();
    const Scale scale = ScaleAt(step);
    const std::int64_t inverse = InverseStep(step);
    for (std::uint32_t done = 0; done < frames; done += kSpreadBlock) {
        const SpreadBlock block = BlockAt(scale, position, step, done, frames);
        // Two sets of sums, for even and odd source frames, so that the
        // multiply-adds do not wait on each other.
        __m256 left_a[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
        __m256 left_b[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
        __m256 right_a[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
        __m256 right_b[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
        std::int64_t distance = block.distance;
        std::uint64_t a = block.first;
        for (; a + 2 <= block.end; a += 2, distance += 2 * inverse) {
            SpreadAdd<Stereo>(table, source_left, source_right, a, distance, left_a, right_a);
            SpreadAdd<Stereo>(table, source_left, source_right, a + 1, distance + inverse, left_b, right_b);
        }
        if (a < block.end) SpreadAdd<Stereo>(table, source_left, source_right, a, distance, left_a, right_a);
        alignas(32) float out_left[kSpreadBlock], out_right[kSpreadBlock];
        const __m256 factor = _mm256_set1_ps(scale.factor);
        for (int v = 0; v < 2; ++v) {
            _mm256_store_ps(out_left + 8 * v, _mm256_mul_ps(_mm256_add_ps(left_a[v], left_b[v]), factor));
            _mm256_store_ps(out_right + 8 * v, _mm256_mul_ps(_mm256_add_ps(right_a[v], right_b[v]), factor));
        }
        for (std::uint32_t i = 0; i < block.count; ++i) {
            left[done + i] = out_left[i];
            if constexpr (Stereo) right[done + i] = out_right[i];
        }
    }
}

// A whole number of source frames per output frame (96000 or 192000 Hz to
// 48000): every output lies at the same fraction of its frame, so one set
// of taps, worked out once a call, serves them all, and the loop is the
// multiply-adds alone. Four outputs share each load of the taps.
template <bool Stereo>
ZARNDSND_AVX2 void WholeStepAvx2(const float* source_left, const float* source_right, std::uint64_t position,
                                 std::uint64_t step, float* left, float* right, std::uint32_t frames) {
    const Scale scale = ScaleAt(step);
    alignas(32) float taps[kMaxScaledTaps];
    FillStretched(Sinc(), scale, StretchedAt(step), static_cast<std::uint32_t>(position), taps);
    const __m256 factor = _mm256_set1_ps(scale.factor);
    const std::uint64_t whole = step >> 32;
    const float* x_left = source_left + (position >> 32);
    const float* x_right = source_right + (position >> 32);
    std::uint32_t i = 0;
    for (; i + 4 <= frames; i += 4, x_left += 4 * whole, x_right += 4 * whole) {
        __m256 sum_left[4], sum_right[4];
        for (int q = 0; q < 4; ++q) sum_left[q] = sum_right[q] = _mm256_setzero_ps();
        for (std::uint32_t k = 0; k < scale.taps; k += 8) {
            const __m256 tap = _mm256_load_ps(taps + k);
            for (int q = 0; q < 4; ++q) {
                sum_left[q] = _mm256_fmadd_ps(tap, _mm256_loadu_ps(x_left + q * whole + k), sum_left[q]);
                if constexpr (Stereo)
                    sum_right[q] = _mm256_fmadd_ps(tap, _mm256_loadu_ps(x_right + q * whole + k), sum_right[q]);
            }
        }
        _mm_storeu_ps(left + i, _mm_mul_ps(Sum4(sum_left[0], sum_left[1], sum_left[2], sum_left[3]),
                                           _mm256_castps256_ps128(factor)));
        if constexpr (Stereo)
            _mm_storeu_ps(right + i, _mm_mul_ps(Sum4(sum_right[0], sum_right[1], sum_right[2], sum_right[3]),
                                                _mm256_castps256_ps128(factor)));
    }
    for (; i < frames; ++i, x_left += whole, x_right += whole) {
        __m256 sum_left = _mm256_setzero_ps();
        __m256 sum_right = _mm256_setzero_ps();
        for (std::uint32_t k = 0; k < scale.taps; k += 8) {
            const __m256 tap = _mm256_load_ps(taps + k);
            sum_left = _mm256_fmadd_ps(tap, _mm256_loadu_ps(x_left + k), sum_left);
            if constexpr (Stereo) sum_right = _mm256_fmadd_ps(tap, _mm256_loadu_ps(x_right + k), sum_right);
        }
        left[i] = Sum(sum_left) * scale.factor;
        if constexpr (Stereo) right[i] = Sum(sum_right) * scale.factor;
    }
}

}  // namespace

Kernel VectorKernel(Vector vector, bool stereo, std::uint64_t step) {
    const bool scaled = step > kPositionOne;
    if (vector == Vector::Avx2) {
        if (scaled && (step & (kPositionOne - 1)) == 0) return stereo ? WholeStepAvx2<true> : WholeStepAvx2<false>;
        if (scaled) return stereo ? SpreadAvx2<true> : SpreadAvx2<false>;
        return stereo ? UnitAvx2<true> : UnitAvx2<false>;
    }
    if (scaled) return stereo ? SpreadSse2<true> : SpreadSse2<false>;
    return stereo ? UnitSse2<true> : UnitSse2<false>;
}

}  // namespace zarndsnd::engine::filter

#endif  // ZARNDSND_X86_VECTORS
