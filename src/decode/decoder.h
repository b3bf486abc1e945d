// A whole encoded sound to what a buffer plays (encoded_format.h): how much
// it decodes to, and the decoding itself, block by block. Pure logic on
// bytes in memory; the sound loader reads the source and keeps the result.
#pragma once

#include <cstdint>

#include "decode/encoded_format.h"
#include "platform/types.h"

namespace zarndsnd::decode {

struct DecodedSize {
    DWORD frames = 0;
    DWORD bytes = 0;  // frames × channels × DecodedSampleBytes
};

// The frames of `data_bytes` encoded bytes. Where the source's fact chunk
// counts `fact_frames` (0: none) that end inside the last block the data
// hold, those frames, as far as the data hold them (a cut last block gives
// the samples it holds whole). Otherwise every whole block, a cut last one
// dropped. Null and `size` filled, or why there is nothing to decode or too
// much to keep.
const char* SizeOfDecoded(const EncodedFormat& format, DWORD data_bytes, DWORD fact_frames, DecodedSize* size);

// Decodes the first `frames` frames (as SizeOfDecoded gave them) of `data`
// into `out` (SizeOfDecoded's bytes, aligned for the decoded samples).
// Reads only the bytes those frames lie in. Null, or why a block cannot be
// decoded.
const char* Decode(const EncodedFormat& format, const std::uint8_t* data, DWORD frames, void* out);

}  // namespace zarndsnd::decode
