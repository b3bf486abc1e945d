// Format records the library must treat alike on both platforms: what the
// Linux engine plays the system's DirectSound plays, and what one refuses
// the other refuses. WAVE_FORMAT_EXTENSIBLE records above all, and plain
// multichannel ones.
#pragma once

#include <vector>

#include "support/wave_builder.h"

namespace zarndsnd::testing {

struct FormatCase {
    const char* what;
    FormatFields fields;
    bool plays;
};

std::vector<FormatCase> SharedFormatCases();

// Changes to a record, for cases of either kind.
FormatFields WithByteRate(FormatFields fields, std::uint32_t byte_rate);
// cbSize `size`, with the extension cut or zero-padded to it.
FormatFields WithExtensionSize(FormatFields fields, std::uint16_t size);
// Byte `at` (0 to 15) of an extensible record's sub-format GUID.
FormatFields WithGuidByte(FormatFields fields, std::size_t at, std::uint8_t value);

}  // namespace zarndsnd::testing
