#include "platform/linux/engine/sinc_table.h"

#include <vector>

#include "platform/linux/engine/kaiser.h"

namespace zarndsnd::engine {

namespace {

// Cutoff and window: at 128 taps, a transition from 0.45 to 0.5 of the lower
// rate deep enough (98 dB at 0.5) for what lies above the output's Nyquist,
// and beta for 127 dB from 0.55 on, where the images of the passband fall.
// Chosen by a search of the kernel's response on a fine grid.
constexpr double kCutoff = 0.4705;
constexpr double kBeta = 12.25;

void Fill(SincTable& table) {
    constexpr int count = SincTable::kFineCount;
    std::vector<double> fine(count + SincTable::kPhases + 1);
    double sum = 0.0;
    for (int m = 0; m < static_cast<int>(fine.size()); ++m) {
        fine[m] = SincTable::Kernel(static_cast<double>(m) / SincTable::kPhases - SincTable::kZeroCrossings);
        if (m <= count) sum += fine[m];
    }
    // Unit gain at DC: the kernel's integral, on the fine grid, is 1.
    const double scale = SincTable::kPhases / sum;
    for (int p = 0; p <= SincTable::kPhases; ++p) {
        float* row = table.phases[p].value;
        for (int j = 0; j < SincTable::kRow; ++j) row[j] = 0.0f;
        for (int j = 0; j < SincTable::kTaps; ++j) {
            // Row kPhases: tap 0 lies one frame past the kernel's end.
            const int m = (SincTable::kTaps - 1 - j) * SincTable::kPhases + p;
            row[SincTable::kPad + j] = static_cast<float>(fine[m] * scale);
        }
    }
}

}  // namespace

double SincTable::Kernel(double u) { return kaiser::Sinc(u, kZeroCrossings, kCutoff, kBeta); }

const SincTable& Sinc() {
    // Static storage (no copy on a thread's stack), filled under the
    // guard of a local static's initialisation.
    static SincTable table;
    static const bool filled = (Fill(table), true);
    (void)filled;
    return table;
}

}  // namespace zarndsnd::engine
