#include "platform/linux/engine/upsampling_table.h"

#include "platform/linux/engine/kaiser.h"

namespace zarndsnd::engine {

namespace {

// The half-band: 2 × kPairs taps either side of its centre, every second
// one zero; beta chosen by a search of its response on a fine grid for the
// deepest stop from 0.275 of the doubled rate on (-127 dB).
constexpr double kHalfBeta = 13.2;
// The short kernel: cutoff at half the doubled rate, halfway between what
// it passes and the first image; beta from the same search (-129 dB from
// 0.775 on, flat within 1e-5 dB to 0.225).
constexpr double kShortBeta = 13.5;

void FillPairs(UpsamplingTable& table) {
    constexpr int pairs = UpsamplingTable::kPairs;
    double taps[pairs];
    double sum = 0.0;
    for (int j = 0; j < pairs; ++j) {
        // Tap 2j + 1 of the doubled signal's filter, whose centre tap is 1.
        taps[j] = kaiser::Sinc(j + 0.5, pairs, 0.5, kHalfBeta);
        sum += taps[j];
    }
    // Unit gain at DC: the pairs' weights sum to a half.
    for (int j = 0; j < pairs; ++j) table.pairs[j] = static_cast<float>(taps[j] * 0.5 / sum);
}

void FillRows(UpsamplingTable& table) {
    constexpr int taps = UpsamplingTable::kTaps;
    constexpr int phases = UpsamplingTable::kPhases;
    constexpr double half = taps / 2;
    // Unit gain at DC: the kernel's integral, on the grid of its phases, is 1.
    double sum = 0.0;
    for (int m = -taps / 2 * phases; m <= taps / 2 * phases; ++m)
        sum += kaiser::Sinc(static_cast<double>(m) / phases, half, 0.5, kShortBeta);
    const double scale = phases / sum;
    for (int p = 0; p <= phases; ++p)
        for (int j = 0; j < taps; ++j) {
            const double u = (j - (taps / 2 - 1)) - static_cast<double>(p) / phases;
            table.rows[p].value[j] = static_cast<float>(kaiser::Sinc(u, half, 0.5, kShortBeta) * scale);
        }
}

}  // namespace

const UpsamplingTable& Upsampling() {
    static UpsamplingTable table;
    static const bool filled = (FillPairs(table), FillRows(table), true);
    (void)filled;
    return table;
}

}  // namespace zarndsnd::engine
