/*
 * Matches a setting against a table of names and splits off what follows the colon.
 */
#include "platform/linux/engine/output_choice.h"

#include <string_view>

namespace zarndsnd::engine {

namespace {

struct Name {
    std::string_view name;
    OutputChoice::Kind kind;
    bool argument;  // "NAME:ARGUMENT" taken; false: the name alone, or with an argument
};

constexpr Name kNames[] = {
    {"null", OutputChoice::Kind::Null, false},
    {"alsa", OutputChoice::Kind::Alsa, false},
    {"pulse", OutputChoice::Kind::Pulse, false},
    {"wav", OutputChoice::Kind::Wav, true},
    {"wav-float", OutputChoice::Kind::WavFloat, true},
};

}  // namespace

std::optional<OutputChoice> ParseOutputChoice(const char* value) {
    if (value == nullptr) return OutputChoice{};
    const std::string_view text(value);
    for (const Name& name : kNames) {
        // "wav" also begins "wav-float:PATH", but the rest then starts with a dash, fails both
        // tests, and the loop reaches the longer name.
        if (!text.starts_with(name.name)) continue;
        const std::string_view rest = text.substr(name.name.size());
        if (rest.empty() && !name.argument) return OutputChoice{name.kind, {}};
        // Only the first colon separates, so "alsa:hw:0" gives "hw:0"; "pulse:" with nothing after
        // it is refused.
        if (rest.size() > 1 && rest[0] == ':') return OutputChoice{name.kind, std::string(rest.substr(1))};
    }
    return std::nullopt;
}

}  // namespace zarndsnd::engine
