// The filter's loops for x86 processors: SSE2, which every x86-64 one
// runs, and AVX2 with fused multiply-adds, compiled for those instructions
// alone and chosen at run time where the processor reports them.
#include "platform/linux/engine/resampler_kernels.h"

#if defined(ZARNDSND_X86_VECTORS)
#include "platform/linux/engine/x86_vectors.h"

namespace zarndsnd::engine::filter {

namespace {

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

Kernel VectorKernel(Vector vector, bool stereo) {
    if (vector == Vector::Avx2) return stereo ? WholeStepAvx2<true> : WholeStepAvx2<false>;
    return stereo ? SpreadSse2<true> : SpreadSse2<false>;
}

}  // namespace zarndsnd::engine::filter

#endif  // ZARNDSND_X86_VECTORS
