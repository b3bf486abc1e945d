// The way up's plain loops, which any processor runs.
#include "platform/linux/engine/upsampler.h"

namespace zarndsnd::engine::up {

void DoublePlain(const float* source, float* doubled, std::uint32_t count) {
    const float* pairs = Upsampling().pairs;
    // A pair at a time over all the frames, which the compiler turns into
    // vector loops; the outermost (smallest) pairs first, so that they are
    // not lost in the rounding of a large sum.
    float halfway[kDoubledBlock / 2] = {};
    for (int j = UpsamplingTable::kPairs - 1; j >= 0; --j) {
        const float weight = pairs[j];
        const float* before = source - j;
        const float* after = source + 1 + j;
        for (std::uint32_t k = 0; k < count; ++k) halfway[k] += weight * (before[k] + after[k]);
    }
    for (std::uint32_t k = 0; k < count; ++k) {
        doubled[2 * k] = source[k];
        doubled[2 * k + 1] = halfway[k];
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
        // Four sums of every fourth tap, which the compiler keeps in a vector.
        float sum_left[4] = {};
        float sum_right[4] = {};
        for (int j = 0; j < UpsamplingTable::kTaps; j += 4)
            for (int q = 0; q < 4; ++q) {
                const float tap = taps.value[j + q] + taps.between * (taps.next[j + q] - taps.value[j + q]);
                sum_left[q] += tap * x_left[j + q];
                if constexpr (Stereo) sum_right[q] += tap * x_right[j + q];
            }
        left[i] = (sum_left[0] + sum_left[1]) + (sum_left[2] + sum_left[3]);
        if constexpr (Stereo) right[i] = (sum_right[0] + sum_right[1]) + (sum_right[2] + sum_right[3]);
    }
}

template void InterpolatePlain<false>(const float*, const float*, std::uint64_t, std::uint64_t, float*, float*,
                                      std::uint32_t);
template void InterpolatePlain<true>(const float*, const float*, std::uint64_t, std::uint64_t, float*, float*,
                                     std::uint32_t);

}  // namespace zarndsnd::engine::up
