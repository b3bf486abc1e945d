#include "decode/ima_adpcm.h"

#include "decode/refusal.h"

namespace zarndsnd::decode {

namespace {

// The quantizer's step sizes, and how each 4-bit code moves the index into
// them, from the IMA Digital Audio Focus and Technical Working Groups'
// recommended practices.
constexpr std::int16_t kStepSizes[kImaMaxStepIndex + 1] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kIndexSteps[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

constexpr DWORD kHeaderBytes = 4;
constexpr DWORD kWordBytes = 4;
constexpr DWORD kWordSamples = 8;

struct Channel {
    int predicted;
    int index;

    std::int16_t Next(unsigned code) {
        const int step = kStepSizes[index];
        // The recommendation's sum of shifted steps, not a multiplication:
        // the two differ in their rounding.
        int difference = step >> 3;
        if (code & 4) difference += step;
        if (code & 2) difference += step >> 1;
        if (code & 1) difference += step >> 2;
        predicted += (code & 8) ? -difference : difference;
        if (predicted > 32767) predicted = 32767;
        if (predicted < -32768) predicted = -32768;
        index += kIndexSteps[code & 7];
        if (index < 0) index = 0;
        if (index > kImaMaxStepIndex) index = kImaMaxStepIndex;
        return static_cast<std::int16_t>(predicted);
    }
};

}  // namespace

const char* DecodeImaBlock(const std::uint8_t* block, DWORD channels, DWORD frames, DWORD block_number,
                           std::int16_t* out) {
    if (frames == 0) return nullptr;
    for (DWORD c = 0; c < channels; ++c) {
        const std::uint8_t* header = block + c * kHeaderBytes;
        const int index = header[2];
        if (index > kImaMaxStepIndex)
            return Refusal("IMA ADPCM block %u, channel %u: step index %d is out of range (0 to %d)",
                           unsigned{block_number}, unsigned{c}, index, kImaMaxStepIndex);
        Channel channel{static_cast<std::int16_t>(header[0] | (header[1] << 8)), index};
        std::int16_t* sample = out + c;
        *sample = static_cast<std::int16_t>(channel.predicted);
        // Sample k after the header sits in word k / 8 of this channel, low
        // nibble first.
        const std::uint8_t* words = block + channels * kHeaderBytes + c * kWordBytes;
        for (DWORD k = 0; k + 1 < frames; ++k) {
            const std::uint8_t byte = words[(k / kWordSamples) * channels * kWordBytes + (k % kWordSamples) / 2];
            sample += channels;
            *sample = channel.Next((k & 1) != 0 ? byte >> 4 : byte & 0x0F);
        }
    }
    return nullptr;
}

}  // namespace zarndsnd::decode
