// Writes the fuzz targets' seed corpora: WAVE images from the tests' WAVE
// builder into DIR/wave, call sequences into DIR/api, and encoded-sound
// choices into DIR/decode. tools/fuzz seeds
// runs it on tests/fuzz/seeds and adds files written by sox.
//
//     make_fuzz_seeds DIR
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/wave_builder.h"

namespace {

using namespace zarndsnd::testing;

bool Write(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<std::pair<std::string, Bytes>> WaveSeeds() {
    FormatFields adpcm = WithTag(Pcm(1, 8000, 4), 2);
    adpcm.extension_size = 2;
    adpcm.extension = {0xF4, 0x01};
    FormatFields extensible = WithTag(Pcm(2, 44100, 16), 0xFFFE);
    extensible.extension_size = 22;
    extensible.extension = Bytes(22, 0);
    extensible.extension[0] = 16;  // valid bits
    extensible.extension[6] = 1;   // sub-format: PCM
    FormatFields long_pcm = Pcm(1, 22050, 16);
    long_pcm.length = 18;
    return {
        {"pcm8-mono", WaveBuilder().Format(Pcm(1, 8000, 8)).Data(Pattern(32)).Build()},
        {"pcm16-stereo", WaveBuilder().Format(Pcm(2, 22050, 16)).Data(Pattern(64)).Build()},
        {"pcm24-mono", WaveBuilder().Format(Pcm(1, 11025, 24)).Data(Pattern(30)).Build()},
        {"pcm32-stereo", WaveBuilder().Format(Pcm(2, 48000, 32)).Data(Pattern(32)).Build()},
        {"float-fact",
         WaveBuilder().Format(Float(2, 44100, 32)).Chunk("fact", {8, 0, 0, 0}).Data(Pattern(64)).Build()},
        {"adpcm-extension", WaveBuilder().Format(adpcm).Data(Pattern(16)).Build()},
        {"extensible", WaveBuilder().Format(extensible).Data(Pattern(32)).Build()},
        {"odd-list-padded",
         WaveBuilder().Format(Pcm(1, 8000, 8)).Chunk("LIST", {'I', 'N', 'F', 'O', 'x'}).Data(Pattern(20)).Build()},
        {"pcm8-odd-data", WaveBuilder().Format(Pcm(1, 8000, 8)).Data(Pattern(21)).Build()},
        {"pcm-fmt18", WaveBuilder().Format(long_pcm).Data(Pattern(16)).Build()},
        {"data-before-fmt", WaveBuilder().Data(Pattern(16)).Format(Pcm(1, 8000, 8)).Build()},
        {"data-claims-more", WaveBuilder().Format(Pcm(1, 8000, 16)).Data(Pattern(16)).DeclaredSize(4096).Build()},
        // Encoded sounds, decoded at load: two IMA blocks of 65 frames a
        // channel, two Microsoft ADPCM blocks of 64, extensible µ-law.
        {"ima-stereo", WaveBuilder().Format(ImaAdpcm(2, 22050, 72, 65)).Data(Pattern(144)).Build()},
        {"ms-adpcm-mono",
         WaveBuilder().Format(MsAdpcm(1, 8000, 38, 64)).Chunk("fact", {100, 0, 0, 0}).Data(Bytes(76, 1)).Build()},
        {"extensible-mulaw", WaveBuilder().Format(Extensible(2, 8000, 8, 8, 3, 7)).Data(Pattern(40)).Build()},
    };
}

// `seed`'s random bytes, one seed of each length.
std::vector<std::pair<std::string, Bytes>> RandomSeeds(std::uint32_t seed, std::initializer_list<std::size_t> lengths) {
    std::vector<std::pair<std::string, Bytes>> seeds;
    std::mt19937 random(seed);
    for (std::size_t length : lengths) {
        Bytes bytes(length);
        for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
        seeds.emplace_back("random-" + std::to_string(length), std::move(bytes));
    }
    return seeds;
}

// Call sequences: each byte chooses an operation or an argument, read from
// the end of the input (FuzzedDataProvider's order), so random bytes of a
// few lengths are as good a start as any.
std::vector<std::pair<std::string, Bytes>> ApiSeeds() {
    std::vector<std::pair<std::string, Bytes>> seeds = RandomSeeds(20240601, {16, 64, 256, 1024});
    // Zeros open the first image over and over, past a full table.
    seeds.emplace_back("open-many", Bytes(100, 0));
    return seeds;
}

// Encoded sounds chosen byte by byte (decode_fuzzer.cpp): random bytes again.
std::vector<std::pair<std::string, Bytes>> DecodeSeeds() { return RandomSeeds(20261225, {32, 128, 512, 2048}); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    for (const auto& [name, bytes] : WaveSeeds()) {
        if (!Write(dir + "/wave/builder-" + name + ".wav", bytes)) return 1;
    }
    for (const auto& [name, bytes] : ApiSeeds()) {
        if (!Write(dir + "/api/" + name, bytes)) return 1;
    }
    for (const auto& [name, bytes] : DecodeSeeds()) {
        if (!Write(dir + "/decode/" + name, bytes)) return 1;
    }
    return 0;
}
