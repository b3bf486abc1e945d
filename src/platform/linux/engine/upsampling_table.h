// The resampler's two filters for a source slower than the output (a step
// of at most one source frame per output frame), tabulated once for the
// whole process and shared by every mixer and voice.
//
// The way up runs in two stages. A half-band filter doubles the source's
// rate: every second frame of the doubled signal is a source frame as it
// is, the others lie halfway between two, each a weighted sum of frame
// pairs around it. It passes up to 0.45 of the source's rate and stops the
// images from 0.55 on by more than 125 dB, which is where the sharp
// transition, and so the long filter, is needed; at twice the rate that
// filter runs once per source frame, not once per output frame. A short
// kernel then takes the doubled signal to the output's rate: what it must
// pass (below 0.225 of the doubled rate) and what it must stop (the images
// from 0.775 on) lie far apart, so 16 taps stop them by more than 125 dB.
// A source faster than the output takes the long kernel of sinc_table.h
// (decimating_table.h), where the alias of what lies above the output's
// Nyquist must be stopped from that Nyquist on.
#pragma once

#include <cstdint>

namespace zarndsnd::engine {

struct UpsamplingTable {
    // The half-band's weights: the frame halfway between source frames k
    // and k + 1 is the sum over j of pairs[j] × (frame k - j + frame
    // k + 1 + j).
    static constexpr int kPairs = 42;
    alignas(32) float pairs[kPairs];

    // The short kernel, over frames of the doubled signal.
    static constexpr int kTaps = 16;
    // Enough phases that the linear interpolation between two neighbours
    // leaves its own images of the passband below -130 dB.
    static constexpr int kPhaseBits = 9;
    static constexpr int kPhases = 1 << kPhaseBits;
    // Phase p (fraction p / kPhases of a doubled frame): tap j weighs the
    // doubled frame 7 - j frames before the one the position lies in (so
    // from 7 before to 8 after it). A value between phases p and p + 1 is
    // interpolated linearly from the two rows; row kPhases is row 0 one
    // frame on, so that every phase has a next one. A row is one cache line.
    struct Row {
        alignas(64) float value[kTaps];
    };
    Row rows[kPhases + 1];
};

// The table, built on first use (any thread; the build happens once).
const UpsamplingTable& Upsampling();

}  // namespace zarndsnd::engine
