// Microsoft ADPCM blocks as a WAVE file holds them, to 16-bit PCM, with the
// coefficient set the format record stores.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace zarndsnd::decode {

// Decodes the first `frames` frames (at most the block's samples per block,
// which are at least 2) of one block of `channels` interleaved channels into
// `out` (frames × channels values); at most kMaxChannels channels. `coefficients` are `coefficient_count`
// pairs of little-endian 16-bit values, as the record stores them. Reads no
// more of the block than `frames` need. Null, or why the block cannot be
// decoded; `block_number` (counted from 0) names it there.
const char* DecodeMsBlock(const std::uint8_t* block, DWORD channels, DWORD frames, const std::uint8_t* coefficients,
                          DWORD coefficient_count, DWORD block_number, std::int16_t* out);

}  // namespace zarndsnd::decode
