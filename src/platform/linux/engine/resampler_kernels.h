// The pieces the resampler's loops for a source faster than the output
// share: where an output frame's taps lie in the stretched sinc table, for
// the plain loops
// (resampler.cpp) and the x86 vector ones (resampler_x86.cpp). Internal to
// the resampler; every function here runs on the mixing thread and reads
// only the shared, immutable table.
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
constexpr std::uint32_t kTaps = SincTable::kTaps;
constexpr std::uint32_t kFractionBits = 32 - SincTable::kPhaseBits;  // between two phases
constexpr float kFractionScale = 1.0f / static_cast<float>(1u << kFractionBits);
// Taps of the widest kernel, a whole number of 8-wide vectors.
constexpr std::uint32_t kMaxScaledTaps = (2 * kZ * kMaxStretch + 2 + 7) / 8 * 8;

// ---------------------------------------------------------------------------
// Scaled (the source faster than the output): the kernel is stretched by the
// step so that its cutoff follows the output's rate. Seen from the output,
// a source frame's weights on consecutive output frames lie one unit apart,
// that is on one phase of the unit table: so each source frame is spread over
// a block of output frames, 16 at a time, from one phase and its neighbour.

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

constexpr std::uint32_t kSpreadBlock = 16;

// One block of output frames and the source frames that reach it.
struct SpreadBlock {
    std::uint32_t count;        // output frames of the block that are wanted
    std::uint64_t first;        // the first source frame that reaches it
    std::uint64_t end;          // and one past the last
    std::int64_t distance;      // the first one's distance from the block's first output, in 32.32 output frames
};

inline SpreadBlock BlockAt(const Scale& scale, std::uint64_t position, std::uint64_t step, std::uint32_t done,
                           std::uint32_t frames) {
    const std::uint32_t count = std::min(kSpreadBlock, frames - done);
    const std::uint64_t first_position = position + step * done;
    const std::uint64_t last_position = first_position + step * (count - 1);
    // Source frame a lies a - before - (the position) source frames after
    // the block's first output; divided by the stretch, that many output frames.
    const auto source_distance =
        -static_cast<double>(std::uint64_t{scale.before} << 32) - static_cast<double>(first_position & (kPositionOne - 1));
    const auto distance = static_cast<std::int64_t>(
        std::llround(source_distance * static_cast<double>(kPositionOne) / static_cast<double>(step)));
    return {count, first_position >> 32, (last_position >> 32) + scale.taps, distance};
}

// 2^64 / step: one source frame in 32.32 output frames.
inline std::int64_t InverseStep(std::uint64_t step) {
    return static_cast<std::int64_t>(std::llround(18446744073709551616.0 / static_cast<double>(step)));
}

// The weights a source frame at `distance` (32.32 output frames after the
// block's first output) puts on the block's 16 outputs: value + between ×
// (next - value), from `value` on. Outside the kernel they read the rows'
// zero pads.
struct Spread {
    const float* value;
    const float* next;
    float between;
};

inline Spread SpreadAt(const SincTable& table, std::int64_t distance) {
    const std::int64_t whole = distance >> 32;  // may be negative: rounded down
    const auto fraction = static_cast<std::uint32_t>(distance);
    const std::uint32_t p = fraction >> kFractionBits;
    // Output i of the block takes tap kZ - 1 - whole + i.
    const std::int64_t start =
        std::clamp<std::int64_t>(std::int64_t{kZ} - 1 - whole, -SincTable::kPad, kTaps) + SincTable::kPad;
    const float between = static_cast<float>(fraction & ((1u << kFractionBits) - 1)) * kFractionScale;
    return {table.phases[p].value + start, table.phases[p + 1].value + start, between};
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
// The one-stage SSE2 or AVX2 loop, for a whole step from 2 to kMaxStretch
// (past it only the plain loop goes; every other step goes in two stages).
// `vector` is one this processor runs.
Kernel VectorKernel(Vector vector, bool stereo);

// The way up's SSE2 or AVX2 loop (upsampler_x86.cpp).
Kernel VectorUpKernel(Vector vector, bool stereo);

// The way down's in two stages, for a step past 1 up to kMaxStretch but
// for the whole ones from 2 on (downsampler_x86.cpp).
Kernel VectorDownKernel(Vector vector, bool stereo, std::uint64_t step);
#endif

}  // namespace zarndsnd::engine::filter
