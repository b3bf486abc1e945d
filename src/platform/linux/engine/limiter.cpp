#include "platform/linux/engine/limiter.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/linux/engine/sample_encoding.h"

namespace zarndsnd::engine {

namespace {

// A peak is held this long before the gain recovers, so that the cycles of
// a low tone do not each pull the gain down and let it go again (which would
// be heard as distortion); then the gain climbs back with this time
// constant, slowly enough that the change is heard as a level, not a click.
constexpr double kHoldSeconds = 0.02;
constexpr double kReleaseSeconds = 0.15;
// The gain climbs towards a little above 1 and stops at 1, so that it comes
// to rest in a bounded time (about seven time constants from any depth) and
// the mix is its own again, bit for bit; it arrives with almost no slope.
constexpr float kReleaseTarget = 1.0f + 1.0f / 2048;

// The largest magnitude of `count` values: what decides whether the limiter
// has anything to do. A NaN counts as nothing, as the encoders treat it.
float Peak(const float* values, std::size_t count) {
    std::size_t i = 0;
    float peak = 0.0f;
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 a = _mm_setzero_ps();
    __m128 b = _mm_setzero_ps();
    for (; i + 8 <= count; i += 8) {
        a = _mm_max_ps(a, _mm_and_ps(_mm_loadu_ps(values + i), magnitude));
        b = _mm_max_ps(b, _mm_and_ps(_mm_loadu_ps(values + i + 4), magnitude));
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, _mm_max_ps(a, b));
    peak = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
#endif
    for (; i < count; ++i) peak = std::max(peak, std::fabs(values[i]));
    return peak;
}

}  // namespace

Limiter::Limiter(std::uint32_t rate)
    : hold_frames_(static_cast<std::uint32_t>(kHoldSeconds * rate)),
      release_(static_cast<float>(1.0 - std::exp(-1.0 / (kReleaseSeconds * std::max<std::uint32_t>(rate, 1))))) {}

const float* Limiter::Apply(const float* frames, std::uint32_t count, float* scratch) {
    // At rest and within full scale: the common case, left exactly as it is.
    if (gain_ == 1.0f && Peak(frames, 2 * std::size_t{count}) <= 1.0f) return frames;
    float gain = gain_;
    std::uint32_t held = held_;
    for (std::size_t i = 0; i < 2 * std::size_t{count}; i += 2) {
        const float left = frames[i];
        const float right = frames[i + 1];
        const float peak = std::max(std::fabs(left), std::fabs(right));
        if (peak * gain > 1.0f) {
            gain = 1.0f / peak;
            held = hold_frames_;
        } else if (held > 0) {
            --held;
        } else if (gain < 1.0f) {
            gain = std::min(1.0f, gain + (kReleaseTarget - gain) * release_);
        }
        scratch[i] = left * gain;
        scratch[i + 1] = right * gain;
    }
    gain_ = gain;
    held_ = held;
    return scratch;
}

void EncodeLimited(Limiter& limiter, const float* frames, std::uint32_t count, std::int16_t* out, float* scratch) {
    const std::size_t samples = 2 * std::size_t{count};
    if (limiter.resting() && EncodeS16(frames, out, samples) <= 1.0f) return;
    EncodeS16(limiter.Apply(frames, count, scratch), out, samples);
}

void EncodeLimited(Limiter& limiter, const float* frames, std::uint32_t count, std::int32_t* out, float* scratch) {
    const std::size_t samples = 2 * std::size_t{count};
    if (limiter.resting() && EncodeS32(frames, out, samples) <= 1.0f) return;
    EncodeS32(limiter.Apply(frames, count, scratch), out, samples);
}

}  // namespace zarndsnd::engine
