// The worst component beside a steady tone in a 16-bit PCM WAVE file: the
// DFT of one second (48000 frames at 48000 Hz, 1 Hz bins) of its first
// channel from `offset`, the tone being the strongest bin. For comparing the
// engine's wav output with another resampler's on the same input
// (bench/resampler_images.sh).
//   tone_images FILE [offset_frames=24000]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/spectrum.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tone_images FILE [offset_frames]\n");
        return 2;
    }
    const std::size_t offset = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 24000;
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Walks the chunks for "fmt " and "data".
    std::uint16_t channels = 0, bits = 0;
    std::uint32_t rate = 0;
    const char* data = nullptr;
    std::size_t data_bytes = 0;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        std::uint32_t size;
        std::memcpy(&size, &bytes[at + 4], 4);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && at + 24 <= bytes.size()) {
            std::memcpy(&channels, &bytes[at + 10], 2);
            std::memcpy(&rate, &bytes[at + 12], 4);
            std::memcpy(&bits, &bytes[at + 22], 2);
        } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
            data = &bytes[at + 8];
            data_bytes = std::min<std::size_t>(size, bytes.size() - at - 8);
            break;
        }
        at += 8 + size + (size & 1);
    }
    constexpr std::size_t kFrames = 48000;
    if (data == nullptr || bits != 16 || channels == 0 || rate != 48000 ||
        data_bytes / (2 * channels) < offset + kFrames) {
        std::fprintf(stderr, "%s: not 16-bit PCM at 48000 Hz holding %zu frames from %zu\n", argv[1], kFrames, offset);
        return 1;
    }
    std::vector<std::int16_t> frames(2 * kFrames);
    for (std::size_t i = 0; i < kFrames; ++i)
        std::memcpy(&frames[2 * i], data + 2 * channels * (offset + i), 2);
    const std::vector<double> spectrum = zarndsnd::engine::testing::Spectrum(frames, 0);
    std::size_t tone = 1;
    for (std::size_t k = 1; k < spectrum.size(); ++k)
        if (spectrum[k] > spectrum[tone]) tone = k;
    std::size_t worst = tone == 0 ? 1 : 0;
    for (std::size_t k = 0; k < spectrum.size(); ++k)
        if (k != tone && spectrum[k] > spectrum[worst]) worst = k;
    std::printf("tone %zu Hz at %.1f dBFS; worst other component %.1f dB below it, at %zu Hz\n", tone,
                20 * std::log10(spectrum[tone] / (32768.0 * kFrames / 2)), 20 * std::log10(spectrum[tone] / spectrum[worst]),
                worst);
    return 0;
}
