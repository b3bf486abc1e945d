// Tones for zarnplay's --sequence and what a capture of them holds: each
// tone on the side other than the one before, so that where one ends and
// the next begins is told apart in the output whatever overlap there is.
// Used by the player's tests and by the hand-over's benchmark.
#pragma once

#include <string>
#include <vector>

#include "wave_file.h"
#include "wave_writer.h"

namespace zarnplay::testing {

// A 440 Hz tone of `seconds` at `amplitude`, on every channel.
std::vector<float> Tone(const chime::SampleFormat& format, double seconds, float amplitude = 0.5f);

// A list to play one after another, and how.
struct SequenceCase {
    const char* name;
    std::vector<chime::SampleFormat> formats;
    std::vector<double> seconds;
    std::vector<std::string> options;  // besides --sequence and the output
    bool stopped = false;              // the last one is stopped (--seconds) before its end
};

// The hand-overs worth looking at: at the output's rate, ending inside a
// mixing period, resampled and of other widths, from memory, at half the
// rate, and a file of a minute, slow to load and fill, after one of a second.
const std::vector<SequenceCase>& SequenceCases();

// Writes `c`'s files into `dir`, each tone on one side; their paths.
std::vector<std::string> WriteSequence(const std::string& dir, const SequenceCase& c);

// Where each of `files` tones is heard in a 16-bit stereo capture, in
// seconds from its start; fewer where a tone is not heard.
struct HeardSpan {
    double first = 0.0;
    double last = 0.0;
};
std::vector<HeardSpan> HeardSpans(const WaveFile& capture, std::size_t files);

// Milliseconds from each tone's last audible frame to the next one's first
// (negative where two overlap).
std::vector<double> Gaps(const std::vector<HeardSpan>& spans);

}  // namespace zarnplay::testing
