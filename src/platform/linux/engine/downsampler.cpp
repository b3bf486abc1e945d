// The way down's plain loops, which any processor runs.
#include "platform/linux/engine/downsampler.h"

namespace zarndsnd::engine::down {

template <bool Stereo, Front F>
void ReadPlain(const float* source_left, const float* source_right, std::uint64_t position, std::uint64_t step,
               float* left, float* right, std::uint32_t frames) {
    constexpr int TapCount = kTapsOf<F>;
    const auto& front = FrontOf<F>(Decimating());
    for (std::uint32_t i = 0; i < frames; ++i, position += step) {
        const Taps taps = TapsAt(front, position);
        const float* x_left = WindowAt<TapCount>(source_left, position);
        const float* x_right = WindowAt<TapCount>(source_right, position);
        float sum_left = 0.0f;
        float sum_right = 0.0f;
        for (int j = 0; j < TapCount; ++j) {
            const float tap = taps.value[j] + taps.between * taps.delta[j];
            sum_left += tap * x_left[j];
            if constexpr (Stereo) sum_right += tap * x_right[j];
        }
        left[i] = sum_left;
        if constexpr (Stereo) right[i] = sum_right;
    }
}

void DecimatePlain(const float* even, const float* odd, float* out, std::uint32_t count) {
    const DecimatingTable& table = Decimating();
    for (std::uint32_t n = 0; n < count; ++n) {
        // Around output n: the even frame at it and the odd ones either
        // side of it. The outermost (smallest) pairs first, so that they
        // are not lost in the rounding of a large sum.
        const float* at_even = even + n + (kPairs - 1);
        const float* at_odd = odd + n + (kPairs - 1);
        float sum = 0.0f;
        for (int j = kPairs - 1; j >= 0; --j)
            sum += table.even[j] * (at_even[-j] + at_even[j]) + table.odd[j] * (at_odd[-j] + at_odd[1 + j]);
        out[n] = sum;
    }
}

#define ZARNDSND_READ_PLAIN(front)                                                                        \
    template void ReadPlain<false, Front::front>(const float*, const float*, std::uint64_t, std::uint64_t, float*, \
                                                 float*, std::uint32_t);                                         \
    template void ReadPlain<true, Front::front>(const float*, const float*, std::uint64_t, std::uint64_t, float*,  \
                                                float*, std::uint32_t);
ZARNDSND_READ_PLAIN(Close)
ZARNDSND_READ_PLAIN(Near)
ZARNDSND_READ_PLAIN(Far)
ZARNDSND_READ_PLAIN(To3)
ZARNDSND_READ_PLAIN(To4_5)
ZARNDSND_READ_PLAIN(To6)
ZARNDSND_READ_PLAIN(To8)
#undef ZARNDSND_READ_PLAIN

}  // namespace zarndsnd::engine::down
