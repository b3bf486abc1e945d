// zarnplay's own look at a WAVE file: the format and the samples the status
// line shows and estimates levels from. Why a file cannot be played is the
// library's to say (its failure log).
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

namespace zarnplay {

// The format tags the engine plays, and the header that names its samples'
// tag inside (its sub-format GUID).
inline constexpr std::uint16_t kTagPcm = 1;
inline constexpr std::uint16_t kTagFloat = 3;
inline constexpr std::uint16_t kTagExtensible = 0xFFFE;

struct WaveFormat {
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits = 0;
    std::uint16_t sub_format = 0;  // for WAVE_FORMAT_EXTENSIBLE: the tag its sub-format GUID carries, or 0
    // For WAVE_FORMAT_EXTENSIBLE; the rest leave them 0.
    std::uint16_t extension_size = 0;  // what the record declares
    std::uint16_t valid_bits = 0;      // of each `bits`-wide container
    std::uint32_t channel_mask = 0;

    // The tag of the samples themselves: the sub-format's for an extensible
    // header, the format tag otherwise.
    std::uint16_t SampleTag() const;
};

struct WaveFile {
    std::vector<unsigned char> bytes;  // the whole file
    WaveFormat format;
    std::size_t data_offset = 0;
    std::size_t data_size = 0;  // what the file really holds of the data chunk; 0 when none is found

    std::uint64_t Frames() const { return format.block_align ? data_size / format.block_align : 0; }
};

// Reads `path` whole. An empty result with `error` set (the system's reason)
// when it cannot be read.
std::vector<unsigned char> ReadWholeFile(const std::string& path, std::string& error);

// Reads `stream` to its end (a file, or a WAVE image piped into standard
// input). An empty result with `error` set when reading fails.
std::vector<unsigned char> ReadWholeStream(std::FILE* stream, std::string& error);

// Looks through a RIFF WAVE image for its format and its data chunk; what
// it cannot find stays 0.
WaveFile InspectWave(std::vector<unsigned char> bytes);

}  // namespace zarnplay
