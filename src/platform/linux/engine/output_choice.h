// Which output a device object is made for: the environment variable
// ZARNDSND_OUTPUT for the default device ("alsa", "alsa:NAME", "null",
// "wav:PATH"; unset means ALSA's default device).
#pragma once

#include <optional>
#include <string>

namespace zarndsnd::engine {

struct OutputChoice {
    enum class Kind { Alsa, Null, Wav };
    Kind kind = Kind::Alsa;
    std::string argument;  // the ALSA PCM name or the wav path; empty for defaults
};

// Parses a ZARNDSND_OUTPUT value; null means unset. Nothing for a value that
// names no output.
std::optional<OutputChoice> ParseOutputChoice(const char* value);

}  // namespace zarndsnd::engine
