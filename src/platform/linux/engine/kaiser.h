// The Kaiser window and the windowed sinc that the resampler's tables are
// built from (sinc_table.cpp, upsampling_table.cpp, decimating_table.cpp),
// in double precision.
// Pure functions, for any thread; called only while a table is built.
#pragma once

#include <cmath>
#include <numbers>

namespace zarndsnd::engine::kaiser {

// The modified Bessel function of the first kind, order 0, by its series.
inline double BesselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    const double quarter = x * x / 4.0;
    for (int k = 1; k < 64; ++k) {
        term *= quarter / (static_cast<double>(k) * k);
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

// The window at `u` of a half-width of `half`: 1 at 0, nothing at and past
// the edges.
inline double Window(double u, double half, double beta) {
    if (u <= -half || u >= half) return 0.0;
    const double r = u / half;
    return BesselI0(beta * std::sqrt(1.0 - r * r)) / BesselI0(beta);
}

// A low-pass kernel of cutoff `cutoff` (in units of the rate it is sampled
// at, 0.5 being that rate's Nyquist), windowed to `half` units either side.
inline double Sinc(double u, double half, double cutoff, double beta) {
    const double x = 2.0 * cutoff * u;
    const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    return 2.0 * cutoff * sinc * Window(u, half, beta);
}

}  // namespace zarndsnd::engine::kaiser
