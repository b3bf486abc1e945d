#include "decode/g711.h"

#include <array>

namespace zarndsnd::decode {

namespace {

// A µ-law code is sent with every bit inverted. Of what is left, the top bit
// is the sign (set: negative), three bits the segment and four the step in
// it: the 14-bit value is (2·step + 33)·2^segment − 33, here times 4.
constexpr std::int16_t MuLaw(std::uint8_t code) {
    const unsigned bits = static_cast<std::uint8_t>(~code);
    const unsigned segment = (bits >> 4) & 7;
    const unsigned step = bits & 0x0F;
    const int magnitude = static_cast<int>(((step << 3) + 132) << segment) - 132;
    return static_cast<std::int16_t>((bits & 0x80) != 0 ? -magnitude : magnitude);
}

// An A-law code is sent with its even bits inverted. Of what is left, the top
// bit is the sign (set: positive), then segment and step: the 13-bit value is
// 2·step + 1 in segment 0 and (2·step + 33)·2^(segment − 1) above, here
// times 8.
constexpr std::int16_t ALaw(std::uint8_t code) {
    const unsigned bits = code ^ 0x55u;
    const unsigned segment = (bits >> 4) & 7;
    const unsigned step = bits & 0x0F;
    const int magnitude = segment == 0 ? static_cast<int>((step << 4) + 8)
                                       : static_cast<int>(((step << 4) + 264) << (segment - 1));
    return static_cast<std::int16_t>((bits & 0x80) != 0 ? magnitude : -magnitude);
}

template <std::int16_t (*Expand)(std::uint8_t)>
constexpr std::array<std::int16_t, 256> Table() {
    std::array<std::int16_t, 256> table{};
    for (unsigned code = 0; code < 256; ++code) table[code] = Expand(static_cast<std::uint8_t>(code));
    return table;
}

constexpr std::array<std::int16_t, 256> kMuLaw = Table<MuLaw>();
constexpr std::array<std::int16_t, 256> kALaw = Table<ALaw>();

// Code points of the recommendation's tables.
static_assert(kMuLaw[0xFF] == 0 && kMuLaw[0x7F] == 0);
static_assert(kMuLaw[0x80] == 32124 && kMuLaw[0x00] == -32124);
static_assert(kALaw[0xD5] == 8 && kALaw[0x55] == -8);
static_assert(kALaw[0xAA] == 32256 && kALaw[0x2A] == -32256);

}  // namespace

std::int16_t MuLawToLinear(std::uint8_t code) { return kMuLaw[code]; }
std::int16_t ALawToLinear(std::uint8_t code) { return kALaw[code]; }

void DecodeG711(Encoding encoding, const std::uint8_t* in, std::size_t count, std::int16_t* out) {
    const std::int16_t* table = encoding == Encoding::ALaw ? kALaw.data() : kMuLaw.data();
    for (std::size_t i = 0; i < count; ++i) out[i] = table[in[i]];
}

}  // namespace zarndsnd::decode
