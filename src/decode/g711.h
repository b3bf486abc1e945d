// G.711 µ-law and A-law, one byte a sample, expanded to 16-bit linear PCM as
// the ITU recommendation's decoding tables give it: the reconstruction value
// of each code, scaled from µ-law's 14 and A-law's 13 bits to 16.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/encoded_format.h"

namespace zarndsnd::decode {

std::int16_t MuLawToLinear(std::uint8_t code);
std::int16_t ALawToLinear(std::uint8_t code);

// `count` codes of `encoding` (MuLaw or ALaw) from `in` to `out`.
void DecodeG711(Encoding encoding, const std::uint8_t* in, std::size_t count, std::int16_t* out);

}  // namespace zarndsnd::decode
