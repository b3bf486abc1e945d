// The way down's loops for x86 processors: AVX2 with fused multiply-adds,
// chosen at run time where the processor reports them, and SSE2, which
// every x86-64 one runs.
#include "platform/linux/engine/downsampler.h"
#include "platform/linux/engine/resampler_kernels.h"

#if defined(ZARNDSND_X86_VECTORS)
#include "platform/linux/engine/x86_vectors.h"

namespace zarndsnd::engine::filter {

namespace {

using down::DecimatePlain;
using down::kPairs;
static_assert(kPairs % 8 == 0);

// ---------------------------------------------------------------------------
// SSE2

// Four outputs at a time, each pair's two frames loaded as they stand.
void DecimateSse2(const float* even, const float* odd, float* out, std::uint32_t count) {
    const DecimatingTable& table = Decimating();
    std::uint32_t n = 0;
    for (; n + 4 <= count; n += 4) {
        const float* at_even = even + n + (kPairs - 1);
        const float* at_odd = odd + n + (kPairs - 1);
        __m128 sum_even = _mm_setzero_ps(), sum_odd = _mm_setzero_ps();
        for (int j = kPairs - 1; j >= 0; --j) {
            sum_even = _mm_add_ps(sum_even, _mm_mul_ps(_mm_set1_ps(table.even[j]),
                                                       _mm_add_ps(_mm_loadu_ps(at_even - j), _mm_loadu_ps(at_even + j))));
            sum_odd = _mm_add_ps(sum_odd, _mm_mul_ps(_mm_set1_ps(table.odd[j]),
                                                     _mm_add_ps(_mm_loadu_ps(at_odd - j), _mm_loadu_ps(at_odd + 1 + j))));
        }
        _mm_storeu_ps(out + n, _mm_add_ps(sum_even, sum_odd));
    }
    DecimatePlain(even + n, odd + n, out + n, count - n);
}

template <bool Stereo, down::Front F>
void ReadSse2(const float* source_left, const float* source_right, std::uint64_t position, std::uint64_t step,
              float* left, float* right, std::uint32_t frames) {
    constexpr int TapCount = down::kTapsOf<F>;
    const auto& front = down::FrontOf<F>(Decimating());
    for (std::uint32_t i = 0; i < frames; ++i, position += step) {
        const down::Taps taps = down::TapsAt(front, position);
        const __m128 between = _mm_set1_ps(taps.between);
        const float* x_left = down::WindowAt<TapCount>(source_left, position);
        const float* x_right = down::WindowAt<TapCount>(source_right, position);
        __m128 sum_left = _mm_setzero_ps(), sum_right = _mm_setzero_ps();
        for (int v = 0; v < TapCount / 4; ++v) {
            const __m128 tap =
                _mm_add_ps(_mm_load_ps(taps.value + 4 * v), _mm_mul_ps(between, _mm_load_ps(taps.delta + 4 * v)));
            sum_left = _mm_add_ps(sum_left, _mm_mul_ps(tap, _mm_loadu_ps(x_left + 4 * v)));
            if constexpr (Stereo) sum_right = _mm_add_ps(sum_right, _mm_mul_ps(tap, _mm_loadu_ps(x_right + 4 * v)));
        }
        left[i] = Sum(sum_left);
        if constexpr (Stereo) right[i] = Sum(sum_right);
    }
}

template <bool Stereo, down::Front F>
void DownSse2(const float* source_left, const float* source_right, std::uint64_t fraction, std::uint64_t step,
              float* left, float* right, std::uint32_t frames) {
    down::Downsample<Stereo>(ReadSse2<Stereo, F>, DecimateSse2, source_left, source_right, fraction, step,
                             left, right, frames);
}

// ---------------------------------------------------------------------------
// AVX2

// Eight outputs from `n` on.
ZARNDSND_AVX2 inline void Decimate8(const DecimatingTable& table, const float* even, const float* odd, float* out,
                                    std::uint32_t n) {
    const float* at_even = even + n + (kPairs - 1);
    const float* at_odd = odd + n + (kPairs - 1);
    __m256 sum_even = _mm256_setzero_ps(), sum_odd = _mm256_setzero_ps();
    for (int j = kPairs - 1; j >= 0; --j) {
        sum_even = _mm256_fmadd_ps(_mm256_broadcast_ss(table.even + j),
                                   _mm256_add_ps(_mm256_loadu_ps(at_even - j), _mm256_loadu_ps(at_even + j)), sum_even);
        sum_odd = _mm256_fmadd_ps(_mm256_broadcast_ss(table.odd + j),
                                  _mm256_add_ps(_mm256_loadu_ps(at_odd - j), _mm256_loadu_ps(at_odd + 1 + j)), sum_odd);
    }
    _mm256_storeu_ps(out + n, _mm256_add_ps(sum_even, sum_odd));
}

// One class of pairs (j = c, c + 8, c + 16, ...) of thirty-two outputs, in
// four vectors r = 0 to 3: pair j of vector r sums the frames at
// `at + 8r - j` and `at + After + 8r + j`. The earlier frames' vectors of
// one j are, but for one, those of the j before it, shifted by one vector,
// so they stay in registers (as the doubling of the way up keeps its); the
// sixteen registers do not hold the later ones' too beside eight sums, so
// those are loaded as they are added.
template <int After>
ZARNDSND_AVX2 inline void PairClass(const float* pairs, const float* at, int c, __m256* sum) {
    __m256 before0 = _mm256_loadu_ps(at - c), before1 = _mm256_loadu_ps(at + 8 - c),
           before2 = _mm256_loadu_ps(at + 16 - c), before3 = _mm256_loadu_ps(at + 24 - c);
    for (int j = c;;) {
        const __m256 weight = _mm256_broadcast_ss(pairs + j);
        const float* after = at + After + j;
        sum[0] = _mm256_fmadd_ps(weight, _mm256_add_ps(before0, _mm256_loadu_ps(after)), sum[0]);
        sum[1] = _mm256_fmadd_ps(weight, _mm256_add_ps(before1, _mm256_loadu_ps(after + 8)), sum[1]);
        sum[2] = _mm256_fmadd_ps(weight, _mm256_add_ps(before2, _mm256_loadu_ps(after + 16)), sum[2]);
        sum[3] = _mm256_fmadd_ps(weight, _mm256_add_ps(before3, _mm256_loadu_ps(after + 24)), sum[3]);
        j += 8;
        if (j >= static_cast<int>(kPairs)) break;
        before3 = before2, before2 = before1, before1 = before0, before0 = _mm256_loadu_ps(at - j);
    }
}

// Thirty-two outputs from `n` on. The even and the odd halves add into
// sums of their own: eight chains of multiply-adds, enough that none
// waits on the one before it.
ZARNDSND_AVX2 inline void Decimate32(const DecimatingTable& table, const float* even, const float* odd, float* out,
                                     std::uint32_t n) {
    __m256 sum_even[4], sum_odd[4];
    for (int r = 0; r < 4; ++r) sum_even[r] = sum_odd[r] = _mm256_setzero_ps();
    const float* at_even = even + n + (kPairs - 1);
    const float* at_odd = odd + n + (kPairs - 1);
    for (int c = 7; c >= 0; --c) {
        PairClass<0>(table.even, at_even, c, sum_even);
        PairClass<1>(table.odd, at_odd, c, sum_odd);
    }
    for (int r = 0; r < 4; ++r) _mm256_storeu_ps(out + n + 8 * r, _mm256_add_ps(sum_even[r], sum_odd[r]));
}

// Thirty-two at a time, and the last thirty-two ending at the last
// output, which may go over outputs already done (with the same values)
// rather than leave a tail to a slower loop; a count below that eight at a
// time.
ZARNDSND_AVX2 void DecimateAvx2(const float* even, const float* odd, float* out, std::uint32_t count) {
    const DecimatingTable& table = Decimating();
    if (count < 8) return DecimatePlain(even, odd, out, count);
    std::uint32_t n = 0;
    if (count < 32) {
        for (; n + 8 <= count; n += 8) Decimate8(table, even, odd, out, n);
        if (n < count) Decimate8(table, even, odd, out, count - 8);
        return;
    }
    for (; n + 32 <= count; n += 32) Decimate32(table, even, odd, out, n);
    if (n < count) Decimate32(table, even, odd, out, count - 32);
}

// A position's sum, as a vector whose lanes add up to it.
template <int TapCount>
ZARNDSND_AVX2 inline __m256 Dot(const down::Taps& taps, __m256 between, const float* x_left, const float* x_right,
                                __m256* right) {
    __m256 sum_left = _mm256_setzero_ps(), sum_right = _mm256_setzero_ps();
    for (int v = 0; v < TapCount / 8; ++v) {
        const __m256 tap = _mm256_fmadd_ps(between, _mm256_load_ps(taps.delta + 8 * v), _mm256_load_ps(taps.value + 8 * v));
        sum_left = _mm256_fmadd_ps(tap, _mm256_loadu_ps(x_left + 8 * v), sum_left);
        if (right != nullptr) sum_right = _mm256_fmadd_ps(tap, _mm256_loadu_ps(x_right + 8 * v), sum_right);
    }
    if (right != nullptr) *right = sum_right;
    return sum_left;
}

// Four positions at a time, their sums finished together.
template <bool Stereo, down::Front F>
ZARNDSND_AVX2 void ReadAvx2(const float* source_left, const float* source_right, std::uint64_t position,
                            std::uint64_t step, float* left, float* right, std::uint32_t frames) {
    constexpr int TapCount = down::kTapsOf<F>;
    const auto& front = down::FrontOf<F>(Decimating());
    std::uint32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        __m256 sum_left[4], sum_right[4];
        for (int q = 0; q < 4; ++q, position += step) {
            const down::Taps taps = down::TapsAt(front, position);
            sum_left[q] = Dot<TapCount>(taps, _mm256_set1_ps(taps.between),
                                        down::WindowAt<TapCount>(source_left, position),
                                        down::WindowAt<TapCount>(source_right, position),
                                        Stereo ? &sum_right[q] : nullptr);
        }
        _mm_storeu_ps(left + i, Sum4(sum_left[0], sum_left[1], sum_left[2], sum_left[3]));
        if constexpr (Stereo) _mm_storeu_ps(right + i, Sum4(sum_right[0], sum_right[1], sum_right[2], sum_right[3]));
    }
    for (; i < frames; ++i, position += step) {
        const down::Taps taps = down::TapsAt(front, position);
        __m256 sum_right;
        left[i] = Sum(Dot<TapCount>(taps, _mm256_set1_ps(taps.between), down::WindowAt<TapCount>(source_left, position),
                                    down::WindowAt<TapCount>(source_right, position), Stereo ? &sum_right : nullptr));
        if constexpr (Stereo) right[i] = Sum(sum_right);
    }
}

template <bool Stereo, down::Front F>
ZARNDSND_AVX2 void DownAvx2(const float* source_left, const float* source_right, std::uint64_t fraction,
                            std::uint64_t step, float* left, float* right, std::uint32_t frames) {
    down::Downsample<Stereo>(ReadAvx2<Stereo, F>, DecimateAvx2, source_left, source_right, fraction, step,
                             left, right, frames);
}

template <down::Front F>
Kernel Choose(Vector vector, bool stereo) {
    if (vector == Vector::Avx2) return stereo ? DownAvx2<true, F> : DownAvx2<false, F>;
    return stereo ? DownSse2<true, F> : DownSse2<false, F>;
}

}  // namespace

Kernel VectorDownKernel(Vector vector, bool stereo, std::uint64_t step) {
    return down::WithFront(down::FrontFor(step), [&](auto f) { return Choose<f.value>(vector, stereo); });
}

}  // namespace zarndsnd::engine::filter

#endif  // ZARNDSND_X86_VECTORS
