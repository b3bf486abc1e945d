// Encodes floating-point samples as a RIFF WAVE image in one of the sample
// formats a WAVE file can carry, including those the engine refuses, so that
// the same generator makes playable sounds and the player's bad inputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace chime {

struct SampleFormat {
    int bits = 16;             // 8 (unsigned), 16, 24 or 32 (signed), or 32 with is_float
    bool is_float = false;     // IEEE float samples (format tag 3)
    int channels = 2;
    std::uint32_t rate = 44100;
    bool extensible = false;   // a WAVE_FORMAT_EXTENSIBLE header instead of the plain one
};

// `samples` are interleaved frames in -1..1; values outside are clipped.
std::vector<unsigned char> EncodeWave(const SampleFormat& format, const std::vector<float>& samples);

// The header of a WAVE image whose data chunk of `data_bytes` follows it,
// for a writer that puts the samples in itself (padded to an even length
// when `data_bytes` is odd).
std::vector<unsigned char> WaveHeader(const SampleFormat& format, std::uint32_t data_bytes);

// Writes `image` to `path`; false (with errno set) when the file cannot be written.
bool WriteFile(const std::string& path, const std::vector<unsigned char>& image);

}  // namespace chime
