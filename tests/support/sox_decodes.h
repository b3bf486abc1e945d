// The files tests/decode/CMakeLists.txt has sox write: each encoding × mono
// and stereo × four rates, 3000 frames, with sox's decode to 16-bit PCM.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace zarndsnd::testing {

struct SoxDecode {
    const char* encoding;  // as sox names it
    std::uint16_t channels;
    std::uint32_t rate;

    std::string Name() const {
        return std::string(encoding) + "-" + std::to_string(channels) + "-" + std::to_string(rate);
    }
};

inline constexpr std::uint32_t kSoxFrames = 3000;

inline std::vector<SoxDecode> SoxDecodes() {
    std::vector<SoxDecode> all;
    for (const char* encoding : {"u-law", "a-law", "ima-adpcm", "ms-adpcm"})
        for (std::uint16_t channels : {1, 2})
            for (std::uint32_t rate : {8000u, 22050u, 44100u, 48000u}) all.push_back({encoding, channels, rate});
    return all;
}

inline void PrintTo(const SoxDecode& file, std::ostream* out) { *out << file.Name(); }

// A gtest name for the file.
inline std::string TestName(const SoxDecode& file) {
    std::string name = file.Name();
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sox's decode of the file, its first kSoxFrames frames (sox decodes the
// padding of the last ADPCM block too); empty when the file is missing.
inline std::vector<std::int16_t> SoxSamples(const std::string& directory, const SoxDecode& file) {
    const std::vector<std::uint8_t> raw = ReadBytes(directory + "/" + file.Name() + ".raw");
    std::vector<std::int16_t> samples;
    for (std::size_t i = 0; i + 1 < raw.size() && samples.size() < std::size_t{kSoxFrames} * file.channels; i += 2)
        samples.push_back(static_cast<std::int16_t>(raw[i] | (raw[i + 1] << 8)));
    return samples;
}

}  // namespace zarndsnd::testing
