// Changing a channel's rate by 4-point cubic (Catmull-Rom) interpolation.
// Positions are 32.32 fixed point in source frames.
#pragma once

#include <cstdint>

namespace zarndsnd::engine {

inline constexpr std::uint64_t kPositionOne = std::uint64_t{1} << 32;

// The source frames that `frames` output frames starting at fraction
// `fraction` and advancing by `step` read: the frame before the first one,
// through two frames past the last one.
inline std::uint64_t ResampleSpan(std::uint64_t fraction, std::uint64_t step, std::uint32_t frames) {
    return ((fraction + step * (frames - 1)) >> 32) + 4;
}

// Writes `frames` interpolated values of one or two planar channels into
// `left` and `right` (the right ones only when `source_right` is not null).
// `source_*[1]` is the frame the first output position lies in (`[0]` the
// one before it), and `fraction` (below kPositionOne) is where in that
// frame it lies.
void ResampleCubic(const float* source_left, const float* source_right, std::uint64_t fraction,
                   std::uint64_t step, float* left, float* right, std::uint32_t frames);

}  // namespace zarndsnd::engine
