// The resampler's filters for a source faster than the output by up to
// the widest stretch (a step in (1, kMaxStretch] source frames per output
// frame), tabulated once for the whole process and shared by every mixer
// and voice.
//
// That way down runs in two stages. A short kernel, in units of the
// source's frames, reads the source at twice the output's rate: what it
// must pass lies below 0.45 of the output's rate, 0.45 / step of the
// source's, and what it must stop is what would fold onto that band at
// twice the output's rate, from 1.45 of the output's rate (1.45 / step of
// the source's) on; whatever lies between the two lands where the second
// stage stops it. Both bounds lie at fixed places in source units once the
// step is bounded, so a few kernels, each for a range of steps, serve
// them all. Up to twice: one of 8 taps (passing to 0.45 of the source's
// rate within 0.02 dB, stopping from 1.364 on by 127 dB) serves steps up
// to 1.1, one of 16 taps (within 1e-5 dB, stopping from 1.0 on by 130 dB)
// those up to 1.5, one of 32 taps (stopping from 0.75 on by 144 dB) the
// steps below 2. From twice on the kernel's cutoff falls with the step and
// its length grows with it: 32 taps to a step of 3, 48 to 4.5, 64 to 6 and
// 80 to 8, each stopping by 136 dB or more from 1.45 / (its last step) on
// and flat within 0.005 dB to 0.45 / (its first step).
//
// The second stage is the long kernel of sinc_table.h, sampled at twice
// the output's rate and decimated by two: its sharp transition (from 0.45
// to 0.5 of the output's rate) then runs at fixed taps, as sums of frame
// pairs, rather than at phases that move with every output.
#pragma once

#include <cstdint>

namespace zarndsnd::engine {

struct DecimatingTable {
    // Phase p (fraction p / kPhases of a source frame): tap j weighs the
    // source frame Taps / 2 - 1 - j frames before the one the position lies
    // in. A value between phases p and p + 1 is interpolated linearly, as
    // value + between × delta, delta being the way to phase p + 1 (the last
    // phase's goes to phase 0 one frame on): kept beside the values, so
    // that one read of the row has both and the interpolation is one
    // multiply-add.
    // Enough phases that the linear interpolation between two neighbours
    // leaves its own images of what passes below -125 dB, as in
    // sinc_table.h: 1024 for a cutoff up to 0.835 of the source's rate;
    // a kernel whose cutoff is half as high, twice as smooth, needs half
    // as many.
    template <int Taps, int PhaseBits = 10>
    struct Front {
        static constexpr int kTaps = Taps;
        static constexpr int kPhaseBits = PhaseBits;
        static constexpr int kPhases = 1 << PhaseBits;
        struct Row {
            alignas(32) float value[Taps];
            float delta[Taps];
        };
        Row rows[kPhases];
    };
    Front<8> close;        // steps up to kCloseStep
    Front<16> near;        // steps past it, up to kNearStep
    Front<32> far;         // steps past that, below 2
    Front<32> to_3;        // steps from 2, up to 3
    Front<48, 9> to_4_5;   // past 3, up to 4.5
    Front<64, 9> to_6;     // past 4.5, up to 6
    Front<80, 8> to_8;     // past 6, up to 8
    static constexpr double kCloseStep = 1.1;
    static constexpr double kNearStep = 1.5;

    // The long kernel at twice the output's rate, split into its frames at
    // whole output frames (even) and halfway between them (odd), each
    // symmetric, as weights of frame pairs: output n is the sum over j of
    // even[j] × (even frame n - j + even frame n + j) plus odd[j] × (odd
    // frame n - 1 - j + odd frame n + j), where the odd frame n lies half an
    // output frame after output n. even[0] is half the centre tap, since
    // its pair is the centre frame twice.
    static constexpr int kPairs = 64;
    alignas(32) float even[kPairs];
    alignas(32) float odd[kPairs];
};

// The table, built on first use (any thread; the build happens once).
const DecimatingTable& Decimating();

}  // namespace zarndsnd::engine
