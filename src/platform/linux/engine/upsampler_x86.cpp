// The way up's loops for x86 processors: SSE2, which every x86-64 one runs,
// and AVX2 with fused multiply-adds, chosen at run time where the processor
// reports them.
#include "platform/linux/engine/resampler_kernels.h"
#include "platform/linux/engine/upsampler.h"

#if defined(ZARNDSND_X86_VECTORS)
#include "platform/linux/engine/x86_vectors.h"

namespace zarndsnd::engine::filter {

namespace {

using up::DoublePlain;
using up::TapsAt;
using up::WindowAt;

constexpr int kPairs = UpsamplingTable::kPairs;
static_assert(kPairs % 2 == 0);
static_assert(UpsamplingTable::kTaps == 16);

// ---------------------------------------------------------------------------
// SSE2

// Sixteen frames halfway between source frames at a time, each a sum over
// the pairs, the outermost (smallest) first, as the plain loop sums them.
void DoubleSse2(const float* source, float* doubled, std::uint32_t count) {
    const float* pairs = Upsampling().pairs;
    std::uint32_t k = 0;
    for (; k + 16 <= count; k += 16) {
        __m128 sum[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        for (int j = kPairs - 1; j >= 0; --j) {
            const __m128 weight = _mm_set1_ps(pairs[j]);
            const float* before = source + k - j;
            const float* after = source + k + 1 + j;
            for (int v = 0; v < 4; ++v)
                sum[v] = _mm_add_ps(
                    sum[v], _mm_mul_ps(weight, _mm_add_ps(_mm_loadu_ps(before + 4 * v), _mm_loadu_ps(after + 4 * v))));
        }
        for (int v = 0; v < 4; ++v) {
            const __m128 frames = _mm_loadu_ps(source + k + 4 * v);
            _mm_storeu_ps(doubled + 2 * k + 8 * v, _mm_unpacklo_ps(frames, sum[v]));
            _mm_storeu_ps(doubled + 2 * k + 8 * v + 4, _mm_unpackhi_ps(frames, sum[v]));
        }
    }
    DoublePlain(source + k, doubled + 2 * k, count - k);
}

// An output's sums, as vectors whose lanes add up to them.
template <bool Stereo>
inline __m128 DotSse2(const up::Taps& taps, const float* x_left, const float* x_right, __m128* right) {
    const __m128 between = _mm_set1_ps(taps.between);
    __m128 sum_left = _mm_setzero_ps(), sum_right = _mm_setzero_ps();
    for (int v = 0; v < 4; ++v) {
        const __m128 tap = Lerp(_mm_load_ps(taps.value + 4 * v), _mm_load_ps(taps.next + 4 * v), between);
        sum_left = _mm_add_ps(sum_left, _mm_mul_ps(tap, _mm_loadu_ps(x_left + 4 * v)));
        if constexpr (Stereo) sum_right = _mm_add_ps(sum_right, _mm_mul_ps(tap, _mm_loadu_ps(x_right + 4 * v)));
    }
    if constexpr (Stereo) *right = sum_right;
    return sum_left;
}

// Four outputs at a time, their sums finished together.
template <bool Stereo>
void InterpolateSse2(const float* doubled_left, const float* doubled_right, std::uint64_t position,
                     std::uint64_t step, float* left, float* right, std::uint32_t frames) {
    const UpsamplingTable& table = Upsampling();
    std::uint32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        __m128 sum_left[4], sum_right[4];
        for (int q = 0; q < 4; ++q, position += step)
            sum_left[q] = DotSse2<Stereo>(TapsAt(table, position), WindowAt(doubled_left, position),
                                          WindowAt(doubled_right, position), &sum_right[q]);
        _mm_storeu_ps(left + i, Sum4(sum_left[0], sum_left[1], sum_left[2], sum_left[3]));
        if constexpr (Stereo) _mm_storeu_ps(right + i, Sum4(sum_right[0], sum_right[1], sum_right[2], sum_right[3]));
    }
    for (; i < frames; ++i, position += step) {
        __m128 sum_right;
        left[i] = Sum(DotSse2<Stereo>(TapsAt(table, position), WindowAt(doubled_left, position),
                                      WindowAt(doubled_right, position), &sum_right));
        if constexpr (Stereo) right[i] = Sum(sum_right);
    }
}

template <bool Stereo>
void UpSse2(const float* source_left, const float* source_right, std::uint64_t fraction, std::uint64_t step,
            float* left, float* right, std::uint32_t frames) {
    up::Upsample<Stereo>(DoubleSse2, InterpolateSse2<Stereo>, source_left, source_right, fraction, step, left, right,
                         frames);
}

// ---------------------------------------------------------------------------
// AVX2

// Eight halfway frames from `k` on, of `source`, interleaved with the
// source frames into `doubled`. `sum` and `other` each hold half the pairs'
// products (even and odd j), so that the multiply-adds do not wait on each
// other.
ZARNDSND_AVX2 inline void StoreDoubled(const float* source, float* doubled, std::uint32_t k, __m256 halfway) {
    const __m256 frames = _mm256_loadu_ps(source + k);
    const __m256 low = _mm256_unpacklo_ps(frames, halfway);   // frames 0, 1 and 4, 5 of the eight
    const __m256 high = _mm256_unpackhi_ps(frames, halfway);  // 2, 3 and 6, 7
    _mm256_storeu_ps(doubled + 2 * k, _mm256_permute2f128_ps(low, high, 0x20));
    _mm256_storeu_ps(doubled + 2 * k + 8, _mm256_permute2f128_ps(low, high, 0x31));
}

ZARNDSND_AVX2 inline __m256 PairSum(const float* source, std::uint32_t k, int j) {
    return _mm256_add_ps(_mm256_loadu_ps(source + k - j), _mm256_loadu_ps(source + k + 1 + j));
}

// Eight halfway frames from `k` on.
ZARNDSND_AVX2 inline void Double8(const float* pairs, const float* source, float* doubled, std::uint32_t k) {
    __m256 even = _mm256_setzero_ps(), odd = _mm256_setzero_ps();
    for (int j = kPairs - 1; j > 0; j -= 2) {
        odd = _mm256_fmadd_ps(_mm256_broadcast_ss(pairs + j), PairSum(source, k, j), odd);
        even = _mm256_fmadd_ps(_mm256_broadcast_ss(pairs + j - 1), PairSum(source, k, j - 1), even);
    }
    StoreDoubled(source, doubled, k, _mm256_add_ps(odd, even));
}

// Twenty-four halfway frames from `k` on, in three vectors, r = 0 to 2.
// Pair j of vector r sums the source vectors at k + 8r - j and
// k + 1 + 8r + j; taking j a class at a time (j, j + 8, j + 16, ...), the
// vectors one j needs are, but for one of each side, those the j before it
// needed, shifted by one vector. So each pair loads two vectors, not six,
// and half of all unaligned loads split a cache line. The classes add into
// two sets of sums, even and odd, so that one class's multiply-adds need
// not wait on the last one's.
ZARNDSND_AVX2 inline void PairClass(const float* pairs, const float* at, int c, __m256& sum0, __m256& sum1,
                                    __m256& sum2) {
    __m256 before0 = _mm256_loadu_ps(at - c), before1 = _mm256_loadu_ps(at + 8 - c),
           before2 = _mm256_loadu_ps(at + 16 - c);
    __m256 after0 = _mm256_loadu_ps(at + 1 + c), after1 = _mm256_loadu_ps(at + 9 + c),
           after2 = _mm256_loadu_ps(at + 17 + c);
    for (int j = c;;) {
        const __m256 weight = _mm256_broadcast_ss(pairs + j);
        sum0 = _mm256_fmadd_ps(weight, _mm256_add_ps(before0, after0), sum0);
        sum1 = _mm256_fmadd_ps(weight, _mm256_add_ps(before1, after1), sum1);
        sum2 = _mm256_fmadd_ps(weight, _mm256_add_ps(before2, after2), sum2);
        j += 8;
        if (j >= kPairs) break;
        before2 = before1, before1 = before0, before0 = _mm256_loadu_ps(at - j);
        after0 = after1, after1 = after2, after2 = _mm256_loadu_ps(at + 17 + j);
    }
}

ZARNDSND_AVX2 inline void Double24(const float* pairs, const float* source, float* doubled, std::uint32_t k) {
    __m256 even0 = _mm256_setzero_ps(), even1 = _mm256_setzero_ps(), even2 = _mm256_setzero_ps();
    __m256 odd0 = _mm256_setzero_ps(), odd1 = _mm256_setzero_ps(), odd2 = _mm256_setzero_ps();
    const float* at = source + k;
    for (int c = 0; c < 8; c += 2) {
        PairClass(pairs, at, c, even0, even1, even2);
        PairClass(pairs, at, c + 1, odd0, odd1, odd2);
    }
    StoreDoubled(source, doubled, k, _mm256_add_ps(even0, odd0));
    StoreDoubled(source, doubled, k + 8, _mm256_add_ps(even1, odd1));
    StoreDoubled(source, doubled, k + 16, _mm256_add_ps(even2, odd2));
}

// Twenty-four at a time, and the last twenty-four ending at the last frame,
// which may go over frames already done (with the same values) rather than
// leave a tail to a slower loop; a count below that eight at a time.
ZARNDSND_AVX2 void DoubleAvx2(const float* source, float* doubled, std::uint32_t count) {
    const float* pairs = Upsampling().pairs;
    if (count < 8) return DoublePlain(source, doubled, count);
    if (count < 24) {
        std::uint32_t k = 0;
        for (; k + 8 <= count; k += 8) Double8(pairs, source, doubled, k);
        if (k < count) Double8(pairs, source, doubled, count - 8);
        return;
    }
    std::uint32_t k = 0;
    for (; k + 24 <= count; k += 24) Double24(pairs, source, doubled, k);
    if (k < count) Double24(pairs, source, doubled, count - 24);
}

// An output's sum, as a vector whose lanes add up to it.
ZARNDSND_AVX2 inline __m256 Dot(const up::Taps& taps, __m256 between, const float* x_left, const float* x_right,
                                __m256* right) {
    const __m256 low = Lerp(_mm256_load_ps(taps.value), _mm256_load_ps(taps.next), between);
    const __m256 high = Lerp(_mm256_load_ps(taps.value + 8), _mm256_load_ps(taps.next + 8), between);
    if (right != nullptr)
        *right = _mm256_fmadd_ps(high, _mm256_loadu_ps(x_right + 8), _mm256_mul_ps(low, _mm256_loadu_ps(x_right)));
    return _mm256_fmadd_ps(high, _mm256_loadu_ps(x_left + 8), _mm256_mul_ps(low, _mm256_loadu_ps(x_left)));
}

// Four outputs at a time, their sums finished together.
template <bool Stereo>
ZARNDSND_AVX2 void InterpolateAvx2(const float* doubled_left, const float* doubled_right, std::uint64_t position,
                                   std::uint64_t step, float* left, float* right, std::uint32_t frames) {
    const UpsamplingTable& table = Upsampling();
    std::uint32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        __m256 sum_left[4], sum_right[4];
        for (int q = 0; q < 4; ++q, position += step) {
            const up::Taps taps = TapsAt(table, position);
            sum_left[q] = Dot(taps, _mm256_set1_ps(taps.between), WindowAt(doubled_left, position),
                              WindowAt(doubled_right, position), Stereo ? &sum_right[q] : nullptr);
        }
        _mm_storeu_ps(left + i, Sum4(sum_left[0], sum_left[1], sum_left[2], sum_left[3]));
        if constexpr (Stereo) _mm_storeu_ps(right + i, Sum4(sum_right[0], sum_right[1], sum_right[2], sum_right[3]));
    }
    for (; i < frames; ++i, position += step) {
        const up::Taps taps = TapsAt(table, position);
        __m256 sum_right;
        left[i] = Sum(Dot(taps, _mm256_set1_ps(taps.between), WindowAt(doubled_left, position),
                          WindowAt(doubled_right, position), Stereo ? &sum_right : nullptr));
        if constexpr (Stereo) right[i] = Sum(sum_right);
    }
}

template <bool Stereo>
ZARNDSND_AVX2 void UpAvx2(const float* source_left, const float* source_right, std::uint64_t fraction,
                          std::uint64_t step, float* left, float* right, std::uint32_t frames) {
    up::Upsample<Stereo>(DoubleAvx2, InterpolateAvx2<Stereo>, source_left, source_right, fraction, step, left, right,
                         frames);
}

}  // namespace

Kernel VectorUpKernel(Vector vector, bool stereo) {
    if (vector == Vector::Avx2) return stereo ? UpAvx2<true> : UpAvx2<false>;
    return stereo ? UpSse2<true> : UpSse2<false>;
}

}  // namespace zarndsnd::engine::filter

#endif  // ZARNDSND_X86_VECTORS
