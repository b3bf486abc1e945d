// How zarnplay names what it opened, in the header line it prints for each
// file on a terminal: "chime.wav  16-bit PCM, stereo, 44100 Hz, 0:01.5".
#pragma once

#include <cstdint>
#include <string>

#include "wave_file.h"

namespace zarnplay {

// The sample format: "16-bit PCM", "24-bit PCM (extensible)", "32-bit float",
// "32-bit float (extensible)"; the compressed encodings by name alone
// ("IMA ADPCM", "MS ADPCM", "A-law", "µ-law"); any other tag by its number.
std::string SampleFormatText(const WaveFormat& format);

// "mono", "stereo", or "6 channels".
std::string ChannelText(std::uint16_t channels);

// The format, the channels, the rate and how long `frames` last at that rate:
// "16-bit PCM, stereo, 44100 Hz, 0:01.5"; `compact` for a narrow terminal:
// "16-bit PCM 2ch 44100Hz 0:01.5". `encoding`, when given, names what the
// file held before the player decoded it ("FLAC, 16-bit") in place of the
// sample format.
std::string FormatText(const WaveFormat& format, std::uint64_t frames, bool compact = false,
                       const std::string& encoding = {});

}  // namespace zarnplay
