// zarnplay's own look at a WAVE file. The library says only that a file could
// not be opened; this finds out why, and gives the status line the format and
// the samples it estimates levels from.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarnplay {

// The format tags the engine plays, and the header that names its samples'
// tag inside (its sub-format GUID).
inline constexpr std::uint16_t kTagPcm = 1;
inline constexpr std::uint16_t kTagFloat = 3;
inline constexpr std::uint16_t kTagExtensible = 0xFFFE;
// The compressed encodings the library decodes to 16-bit PCM as it loads.
inline constexpr std::uint16_t kTagMsAdpcm = 2;
inline constexpr std::uint16_t kTagALaw = 6;
inline constexpr std::uint16_t kTagMuLaw = 7;
inline constexpr std::uint16_t kTagImaAdpcm = 0x11;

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
    std::uint16_t samples_per_block = 0;  // for the ADPCM encodings: what the record's extension declares

    // The tag of the samples themselves: the sub-format's for an extensible
    // header, the format tag otherwise.
    std::uint16_t SampleTag() const;
};

struct WaveFile {
    std::vector<unsigned char> bytes;  // the whole file
    WaveFormat format;
    std::size_t data_offset = 0;
    std::size_t data_size = 0;  // what the file really holds of the data chunk
    std::optional<std::uint32_t> fact_frames;  // what a `fact` chunk before the data counts

    // The frames it plays: whole blocks of PCM or float, the frames the
    // whole blocks of an ADPCM encoding hold, and for a compressed encoding
    // no more than its `fact` chunk counts.
    std::uint64_t Frames() const;
};

// Reads `path` whole. An empty result with `error` set (the system's reason)
// when it cannot be read.
std::vector<unsigned char> ReadWholeFile(const std::string& path, std::string& error);

// Reads `stream` to its end (a file, or a WAVE image piped into standard
// input). An empty result with `error` set when reading fails.
std::vector<unsigned char> ReadWholeStream(std::FILE* stream, std::string& error);

// Whether `bytes` start as a RIFF WAVE file does.
bool IsRiffWave(const std::vector<unsigned char>& bytes);

// Looks through a RIFF WAVE image for its format, its `fact` count and its
// data chunk; what it cannot find stays 0. Why the library refuses a file
// is the library's to say (its failure log).
WaveFile InspectWave(std::vector<unsigned char> bytes);

// A WAVE written to a pipe cannot go back to write its sizes: its data chunk
// claims a placeholder (0, 0x7FFFF000, 0xFFFFFFFF, or anything more than
// followed it). Once the whole stream is read, this writes the length it
// really had into `bytes`' data and RIFF sizes, in whole blocks; a RIFF size
// of 0 before a data chunk that fits becomes what the file holds. False when
// there was nothing to mend (no such data chunk, or sizes that fit).
bool MendStreamedSizes(std::vector<unsigned char>& bytes);

// Whether `bytes` are such a streamed WAVE saved to a file: a data size of
// 0, 0x7FFFF000 or 0xFFFFFFFF with another length after it, or a RIFF size
// of 0, and at least a frame of data. A file whose sizes claim any other
// length it does not hold is damaged, not streamed, and is left as it is.
bool HasPlaceholderSize(const std::vector<unsigned char>& bytes);

}  // namespace zarnplay
