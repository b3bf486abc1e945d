#include "decode/ms_adpcm.h"

#include "decode/encoded_format.h"
#include "decode/refusal.h"

namespace zarndsnd::decode {

namespace {

// How each 4-bit code scales the quantizer's delta, in 1/256ths, and the
// smallest delta, from Microsoft's description of the format.
constexpr int kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
constexpr int kMinDelta = 16;
// A delta this large already takes every code but 0 to full scale; held
// there, it keeps a forged block's arithmetic inside 32 bits.
constexpr int kMaxDelta = 1 << 24;

constexpr DWORD kHeaderBytes = 7;

int Signed16(const std::uint8_t* at) { return static_cast<std::int16_t>(at[0] | (at[1] << 8)); }

struct Channel {
    int coefficient1;
    int coefficient2;
    int delta;
    int sample1;  // the newer of the two samples before
    int sample2;

    std::int16_t Next(unsigned code) {
        // Two full-scale products overflow 32 bits together. The sum is
        // scaled down by a shift, which rounds towards minus infinity, as
        // the encoders that write these files predict.
        const int predicted = static_cast<int>(
            (static_cast<std::int64_t>(sample1) * coefficient1 + static_cast<std::int64_t>(sample2) * coefficient2) >>
            8);
        const int error = code >= 8 ? static_cast<int>(code) - 16 : static_cast<int>(code);
        int sample = predicted + error * delta;
        if (sample > 32767) sample = 32767;
        if (sample < -32768) sample = -32768;
        delta = static_cast<int>(static_cast<std::int64_t>(delta) * kAdaptation[code] / 256);
        if (delta < kMinDelta) delta = kMinDelta;
        if (delta > kMaxDelta) delta = kMaxDelta;
        sample2 = sample1;
        sample1 = sample;
        return static_cast<std::int16_t>(sample);
    }
};

}  // namespace

const char* DecodeMsBlock(const std::uint8_t* block, DWORD channels, DWORD frames, const std::uint8_t* coefficients,
                          DWORD coefficient_count, DWORD block_number, std::int16_t* out) {
    if (frames == 0) return nullptr;
    // The header: every channel's predictor byte, then every channel's
    // delta, newer sample and older sample, 16 bits each.
    Channel state[kMaxChannels];
    for (DWORD c = 0; c < channels; ++c) {
        const DWORD predictor = block[c];
        if (predictor >= coefficient_count)
            return Refusal("MS ADPCM block %u, channel %u: predictor %u is past the table of %u", unsigned{block_number},
                           unsigned{c}, unsigned{predictor}, unsigned{coefficient_count});
        Channel& channel = state[c];
        channel.coefficient1 = Signed16(coefficients + 4 * predictor);
        channel.coefficient2 = Signed16(coefficients + 4 * predictor + 2);
        channel.delta = Signed16(block + channels + 2 * c);
        channel.sample1 = Signed16(block + 3 * channels + 2 * c);
        channel.sample2 = Signed16(block + 5 * channels + 2 * c);
        // The older sample plays first.
        out[c] = static_cast<std::int16_t>(channel.sample2);
        if (frames > 1) out[channels + c] = static_cast<std::int16_t>(channel.sample1);
    }
    // Then one code a sample, high nibble first, the channels taking turns.
    const std::uint8_t* codes = block + channels * kHeaderBytes;
    const DWORD count = frames > 2 ? (frames - 2) * channels : 0;
    std::int16_t* sample = out + 2 * channels;
    for (DWORD i = 0; i < count; ++i) {
        const std::uint8_t byte = codes[i / 2];
        *sample++ = state[i % channels].Next((i & 1) != 0 ? byte & 0x0F : byte >> 4);
    }
    return nullptr;
}

}  // namespace zarndsnd::decode
