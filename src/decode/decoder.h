// A whole encoded sound to 16-bit PCM: how much it decodes to, and the
// decoding itself, block by block. Pure logic on bytes in memory; the sound
// loader reads the source and keeps the result.
#pragma once

#include <cstdint>

#include "decode/encoded_format.h"
#include "platform/types.h"

namespace zarndsnd::decode {

struct DecodedSize {
    DWORD frames = 0;
    DWORD bytes = 0;  // frames × channels × 2
};

// The frames of `data_bytes` encoded bytes: every whole block (a partial
// last one is dropped), and no more than `fact_frames` where the source has
// a fact chunk that counts any (0: none). Null and `size` filled, or why
// there is nothing to decode or too much to keep.
const char* SizeOfDecoded(const EncodedFormat& format, DWORD data_bytes, DWORD fact_frames, DecodedSize* size);

// Decodes the first `frames` frames (as SizeOfDecoded gave them) of `data`
// into `out`. Reads only the blocks those frames lie in. Null, or why a
// block cannot be decoded.
const char* Decode(const EncodedFormat& format, const std::uint8_t* data, DWORD frames, std::int16_t* out);

}  // namespace zarndsnd::decode
