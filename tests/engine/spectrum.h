// The spectrum of a rendered channel, for judging what a resampler leaves
// beside a tone.
#pragma once

#include <cstdint>
#include <vector>

namespace zarndsnd::engine::testing {

// The magnitude of DFT bins 0 to n/2 of channel `channel` of the
// interleaved stereo `frames` (n frames, n a product of small primes such as
// 48000, so that a mixed-radix FFT takes it quickly).
std::vector<double> Spectrum(const std::vector<std::int16_t>& frames, int channel);

// The same for one channel of float samples (n of them).
std::vector<double> Spectrum(const std::vector<float>& samples);

}  // namespace zarndsnd::engine::testing
