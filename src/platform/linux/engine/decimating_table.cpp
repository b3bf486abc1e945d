#include "platform/linux/engine/decimating_table.h"

#include <vector>

#include "platform/linux/engine/kaiser.h"
#include "platform/linux/engine/sinc_table.h"

namespace zarndsnd::engine {

namespace {

// The short kernels' cutoffs (in units of the source's rate) and windows,
// chosen by a search of their responses on a fine grid for the deepest
// stop beyond the bound their steps set: -127 dB from 1.364 on (8 taps,
// within 0.02 dB to 0.45), -130 dB from 1.0 on (16 taps) and -144 dB from
// 0.75 on (32), these two flat within 1e-5 dB to 0.45.
constexpr double kCloseCutoff = 0.835;
constexpr double kCloseBeta = 13.25;
constexpr double kNearCutoff = 0.725;
constexpr double kNearBeta = 13.5;
constexpr double kFarCutoff = 0.6;
constexpr double kFarBeta = 15.0;
// Past twice, by the same search with the bounds at 0.45 / (the first step)
// and 1.45 / (the last): -136 dB (to 3), -138 (to 4.5), -155 (to 6) and
// -140 (to 8), all within 0.005 dB.
constexpr double kTo3Cutoff = 0.34;
constexpr double kTo3Beta = 14.25;
constexpr double kTo4_5Cutoff = 0.225;
constexpr double kTo4_5Beta = 14.5;
constexpr double kTo6Cutoff = 0.16;
constexpr double kTo6Beta = 16.25;
constexpr double kTo8Cutoff = 0.12;
constexpr double kTo8Beta = 14.5;

template <int Taps, int PhaseBits>
void FillFront(DecimatingTable::Front<Taps, PhaseBits>& front, double cutoff, double beta) {
    constexpr int phases = DecimatingTable::Front<Taps, PhaseBits>::kPhases;
    constexpr double half = Taps / 2;
    constexpr int span = Taps * phases;
    // The kernel on the grid of its phases, from u = -half (at 0) to half
    // (at span), worked out once: every row's values and deltas lie on it,
    // and the build, done at the first mixer, costs a third of what it
    // would row by row.
    std::vector<double> grid(span + 1);
    // Unit gain at DC: the kernel's integral, on that grid, is 1.
    double sum = 0.0;
    for (int m = 0; m <= span; ++m)
        sum += grid[m] = kaiser::Sinc(static_cast<double>(m - span / 2) / phases, half, cutoff, beta);
    const double scale = phases / sum;
    // Tap j of phase p lies at u = j - (Taps / 2 - 1) - p / phases.
    const auto tap = [&](int p, int j) { return grid[(j + 1) * phases - p] * scale; };
    for (int p = 0; p < phases; ++p)
        for (int j = 0; j < Taps; ++j) {
            const auto value = static_cast<float>(tap(p, j));
            front.rows[p].value[j] = value;
            // Phase kPhases is phase 0 one frame on.
            front.rows[p].delta[j] = static_cast<float>(tap(p + 1, j)) - value;
        }
}

void FillPairs(DecimatingTable& table) {
    constexpr int pairs = DecimatingTable::kPairs;
    double even[pairs], odd[pairs];
    // Unit gain at DC: all the taps at twice the output's rate, each pair's
    // two and the centre once, sum to 1.
    double sum = 0.0;
    for (int j = 0; j < pairs; ++j) {
        even[j] = SincTable::Kernel(j);
        odd[j] = SincTable::Kernel(j + 0.5);
        sum += (j == 0 ? 1 : 2) * even[j] + 2 * odd[j];
    }
    even[0] /= 2;
    for (int j = 0; j < pairs; ++j) {
        table.even[j] = static_cast<float>(even[j] / sum);
        table.odd[j] = static_cast<float>(odd[j] / sum);
    }
}

}  // namespace

const DecimatingTable& Decimating() {
    static DecimatingTable table;
    static const bool filled =
        (FillFront(table.close, kCloseCutoff, kCloseBeta), FillFront(table.near, kNearCutoff, kNearBeta),
         FillFront(table.far, kFarCutoff, kFarBeta), FillFront(table.to_3, kTo3Cutoff, kTo3Beta),
         FillFront(table.to_4_5, kTo4_5Cutoff, kTo4_5Beta), FillFront(table.to_6, kTo6Cutoff, kTo6Beta),
         FillFront(table.to_8, kTo8Cutoff, kTo8Beta), FillPairs(table), true);
    (void)filled;
    return table;
}

}  // namespace zarndsnd::engine
