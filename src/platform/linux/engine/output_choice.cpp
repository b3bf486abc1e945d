#include "platform/linux/engine/output_choice.h"

#include <string_view>

namespace zarndsnd::engine {

std::optional<OutputChoice> ParseOutputChoice(const char* value) {
    if (value == nullptr) return OutputChoice{};
    const std::string_view text(value);
    if (text == "null") return OutputChoice{OutputChoice::Kind::Null, {}};
    if (text == "alsa") return OutputChoice{OutputChoice::Kind::Alsa, {}};
    if (text.starts_with("alsa:") && text.size() > 5)
        return OutputChoice{OutputChoice::Kind::Alsa, std::string(text.substr(5))};
    if (text.starts_with("wav:") && text.size() > 4)
        return OutputChoice{OutputChoice::Kind::Wav, std::string(text.substr(4))};
    return std::nullopt;
}

}  // namespace zarndsnd::engine
