// The resampler's loops' common ground: the loop type, the x86 loops'
// choice (upsampler_x86.cpp, downsampler_x86.cpp), and, for a source faster
// than the output by more than the widest stretch (resampler.cpp), where an
// output frame's taps lie in the stretched sinc table. Internal to the
// resampler; every function here runs on the mixing thread and reads only
// the shared, immutable table.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#define ZARNDSND_X86_VECTORS 1
#endif

#include "platform/linux/engine/resampler.h"
#include "platform/linux/engine/sinc_table.h"

namespace zarndsnd::engine::filter {

constexpr std::uint32_t kZ = SincTable::kZeroCrossings;
// Taps of the widest kernel, a whole number of 8-wide vectors.
constexpr std::uint32_t kMaxScaledTaps = (2 * kZ * kMaxStretch + 2 + 7) / 8 * 8;

// ---------------------------------------------------------------------------
// Scaled (the source faster than the output): the kernel is stretched by the
// step so that its cutoff follows the output's rate, up to kMaxStretch.

struct Scale {
    float factor;          // 1 / stretch: the kernel's scale, and its gain
    std::uint32_t before;  // as in SincReach
    std::uint32_t taps;    // before + after + 1, a whole number of vectors
};

inline Scale ScaleAt(std::uint64_t step) {
    const double stretch = std::min(static_cast<double>(step) / static_cast<double>(kPositionOne),
                                    static_cast<double>(kMaxStretch));
    const auto before = static_cast<std::uint32_t>(std::ceil(kZ * stretch));
    const std::uint32_t taps = (2 * before + 2 + 7) / 8 * 8;
    return {static_cast<float>(1.0 / stretch), before, taps};
}

// The taps of one output frame of a stretched kernel, each read from the
// fine table on its own: tap k weighs the frame `scale.before - k` frames
// before the one the position lies in, `within` (0 to 1) being where in
// that frame the position lies. Unscaled: the sum they give is multiplied
// by scale.factor.
struct StretchedTaps {
    double factor;   // 1 / stretch, in double: the kernel spans kFineCount
                     // phase steps, more than a float places to the
                     // precision the interpolation needs
    double per_tap;  // phase steps between two taps
};

inline StretchedTaps StretchedAt(std::uint64_t step) {
    const double factor = 1.0 / std::min(static_cast<double>(step) / static_cast<double>(kPositionOne),
                                         static_cast<double>(kMaxStretch));
    return {factor, factor * SincTable::kPhases};
}

inline void FillStretched(const SincTable& table, const Scale& scale, const StretchedTaps& stretched,
                          std::uint32_t within, float* taps) {
    const double first =
        (stretched.factor * (static_cast<double>(within) / static_cast<double>(kPositionOne) + scale.before) + kZ) *
        SincTable::kPhases;
    for (std::uint32_t k = 0; k < scale.taps; ++k) {
        const double at = std::clamp(first - k * stretched.per_tap, 0.0, static_cast<double>(SincTable::kFineCount));
        const auto m = static_cast<std::uint32_t>(at);
        const auto between = static_cast<float>(at - m);
        const float value = table.Fine(m);
        taps[k] = value + between * (table.Fine(m + 1) - value);
    }
}

// One loop of the filter, for one or two channels (mono passes its one
// channel as both).
using Kernel = void (*)(const float*, const float*, std::uint64_t, std::uint64_t, float*, float*, std::uint32_t);

#if defined(ZARNDSND_X86_VECTORS)
// The way up's SSE2 or AVX2 loop (upsampler_x86.cpp). `vector` is one this
// processor runs.
Kernel VectorUpKernel(Vector vector, bool stereo);

// The way down's in two stages, for a step past 1 up to kMaxStretch
// (downsampler_x86.cpp; past it only the plain loop goes). `vector` is one
// this processor runs.
Kernel VectorDownKernel(Vector vector, bool stereo, std::uint64_t step);
#endif

}  // namespace zarndsnd::engine::filter
