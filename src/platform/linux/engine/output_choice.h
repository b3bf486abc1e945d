// Which output a device object is made for: the environment variable
// ZARNDSND_OUTPUT for the default device ("pulse", "pulse:SINK", "alsa",
// "alsa:NAME", "null", "wav:PATH", "wav-float:PATH"; unset means the first
// that opens of a sound server that answers, ALSA's default device and the
// null output).
#pragma once

#include <optional>
#include <string>

namespace zarndsnd::engine {

struct OutputChoice {
    enum class Kind { Automatic, Pulse, Alsa, Null, Wav, WavFloat };
    Kind kind = Kind::Automatic;
    std::string argument;  // the sink, the ALSA PCM name or the wav path; empty for defaults
};

// Parses a ZARNDSND_OUTPUT value; null means unset. Nothing for a value that
// names no output.
std::optional<OutputChoice> ParseOutputChoice(const char* value);

}  // namespace zarndsnd::engine
