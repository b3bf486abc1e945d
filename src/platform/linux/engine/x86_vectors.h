// Small vector pieces the resampler's x86 loops share (upsampler_x86.cpp,
// downsampler_x86.cpp): SSE2, and AVX2 with fused multiply-adds for the
// functions marked ZARNDSND_AVX2, which only run where the processor
// reports those instructions.
#pragma once

#include <immintrin.h>

namespace zarndsnd::engine::filter {

inline __m128 Lerp(__m128 value, __m128 next, __m128 between) {
    return _mm_add_ps(value, _mm_mul_ps(between, _mm_sub_ps(next, value)));
}

inline float Sum(__m128 v) {
    const __m128 high = _mm_movehl_ps(v, v);
    const __m128 pairs = _mm_add_ps(v, high);
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

// The sums of four outputs' vectors, as one vector of four.
inline __m128 Sum4(__m128 a, __m128 b, __m128 c, __m128 d) {
    _MM_TRANSPOSE4_PS(a, b, c, d);
    return _mm_add_ps(_mm_add_ps(a, b), _mm_add_ps(c, d));
}

// Compiled for AVX2 and FMA in the functions it marks only.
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

}  // namespace zarndsnd::engine::filter
