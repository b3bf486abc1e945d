// Changing a channel's rate: a band-limited resampler (Kaiser-windowed
// sincs: two stages on the way up, upsampling_table.h; two stages on the
// way down up to the widest stretch, decimating_table.h; one stretched
// kernel past it, sinc_table.h) and the 4-point cubic interpolation the
// mixer used before it, kept as the benchmarks' baseline.
// Positions are 32.32 fixed point in source frames.
//
// Both are called by the mixer on its mixing thread over source frames it
// has decoded into planar float; they keep no state of their own, so a
// voice's continuity (across periods, frequency changes and a loop's wrap)
// is that of its position and of the frames it gathers.
#pragma once

#include <cstdint>

namespace zarndsnd::engine {

inline constexpr std::uint64_t kPositionOne = std::uint64_t{1} << 32;

// How far the filter reads around the frame an output position lies in, at
// a step of `step` source frames per output frame. Above one source frame
// per output frame the kernel widens with the step (its cutoff follows the
// output's rate), up to kMaxStretch; past that it stops widening.
struct SincReach {
    std::uint32_t before = 0;  // frames before that frame
    std::uint32_t after = 0;   // frames after it
};
inline constexpr std::uint32_t kMaxStretch = 8;
SincReach ReachAt(std::uint64_t step);

// The source frames that `frames` output frames starting at fraction
// `fraction` and advancing by `step` read, from `reach.before` frames before
// the frame the first position lies in.
inline std::uint64_t SincSpan(const SincReach& reach, std::uint64_t fraction, std::uint64_t step,
                              std::uint32_t frames) {
    return ((fraction + step * (frames - 1)) >> 32) + reach.before + reach.after + 1;
}

// The instruction sets the filter has a loop for. Each gives the same
// results within float rounding.
enum class Vector { Plain, Sse2, Avx2 };
Vector BestVector();      // the widest this processor runs, found once
bool Runs(Vector vector);  // whether this processor runs it

// Writes `frames` filtered values of one or two planar channels into `left`
// and `right` (the right ones only when `source_right` is not null).
// `source_*[ReachAt(step).before]` is the frame the first output position
// lies in, and `fraction` (below kPositionOne) is where in that frame it
// lies; SincSpan frames are read.
void ResampleSinc(const float* source_left, const float* source_right, std::uint64_t fraction,
                  std::uint64_t step, float* left, float* right, std::uint32_t frames,
                  Vector vector = BestVector());

#if ZARNDSND_CUBIC_BASELINE
// The benchmarks' baseline, built only into the core the tests and
// benchmarks link, never into the shared library.

// The cubic's reach: the frame before the first one through two frames past
// the last one.
inline std::uint64_t ResampleSpan(std::uint64_t fraction, std::uint64_t step, std::uint32_t frames) {
    return ((fraction + step * (frames - 1)) >> 32) + 4;
}

// Catmull-Rom interpolation, with no filter: `source_*[1]` is the frame the
// first output position lies in (`[0]` the one before it).
void ResampleCubic(const float* source_left, const float* source_right, std::uint64_t fraction,
                   std::uint64_t step, float* left, float* right, std::uint32_t frames);

// Benchmarks only: every mixer resamples by the cubic instead of the filter,
// so that the two are measured in the same run. Any thread.
void SetCubicBaseline(bool cubic);
bool CubicBaseline();
#else
constexpr bool CubicBaseline() { return false; }
#endif

}  // namespace zarndsnd::engine
