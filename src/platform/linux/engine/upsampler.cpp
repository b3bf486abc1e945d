// The way up's plain loops, which any processor runs.
#include "platform/linux/engine/upsampler.h"

namespace zarndsnd::engine::up {

void DoublePlain(const float* source, float* doubled, std::uint32_t count) {
    const float* pairs = Upsampling().pairs;
    for (std::uint32_t k = 0; k < count; ++k) {
        // The outermost (smallest) pairs first, so that they are not lost
        // in the rounding of a large sum.
        float sum = 0.0f;
        for (int j = UpsamplingTable::kPairs - 1; j >= 0; --j)
            sum += pairs[j] * (source[static_cast<std::int64_t>(k) - j] + source[k + 1 + j]);
        doubled[2 * k] = source[k];
        doubled[2 * k + 1] = sum;
    }
}

template <bool Stereo>
void InterpolatePlain(const float* doubled_left, const float* doubled_right, std::uint64_t position,
                      std::uint64_t step, float* left, float* right, std::uint32_t frames) {
    const UpsamplingTable& table = Upsampling();
    for (std::uint32_t i = 0; i < frames; ++i, position += step) {
        const Taps taps = TapsAt(table, position);
        const float* x_left = WindowAt(doubled_left, position);
        const float* x_right = WindowAt(doubled_right, position);
        float sum_left = 0.0f;
        float sum_right = 0.0f;
        for (int j = 0; j < UpsamplingTable::kTaps; ++j) {
            const float tap = taps.value[j] + taps.between * (taps.next[j] - taps.value[j]);
            sum_left += tap * x_left[j];
            if constexpr (Stereo) sum_right += tap * x_right[j];
        }
        left[i] = sum_left;
        if constexpr (Stereo) right[i] = sum_right;
    }
}

template void InterpolatePlain<false>(const float*, const float*, std::uint64_t, std::uint64_t, float*, float*,
                                      std::uint32_t);
template void InterpolatePlain<true>(const float*, const float*, std::uint64_t, std::uint64_t, float*, float*,
                                     std::uint32_t);

}  // namespace zarndsnd::engine::up
