// The Catmull-Rom interpolation the mixer resampled by before the filter,
// kept as the benchmarks' baseline: built only into the core the tests and
// benchmarks link, never into the shared library.
#include "platform/linux/engine/resampler.h"

#if ZARNDSND_CUBIC_BASELINE
#include <algorithm>
#include <atomic>
#include <cstddef>

namespace zarndsnd::engine {

namespace {

std::atomic<bool> cubic_baseline{false};

constexpr std::uint32_t kBlock = 256;

// The Catmull-Rom weights of the four neighbours of each output frame of a
// block. Only the low 32 bits of a position hold its fraction, so this runs
// in 32-bit integers and floats, and vectorizes; the gathering pass that
// follows cannot.
void Weigh(std::uint32_t fraction, std::uint32_t step, std::uint32_t frames, float* __restrict w0,
           float* __restrict w1, float* __restrict w2, float* __restrict w3) {
    for (std::uint32_t i = 0; i < frames; ++i) {
        // 24 bits of the fraction are all a float holds.
        const std::uint32_t bits = (fraction + i * step) >> 8;
        const float t = static_cast<float>(static_cast<std::int32_t>(bits)) * (1.0f / 16777216.0f);
        const float t2 = t * t;
        const float t3 = t2 * t;
        w0[i] = -0.5f * t3 + t2 - 0.5f * t;
        w1[i] = 1.5f * t3 - 2.5f * t2 + 1.0f;
        w2[i] = -1.5f * t3 + 2.0f * t2 + 0.5f * t;
        w3[i] = 0.5f * t3 - 0.5f * t2;
    }
}

}  // namespace

void ResampleCubic(const float* __restrict source_left, const float* __restrict source_right,
                   std::uint64_t fraction, std::uint64_t step, float* __restrict left, float* __restrict right,
                   std::uint32_t frames) {
    float w0[kBlock], w1[kBlock], w2[kBlock], w3[kBlock];
    std::uint64_t position = fraction;
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t block = std::min(kBlock, frames - done);
        Weigh(static_cast<std::uint32_t>(position), static_cast<std::uint32_t>(step), block, w0, w1, w2, w3);
        auto apply = [&](const float* x, std::uint32_t i) {
            return (w0[i] * x[0] + w1[i] * x[1]) + (w2[i] * x[2] + w3[i] * x[3]);
        };
        if (source_right == nullptr) {
            for (std::uint32_t i = 0; i < block; ++i, position += step)
                left[done + i] = apply(source_left + (position >> 32), i);
        } else {
            for (std::uint32_t i = 0; i < block; ++i, position += step) {
                const std::size_t at = position >> 32;
                left[done + i] = apply(source_left + at, i);
                right[done + i] = apply(source_right + at, i);
            }
        }
        done += block;
    }
}

void SetCubicBaseline(bool cubic) { cubic_baseline.store(cubic, std::memory_order_relaxed); }

bool CubicBaseline() { return cubic_baseline.load(std::memory_order_relaxed); }

}  // namespace zarndsnd::engine
#endif
