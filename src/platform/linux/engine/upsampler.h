// The resampler's way up (a step of at most one source frame per output
// frame), in two stages (upsampling_table.h): the source's rate doubled by
// the half-band filter into a block of scratch, then the doubled signal
// taken to the output's rate by the short kernel. Internal to the resampler:
// the plain loops are in upsampler.cpp, the x86 vector ones in
// upsampler_x86.cpp, and every one runs on the mixing thread and reads only
// the shared, immutable table.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/linux/engine/resampler.h"
#include "platform/linux/engine/upsampling_table.h"

namespace zarndsnd::engine::up {

// What the two stages read around the frame the position lies in: the
// short kernel reaches 4 source frames either side of it (7 doubled frames
// before, 8 after), and each doubled frame halfway between two source
// frames reaches kPairs frames either side of its pair.
constexpr std::uint32_t kBefore = UpsamplingTable::kPairs + 3;
constexpr std::uint32_t kAfter = UpsamplingTable::kPairs + 4;

constexpr std::uint32_t kBetweenBits = 32 - UpsamplingTable::kPhaseBits;  // between two phases
constexpr float kBetweenScale = 1.0f / static_cast<float>(1u << kBetweenBits);

// Output frames a block of scratch serves, and the doubled frames it holds:
// at a step of at most one, 256 outputs lie within 256 source frames, and
// the short kernel reaches 4 frames beyond them either side.
constexpr std::uint32_t kBlock = 256;
constexpr std::uint32_t kDoubledBlock = 2 * (kBlock + 10);

// The doubled signal of `count` (at most kDoubledBlock / 2) source frames
// from `source` (which is read from kPairs - 1 frames before it to kPairs
// frames past its last frame):
// `doubled[2k]` is source frame k, `doubled[2k + 1]` the one halfway to k + 1.
using Doubler = void (*)(const float* source, float* doubled, std::uint32_t count);

// `frames` output frames from doubled signals, the first at `position`
// (32.32, in doubled frames from `doubled_*[0]`), `step` doubled frames
// apart; mono passes its one channel as both.
using Interpolator = void (*)(const float* doubled_left, const float* doubled_right, std::uint64_t position,
                              std::uint64_t step, float* left, float* right, std::uint32_t frames);

// The two stages over a call's output frames, a block at a time, for the
// loops of one instruction set. The arguments are ResampleSinc's.
template <bool Stereo>
inline void Upsample(Doubler doubling, Interpolator interpolate, const float* source_left, const float* source_right,
                     std::uint64_t fraction, std::uint64_t step, float* left, float* right, std::uint32_t frames) {
    alignas(32) float doubled_left[kDoubledBlock];
    alignas(32) float doubled_right[Stereo ? kDoubledBlock : 1];
    // Source frame 0 is the one the first output position lies in.
    source_left += kBefore;
    source_right += kBefore;
    for (std::uint32_t done = 0; done < frames; done += kBlock) {
        const std::uint32_t count = std::min(kBlock, frames - done);
        const std::uint64_t first = 2 * (fraction + step * done);
        const std::uint64_t last = first + 2 * step * (count - 1);
        // The source frames whose doubled frames the kernel reads: from the
        // one 7 doubled frames before the first position to the one 8 after
        // the last (each rounded down, the first possibly before frame 0).
        const std::int64_t low = (static_cast<std::int64_t>(first >> 32) - 7) >> 1;
        const std::int64_t high = (static_cast<std::int64_t>(last >> 32) + 8) >> 1;
        const auto span = static_cast<std::uint32_t>(high - low + 1);
        doubling(source_left + low, doubled_left, span);
        if constexpr (Stereo) doubling(source_right + low, doubled_right, span);
        // Unsigned arithmetic wraps the low frame's distance, which may be
        // negative, to the same position.
        const std::uint64_t position = first - (static_cast<std::uint64_t>(2 * low) << 32);
        interpolate(doubled_left, Stereo ? doubled_right : doubled_left, position, 2 * step, left + done,
                    right + done, count);
    }
}

// The plain loops, which any processor runs.
void DoublePlain(const float* source, float* doubled, std::uint32_t count);
template <bool Stereo>
void InterpolatePlain(const float* doubled_left, const float* doubled_right, std::uint64_t position,
                      std::uint64_t step, float* left, float* right, std::uint32_t frames);

// Where an output's taps lie in the short kernel's table: its phase row,
// the next one, and how far toward the next.
struct Taps {
    const float* value;
    const float* next;
    float between;
};

inline Taps TapsAt(const UpsamplingTable& table, std::uint64_t position) {
    const auto fraction = static_cast<std::uint32_t>(position);
    const std::uint32_t p = fraction >> kBetweenBits;
    // The bits below the phase fit a float's mantissa exactly.
    const float between = static_cast<float>(fraction & ((1u << kBetweenBits) - 1)) * kBetweenScale;
    return {table.rows[p].value, table.rows[p + 1].value, between};
}

// The first doubled frame the kernel reads for `position`.
inline const float* WindowAt(const float* doubled, std::uint64_t position) {
    return doubled + (position >> 32) - (UpsamplingTable::kTaps / 2 - 1);
}

}  // namespace zarndsnd::engine::up
