/*
 * Scales full-scale float samples to what an output device takes, in one stateless pass per format
 * with no allocation. Each function reads count values from in and writes as many to out, and the
 * two must not overlap, since both are __restrict. A count of zero writes nothing.
 */
#include "platform/linux/engine/sample_encoding.h"

#include <endian.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zarndsnd::engine {

void EncodeS16(const float* __restrict in, std::int16_t* __restrict out, std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Converting and packing with saturation is what SSE2 does in two steps.
    const __m128 scale = _mm_set1_ps(32768.0f);
    // The cap comes before the conversion: a scaled value of 2^31 or more would convert to the
    // lowest integer and pack to -32768. Packing itself saturates the low side.
    const __m128 highest = _mm_set1_ps(32767.0f);
    for (; i + 8 <= count; i += 8) {
        const __m128 a = _mm_min_ps(_mm_mul_ps(_mm_loadu_ps(in + i), scale), highest);
        const __m128 b = _mm_min_ps(_mm_mul_ps(_mm_loadu_ps(in + i + 4), scale), highest);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
    }
#endif
    // The tail, or everything without SSE2, rounds in the same current mode as the vector loop.
    for (; i < count; ++i)
        out[i] = static_cast<std::int16_t>(std::nearbyint(std::min(std::max(in[i] * 32768.0f, -32768.0f), 32767.0f)));
}

void EncodeS32(const float* __restrict in, std::int32_t* __restrict out, std::size_t count) {
    // 2147483647 is no float: the top of the range is the float below 2^31.
    constexpr float kHighest = 2147483520.0f;
    // Input 1.0 scales to 2147483648 and is capped to 2147483520, while -1.0 fits exactly; the
    // cast drops any fraction toward zero.
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::int32_t>(std::min(std::max(in[i] * 2147483648.0f, -2147483648.0f), kHighest));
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
