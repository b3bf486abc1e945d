// The resampler's low-pass filter for a source faster than the output: a
// Kaiser-windowed sinc, tabulated once for the whole process and shared by
// every mixer and voice (upsampling_table.h has the way up's; the way down
// up to the widest stretch runs this kernel's taps at twice the output's rate,
// decimating_table.h).
//
// The kernel is written in units of the output's rate, the lower of the two
// (it is stretched by the step to the source's): it passes up to 0.45 of that
// rate within 0.06 dB and stops from 0.5 on by more than 98 dB and from 0.55
// on by more than 127 dB. So nothing above the output's Nyquist folds back
// within 90 dB of its level, and no spur of anything below 0.45 of it lies
// within 120 dB.
#pragma once

#include <cstdint>

namespace zarndsnd::engine {

struct SincTable {
    static constexpr int kZeroCrossings = 64;          // half the kernel's width, in units
    static constexpr int kTaps = 2 * kZeroCrossings;   // taps of one phase at unit scale
    // Enough phases that the linear interpolation between two neighbours
    // leaves its own images of the passband below -125 dB.
    static constexpr int kPhaseBits = 10;
    static constexpr int kPhases = 1 << kPhaseBits;    // phases per unit
    static constexpr int kFineCount = kTaps * kPhases;  // the kernel's span in phase steps (see Fine)

    // Phase p (fraction p / kPhases of a frame) at unit scale: tap j (at
    // kPad + j) weighs the frame kZeroCrossings - 1 - j frames before the one
    // the position lies in (so from 63 before to 64 after it). A value
    // between phases p and p + 1 is interpolated linearly from the two rows;
    // row kPhases is row 0 one frame on, so that every phase has a next one.
    // Only values are kept (no per-phase slope), which halves the table
    // every output frame reads from.
    // kPad zeros on either side let a run of 16 taps start anywhere from
    // -kPad to kTaps.
    static constexpr int kPad = 16;
    static constexpr int kRow = kPad + kTaps + kPad;
    struct Phase {
        alignas(32) float value[kRow];
    };
    Phase phases[kPhases + 1];

    // The kernel at u = m / kPhases - kZeroCrossings, for m from 0 to
    // kFineCount + 1 (zero at and past kFineCount): for kernels stretched so
    // far that their taps fall between phases.
    float Fine(std::uint32_t m) const {
        return phases[m % kPhases].value[kPad + kTaps - 1 - static_cast<int>(m / kPhases)];
    }

    // The kernel itself at u frames (of the lower rate) from its centre, in
    // double, unscaled: for the tables built from it (decimating_table.cpp).
    static double Kernel(double u);
};

// The table, built on first use (any thread; the build happens once).
const SincTable& Sinc();

}  // namespace zarndsnd::engine
