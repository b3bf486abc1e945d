// WAVE images for zarnplay's tests, made by the chime's writer, and the
// offsets of their fields for spoiling them.
#pragma once

#include <cstddef>
#include <vector>

#include "wave_writer.h"

namespace zarnplay {

// Offsets in an image with a plain 16-byte PCM format chunk.
constexpr std::size_t kFmtSize = 16, kTag = 20, kChannels = 22, kRate = 24, kBits = 34, kDataSize = 40;
// And in one with a WAVE_FORMAT_EXTENSIBLE format chunk.
constexpr std::size_t kExtensionSize = 36, kValidBits = 38, kSubFormat = 44;

using Image = std::vector<unsigned char>;

inline Image Encode(chime::SampleFormat format, std::size_t frames = 100) {
    return chime::EncodeWave(format, std::vector<float>(frames * format.channels, 0.5f));
}

inline void Put16(Image& image, std::size_t at, unsigned value) {
    image[at] = static_cast<unsigned char>(value);
    image[at + 1] = static_cast<unsigned char>(value >> 8);
}

inline void Put32(Image& image, std::size_t at, unsigned value) {
    Put16(image, at, value & 0xFFFF);
    Put16(image, at + 2, value >> 16);
}

}  // namespace zarnplay
