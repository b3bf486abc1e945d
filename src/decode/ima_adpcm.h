// IMA (DVI) ADPCM blocks as a WAVE file holds them, to 16-bit PCM.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace zarndsnd::decode {

// The highest step index; a block header naming a higher one is refused.
inline constexpr int kImaMaxStepIndex = 88;

// Decodes the first `frames` frames (at most the block's samples per block)
// of one block of `channels` interleaved channels into `out` (frames ×
// channels values). The block's bytes are `block`; it reads no more of them
// than `frames` need. Null, or why the block cannot be decoded; `block_number`
// (counted from 0) names it there.
const char* DecodeImaBlock(const std::uint8_t* block, DWORD channels, DWORD frames, DWORD block_number,
                           std::int16_t* out);

}  // namespace zarndsnd::decode
