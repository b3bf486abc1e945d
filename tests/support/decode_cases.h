// Encoded WAVE images the library must treat alike on both platforms: the
// ones it decodes (how many frames each sound keeps) and the ones it refuses
// before any buffer is made (and a word of the reason it keeps).
#pragma once

#include <cstdint>
#include <vector>

#include "support/wave_builder.h"

namespace zarndsnd::testing {

struct DecodeCase {
    const char* what;
    Bytes image;
    std::uint32_t frames;  // loads: the frames the sound keeps
    std::uint16_t channels;
    std::uint32_t rate;
    // Null: the image loads. Otherwise it is refused, and this is a piece of
    // the reason the loader keeps.
    const char* reason;
};

std::vector<DecodeCase> DecodeCases();

}  // namespace zarndsnd::testing
