// Which output zarnplay's device plays through, for its header line, and
// the warning where nothing will be heard.
#pragma once

#include <functional>
#include <string>

namespace zarnplay {

struct ChosenOutput {
    std::string name;         // "pulse", "alsa:hw:1", "wav:out.wav"...; empty when no device opened
    bool by_default = false;  // ZARNDSND_OUTPUT was unset: the first of the default outputs that opened
};

// The outputs the library itself tries, in its order, when ZARNDSND_OUTPUT
// is unset: a sound server that answers, ALSA's default device, the null
// output.
inline constexpr const char* kDefaultOutputs[] = {"pulse", "alsa", "null"};

// Opens the device through `open`, which sets ZARNDSND_OUTPUT to the value
// it is given and asks the library for the device. With `set` (the variable's
// value, null when unset) that value alone is tried; unset, the default
// outputs are tried one by one, as the library would, so that the player
// knows which one answered.
ChosenOutput ChooseOutput(const char* set, const std::function<bool(const std::string& output)>& open);

// "Output: pulse (chosen by default)", "Output: wav:out.wav".
std::string OutputLine(const ChosenOutput& output);

// Whether nothing will be heard: the null output, taken because neither a
// sound server nor ALSA's default device could be opened.
bool HeardNowhere(const ChosenOutput& output);

// The one line that says so, and what to do instead.
extern const char kHeardNowhereLine[];

}  // namespace zarnplay
