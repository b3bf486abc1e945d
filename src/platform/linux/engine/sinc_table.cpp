#include "platform/linux/engine/sinc_table.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace zarndsnd::engine {

namespace {

// Cutoff and window: a transition from 0.395 to 0.545 of the lower rate, at
// 48 taps; beta for about 109 dB of stopband. A tone up to 0.455 of the
// rate (10 kHz at 22050 Hz) has its first image in the stopband.
constexpr double kCutoff = 0.47;
constexpr double kBeta = 11.05;

// The modified Bessel function of the first kind, order 0, by its series.
double BesselI0(double x) {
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

double Kernel(double u) {
    constexpr double z = SincTable::kZeroCrossings;
    if (u <= -z || u >= z) return 0.0;
    const double r = u / z;
    const double window = BesselI0(kBeta * std::sqrt(1.0 - r * r)) / BesselI0(kBeta);
    const double x = 2.0 * kCutoff * u;
    const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    return 2.0 * kCutoff * sinc * window;
}

void Fill(SincTable& table) {
    constexpr int count = SincTable::kFineCount;
    std::vector<double> fine(count + 1);
    double sum = 0.0;
    for (int m = 0; m <= count; ++m) {
        fine[m] = Kernel(static_cast<double>(m) / SincTable::kPhases - SincTable::kZeroCrossings);
        sum += fine[m];
    }
    // Unit gain at DC: the kernel's integral, on the fine grid, is 1.
    const double scale = SincTable::kPhases / sum;
    for (int m = 0; m <= count; ++m) table.fine[m] = static_cast<float>(fine[m] * scale);
    for (int p = 0; p < SincTable::kPhases; ++p) {
        for (int j = 0; j < SincTable::kTaps; ++j) {
            const int m = (SincTable::kTaps - 1 - j) * SincTable::kPhases + p;
            table.phases[p].value[SincTable::kPad + j] = static_cast<float>(fine[m] * scale);
            table.phases[p].delta[SincTable::kPad + j] = static_cast<float>((fine[m + 1] - fine[m]) * scale);
        }
    }
    for (int m = count + 1; m < count + 8; ++m) table.fine[m] = 0.0f;
}

}  // namespace

const SincTable& Sinc() {
    // Static storage (no copy on a thread's stack), filled under the
    // guard of a local static's initialisation.
    static SincTable table;
    static const bool filled = (Fill(table), true);
    (void)filled;
    return table;
}

}  // namespace zarndsnd::engine
