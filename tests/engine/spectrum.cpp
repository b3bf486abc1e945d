#include "spectrum.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <utility>

namespace zarndsnd::engine::testing {

namespace {

using Complex = std::complex<double>;

// Decimation in time by the smallest prime factor of `n`: the `r` strided
// subsequences are transformed, then combined. `twiddle` holds e^(-2πi t/N)
// for the outermost N; this level's n uses every (N/n)-th of them.
void Transform(const Complex* in, std::size_t stride, std::size_t n, Complex* out, const std::vector<Complex>& twiddle) {
    if (n == 1) {
        out[0] = in[0];
        return;
    }
    std::size_t r = 2;
    while (n % r != 0) ++r;
    const std::size_t m = n / r;
    const std::size_t unit = twiddle.size() / n;
    // out[s*m .. s*m+m) holds the transform of subsequence s.
    for (std::size_t s = 0; s < r; ++s) Transform(in + s * stride, stride * r, m, out + s * m, twiddle);
    std::vector<Complex> sub(out, out + n);
    for (std::size_t k = 0; k < m; ++k) {
        for (std::size_t q = 0; q < r; ++q) {
            const std::size_t bin = k + m * q;
            Complex sum = 0;
            for (std::size_t s = 0; s < r; ++s) sum += twiddle[(s * bin % n) * unit] * sub[s * m + k];
            out[bin] = sum;
        }
    }
}

// The magnitudes of bins 0 to n/2 of `signal`.
std::vector<double> Magnitudes(std::vector<Complex> signal) {
    const std::size_t n = signal.size();
    std::vector<Complex> transformed(n), twiddle(n);
    for (std::size_t i = 0; i < n; ++i)
        twiddle[i] = std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    Transform(signal.data(), 1, n, transformed.data(), twiddle);
    std::vector<double> magnitude(n / 2 + 1);
    for (std::size_t k = 0; k < magnitude.size(); ++k) magnitude[k] = std::abs(transformed[k]);
    return magnitude;
}

}  // namespace

std::vector<double> Spectrum(const std::vector<std::int16_t>& frames, int channel) {
    std::vector<Complex> signal(frames.size() / 2);
    for (std::size_t i = 0; i < signal.size(); ++i) signal[i] = frames[2 * i + channel];
    return Magnitudes(std::move(signal));
}

std::vector<double> Spectrum(const std::vector<float>& samples) {
    return Magnitudes(std::vector<Complex>(samples.begin(), samples.end()));
}

}  // namespace zarndsnd::engine::testing
