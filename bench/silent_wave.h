// A WAVE image of 16-bit PCM silence, for the benchmarks that load the
// shared library with dlopen and see nothing of the tests' WAVE builder.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

inline std::vector<std::uint8_t> SilentWave(std::uint32_t rate, std::uint16_t channels, std::uint32_t frames) {
    const std::uint32_t block = 2u * channels;
    const std::uint32_t data = frames * block;
    std::vector<std::uint8_t> image(44 + data, 0);
    auto put = [&](std::size_t at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    std::memcpy(&image[0], "RIFF", 4);
    put(4, 36 + data, 4);
    std::memcpy(&image[8], "WAVEfmt ", 8);
    put(16, 16, 4);
    put(20, 1, 2);
    put(22, channels, 2);
    put(24, rate, 4);
    put(28, rate * block, 4);
    put(32, block, 2);
    put(34, 16, 2);
    std::memcpy(&image[36], "data", 4);
    put(40, data, 4);
    return image;
}
