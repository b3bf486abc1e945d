#include "platform/linux/engine/resampler.h"

namespace zarndsnd::engine {

void ResampleCubic(const float* source, std::uint64_t fraction, std::uint64_t step, float* out,
                   std::uint32_t frames) {
    std::uint64_t position = fraction;
    for (std::uint32_t i = 0; i < frames; ++i, position += step) {
        const float* x = source + (position >> 32);
        const float t = static_cast<float>(static_cast<std::uint32_t>(position)) * (1.0f / 4294967296.0f);
        const float c1 = 0.5f * (x[2] - x[0]);
        const float c2 = x[0] - 2.5f * x[1] + 2.0f * x[2] - 0.5f * x[3];
        const float c3 = 0.5f * (x[3] - x[0]) + 1.5f * (x[1] - x[2]);
        out[i] = ((c3 * t + c2) * t + c1) * t + x[1];
    }
}

}  // namespace zarndsnd::engine
