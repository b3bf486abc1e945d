#include "platform/linux/engine/sample_encoding.h"

#include <endian.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zarndsnd::engine {

float EncodeS16(const float* __restrict in, std::int16_t* __restrict out, std::size_t count) {
    std::size_t i = 0;
    float peak = 0.0f;
#if defined(__SSE2__)
    // Converting and packing with saturation is what SSE2 does in two steps.
    const __m128 scale = _mm_set1_ps(32768.0f);
    const __m128 highest = _mm_set1_ps(32767.0f);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 peaks = _mm_setzero_ps();
    for (; i + 8 <= count; i += 8) {
        const __m128 x = _mm_loadu_ps(in + i);
        const __m128 y = _mm_loadu_ps(in + i + 4);
        peaks = _mm_max_ps(peaks, _mm_max_ps(_mm_and_ps(x, magnitude), _mm_and_ps(y, magnitude)));
        const __m128 a = _mm_min_ps(_mm_mul_ps(x, scale), highest);
        const __m128 b = _mm_min_ps(_mm_mul_ps(y, scale), highest);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, peaks);
    peak = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
#endif
    for (; i < count; ++i) {
        peak = std::max(peak, std::fabs(in[i]));
        out[i] = static_cast<std::int16_t>(std::nearbyint(std::min(std::max(in[i] * 32768.0f, -32768.0f), 32767.0f)));
    }
    return peak;
}

float EncodeS32(const float* __restrict in, std::int32_t* __restrict out, std::size_t count) {
    // 2147483647 is no float: the top of the range is the float below 2^31.
    constexpr float kHighest = 2147483520.0f;
    float peak = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        peak = std::max(peak, std::fabs(in[i]));
        out[i] = static_cast<std::int32_t>(std::min(std::max(in[i] * 2147483648.0f, -2147483648.0f), kHighest));
    }
    return peak;
}

void EncodeFloatLE(const float* __restrict in, std::uint8_t* __restrict out, std::size_t count) {
#if __BYTE_ORDER == __LITTLE_ENDIAN
    std::memcpy(out, in, count * sizeof(float));
#else
    // The swap is done on the integer bit pattern, so swapped bytes are never handled as a float.
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, in + i, 4);
        bits = htole32(bits);
        std::memcpy(out + 4 * i, &bits, 4);
    }
#endif
}

}  // namespace zarndsnd::engine
