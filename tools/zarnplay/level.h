// An estimate of how loud a sound is at a moment of its playback. The library
// reports no levels, so this looks at the file's own samples where the play
// position should be by now, going by elapsed time and the playback rate.
#pragma once

#include <cstdint>
#include <optional>

#include "wave_file.h"

namespace zarnplay {

// The frame the playback should have reached after `elapsed` seconds at
// `rate` frames per second; wrapped for a looping sound, held at the end for
// a one-shot one.
std::uint64_t ExpectedFrame(const WaveFile& wave, double elapsed, double rate, bool looping);

// Whether the level of `format`'s samples can be estimated: PCM and float.
// The compressed encodings are decoded by the library alone, so the player
// gives no level for them.
bool EstimatesLevel(const WaveFormat& format);

// The peak of the samples around `frame` (over about `window` frames, every
// channel) in decibels of full scale, `gain_db` added; nothing for silence.
std::optional<double> PeakLevelDb(const WaveFile& wave, std::uint64_t frame, std::uint64_t window, double gain_db);

}  // namespace zarnplay
