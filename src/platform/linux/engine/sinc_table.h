// The resampler's low-pass filter: a Kaiser-windowed sinc, tabulated once for
// the whole process and shared by every mixer and voice.
//
// The kernel is written in units of the lower of the two rates (the source's
// at its current frequency, or the output's): it passes up to 0.4 of that
// rate within a thousandth of a decibel and stops from 0.545 on by more than
// 100 dB, so the image of anything the source holds below 0.455 of its rate
// lands in the stopband.
#pragma once

#include <cstdint>

namespace zarndsnd::engine {

struct SincTable {
    static constexpr int kZeroCrossings = 24;          // half the kernel's width, in units
    static constexpr int kTaps = 2 * kZeroCrossings;   // taps of one phase at unit scale
    static constexpr int kPhaseBits = 8;
    static constexpr int kPhases = 1 << kPhaseBits;    // phases per unit
    static constexpr int kFineCount = kTaps * kPhases;  // the last entry of `fine` that may be read (as m + 1)

    // The kernel at u = m / kPhases - kZeroCrossings, for m up to kFineCount
    // (and a zero past it): for scaled kernels, whose taps fall between
    // phases.
    alignas(32) float fine[kFineCount + 8];
    // Phase p (fraction p / kPhases of a frame) at unit scale: tap j (at
    // kPad + j) weighs the frame kZeroCrossings - 1 - j frames before the one
    // the position lies in (so from 23 before to 24 after it); `delta` is the
    // step to phase p + 1, for the linear interpolation between the two.
    // kPad zeros on either side let a run of 16 taps start anywhere from
    // -kPad to kTaps.
    static constexpr int kPad = 16;
    static constexpr int kRow = kPad + kTaps + kPad;
    struct Phase {
        alignas(32) float value[kRow];
        alignas(32) float delta[kRow];
    };
    Phase phases[kPhases];
};

// The table, built on first use (any thread; the build happens once).
const SincTable& Sinc();

}  // namespace zarndsnd::engine
