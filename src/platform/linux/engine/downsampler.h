// The resampler's way down (a step past 1, up to kMaxStretch source frames
// per output frame), in two stages (decimating_table.h): the source read
// at twice the output's rate by a short kernel, into blocks of scratch
// holding the frames at whole output frames and those halfway between
// them apart, then the long kernel decimating the two by two. Internal to
// the resampler: the plain loops are in downsampler.cpp, the x86 vector
// ones in downsampler_x86.cpp, and every one runs on the mixing thread and
// reads only the shared, immutable table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "platform/linux/engine/decimating_table.h"
#include "platform/linux/engine/resampler.h"

namespace zarndsnd::engine::down {

constexpr std::uint32_t kPairs = DecimatingTable::kPairs;
// The short kernels, by the steps they serve (decimating_table.h).
enum class Front { Close, Near, Far, To3, To4_5, To6, To8 };

// The kernel `step` takes: the fewer taps, the closer the step to one, and
// from twice on the more, the larger the step.
inline Front FrontFor(std::uint64_t step) {
    const auto steps = static_cast<double>(step) / static_cast<double>(kPositionOne);
    if (steps <= DecimatingTable::kCloseStep) return Front::Close;
    if (steps <= DecimatingTable::kNearStep) return Front::Near;
    if (steps < 2) return Front::Far;
    if (steps <= 3) return Front::To3;
    if (steps <= 4.5) return Front::To4_5;
    if (steps <= 6) return Front::To6;
    return Front::To8;
}

template <Front F>
inline const auto& FrontOf(const DecimatingTable& table) {
    if constexpr (F == Front::Close) return table.close;
    else if constexpr (F == Front::Near) return table.near;
    else if constexpr (F == Front::Far) return table.far;
    else if constexpr (F == Front::To3) return table.to_3;
    else if constexpr (F == Front::To4_5) return table.to_4_5;
    else if constexpr (F == Front::To6) return table.to_6;
    else return table.to_8;
}

template <Front F>
constexpr int kTapsOf = std::remove_cvref_t<decltype(FrontOf<F>(std::declval<const DecimatingTable&>()))>::kTaps;

// `visit(std::integral_constant<Front, F>{})` for the kernel `front`: the
// one place a kernel chosen at run time becomes a loop's template argument.
template <typename Visit>
inline auto WithFront(Front front, Visit visit) {
    switch (front) {
    case Front::Close: return visit(std::integral_constant<Front, Front::Close>{});
    case Front::Near: return visit(std::integral_constant<Front, Front::Near>{});
    case Front::Far: return visit(std::integral_constant<Front, Front::Far>{});
    case Front::To3: return visit(std::integral_constant<Front, Front::To3>{});
    case Front::To4_5: return visit(std::integral_constant<Front, Front::To4_5>{});
    case Front::To6: return visit(std::integral_constant<Front, Front::To6>{});
    default: return visit(std::integral_constant<Front, Front::To8>{});
    }
}

// Half an output frame, in 32.32 source frames (rounded down: the odd
// frames lie at most 2^-33 of a frame early, far below what a tone shows).
inline std::uint64_t HalfStep(std::uint64_t step) { return step >> 1; }

// What the two stages read around the frame the position lies in: the
// long kernel reaches 64 odd frames before an output (63.5 output frames)
// and 63 even and odd frames after it (63.5 again), and the short kernel
// `taps / 2 - 1` source frames before each of those and `taps / 2` after.
inline SincReach ReachAt(std::uint64_t step) {
    const std::uint32_t taps = WithFront(FrontFor(step), [](auto f) { return std::uint32_t{kTapsOf<f.value>}; });
    const std::uint64_t half = HalfStep(step);
    const auto before = static_cast<std::uint32_t>((kPairs * step - half + kPositionOne - 1) >> 32);
    const auto after = static_cast<std::uint32_t>(((kPairs - 1) * step + half + kPositionOne - 1) >> 32);
    return {before + taps / 2 - 1, after + taps / 2};
}

// Output frames a block of scratch serves, and the frames of each of its
// two halves: the long kernel reaches kPairs - 1 of them beyond the
// block's outputs on either side (and one more before, of the odd ones).
constexpr std::uint32_t kBlock = 512;
constexpr std::uint32_t kHalfBlock = kBlock + 2 * kPairs;

// `frames` frames of the source read by a short kernel, the first at
// `position` (32.32, in source frames from `source_*[0]`), `step` apart;
// mono passes its one channel as both.
using Reader = void (*)(const float* source_left, const float* source_right, std::uint64_t position,
                        std::uint64_t step, float* left, float* right, std::uint32_t frames);

// `count` outputs of the long kernel from the two halves of a block:
// `even[k]` is the frame at output k - (kPairs - 1), `odd[k]` the one
// halfway after output k - kPairs.
using Decimator = void (*)(const float* even, const float* odd, float* out, std::uint32_t count);

// The two stages over a call's output frames, a block at a time, for the
// loops of one instruction set. The arguments are ResampleSinc's.
template <bool Stereo>
inline void Downsample(Reader read, Decimator decimate, const float* source_left, const float* source_right,
                       std::uint64_t fraction, std::uint64_t step, float* left, float* right, std::uint32_t frames) {
    alignas(32) float even_left[kHalfBlock], odd_left[kHalfBlock];
    alignas(32) float even_right[Stereo ? kHalfBlock : 1], odd_right[Stereo ? kHalfBlock : 1];
    // Positions from source_*[0], ReachAt's before frames ahead of the one
    // the first output lies in: the earliest frame read lies at or after it.
    const std::uint64_t start = fraction + (static_cast<std::uint64_t>(ReachAt(step).before) << 32);
    for (std::uint32_t done = 0; done < frames; done += kBlock) {
        const std::uint32_t count = std::min(kBlock, frames - done);
        const std::uint64_t first = start + step * done;
        read(source_left, source_right, first - (kPairs - 1) * step, step, even_left,
             Stereo ? even_right : even_left, count + 2 * (kPairs - 1));
        read(source_left, source_right, first - kPairs * step + HalfStep(step), step, odd_left,
             Stereo ? odd_right : odd_left, count + 2 * kPairs - 1);
        decimate(even_left, odd_left, left + done, count);
        if constexpr (Stereo) decimate(even_right, odd_right, right + done, count);
    }
}

// Where a position's taps lie in a short kernel's table: its phase row's
// values and deltas, and how far toward the next phase.
struct Taps {
    const float* value;
    const float* delta;
    float between;
};

template <typename ShortKernel>
inline Taps TapsAt(const ShortKernel& front, std::uint64_t position) {
    constexpr int between_bits = 32 - ShortKernel::kPhaseBits;  // between two phases
    constexpr float between_scale = 1.0f / static_cast<float>(1u << between_bits);
    const auto fraction = static_cast<std::uint32_t>(position);
    const std::uint32_t p = fraction >> between_bits;
    // The bits below the phase fit a float's mantissa exactly.
    const float between = static_cast<float>(fraction & ((1u << between_bits) - 1)) * between_scale;
    return {front.rows[p].value, front.rows[p].delta, between};
}

// The first source frame a short kernel of `TapCount` taps reads for `position`.
template <int TapCount>
inline const float* WindowAt(const float* source, std::uint64_t position) {
    return source + (position >> 32) - (TapCount / 2 - 1);
}

// The plain loops, which any processor runs.
template <bool Stereo, Front F>
void ReadPlain(const float* source_left, const float* source_right, std::uint64_t position, std::uint64_t step,
               float* left, float* right, std::uint32_t frames);
void DecimatePlain(const float* even, const float* odd, float* out, std::uint32_t count);

}  // namespace zarndsnd::engine::down
