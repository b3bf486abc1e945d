#include "chosen_output.h"

namespace zarnplay {

const char kHeardNowhereLine[] =
    "nothing will be heard: no sound server answered and ALSA's default device did not open, so the sound goes "
    "to the null output; --output wav:out.wav writes it to a file instead";

ChosenOutput ChooseOutput(const char* set, const std::function<bool(const std::string& output)>& open) {
    if (set != nullptr) return ChosenOutput{open(set) ? set : "", false};
    for (const char* output : kDefaultOutputs) {
        if (open(output)) return ChosenOutput{output, true};
    }
    return ChosenOutput{"", true};
}

std::string OutputLine(const ChosenOutput& output) {
    return "Output: " + output.name + (output.by_default ? " (chosen by default)" : "");
}

bool HeardNowhere(const ChosenOutput& output) { return output.by_default && output.name == "null"; }

}  // namespace zarnplay
