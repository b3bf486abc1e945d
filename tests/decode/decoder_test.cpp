// The decoders on bytes in memory, no device: G.711's tables, the layout of
// IMA and Microsoft ADPCM blocks (which nibble, which channel, which header
// field goes where), their arithmetic where a slip would show, and the
// reasons a block is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decode/encoded_format.h"
#include "decode/g711.h"
#include "decode/ima_adpcm.h"
#include "decode/ms_adpcm.h"

namespace zarndsnd::decode {
namespace {

using Samples = std::vector<std::int16_t>;

TEST(G711, CodePointsAndSymmetry) {
    // Zero, the smallest steps and full scale.
    EXPECT_EQ(MuLawToLinear(0xFF), 0);
    EXPECT_EQ(MuLawToLinear(0x7F), 0);
    EXPECT_EQ(MuLawToLinear(0xFE), 8);
    EXPECT_EQ(MuLawToLinear(0xF0), 120);
    EXPECT_EQ(MuLawToLinear(0xEF), 132);
    EXPECT_EQ(MuLawToLinear(0x80), 32124);
    EXPECT_EQ(ALawToLinear(0xD5), 8);
    EXPECT_EQ(ALawToLinear(0xD4), 24);
    EXPECT_EQ(ALawToLinear(0xC5), 264);
    EXPECT_EQ(ALawToLinear(0xAA), 32256);
    for (unsigned code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        // The sign bit alone tells a value from its negative.
        EXPECT_EQ(MuLawToLinear(static_cast<std::uint8_t>(code ^ 0x80)), -MuLawToLinear(static_cast<std::uint8_t>(code)));
        EXPECT_EQ(ALawToLinear(static_cast<std::uint8_t>(code ^ 0x80)), -ALawToLinear(static_cast<std::uint8_t>(code)));
    }
    // Positive µ-law codes fall from 0x80 (loudest) to 0xFF (zero); A-law's
    // inverted even bits take the order away, undone here.
    for (unsigned code = 0x80; code < 0xFF; ++code)
        EXPECT_GT(MuLawToLinear(static_cast<std::uint8_t>(code)), MuLawToLinear(static_cast<std::uint8_t>(code + 1)));
    for (unsigned step = 0x80; step < 0xFF; ++step)
        EXPECT_LT(ALawToLinear(static_cast<std::uint8_t>(step ^ 0x55)), ALawToLinear(static_cast<std::uint8_t>((step + 1) ^ 0x55)));
}

TEST(ImaAdpcm, MonoBlockStepByStep) {
    // Sample 0 at step index 0, then the codes 4, 7, 0xC, 0, low nibble first.
    const std::uint8_t block[] = {0, 0, 0, 0, 0x74, 0x0C, 0, 0};
    Samples out(5);
    ASSERT_EQ(DecodeImaBlock(block, 1, 5, 0, out.data()), nullptr);
    // Steps 7, 9 (index 2), 19 (index 10), 23 (index 12).
    EXPECT_EQ(out, (Samples{0, 7, 23, 2, 4}));
}

TEST(ImaAdpcm, StereoWordsTakeTurnsAndClampAtFullScale) {
    // Left starts at 32760, right at -100; one word of eight codes each.
    const std::uint8_t block[] = {0xF8, 0x7F, 40, 0, 0x9C, 0xFF, 0, 0,   // headers
                                  0x77, 0x77, 0x77, 0x77,                // left: 7s
                                  0x0C, 0, 0, 0};                        // right: 0xC, then 0s
    Samples out(2 * 9);
    ASSERT_EQ(DecodeImaBlock(block, 2, 9, 0, out.data()), nullptr);
    EXPECT_EQ(out[0], 32760);
    EXPECT_EQ(out[1], -100);
    for (int frame = 1; frame < 9; ++frame) EXPECT_EQ(out[2 * frame], 32767) << frame;
    EXPECT_EQ(out[3], -107);  // step 7: 7 + 7 / 8
    EXPECT_EQ(out[5], -106);  // index 2 now: step 9, of which code 0 adds 9 / 8
}

TEST(ImaAdpcm, StepIndexPastTheTableIsRefusedNamingBlockAndChannel) {
    const std::uint8_t block[] = {0, 0, 10, 0, 0, 0, 89, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Samples out(2 * 9);
    const char* reason = DecodeImaBlock(block, 2, 9, 3, out.data());
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(std::string(reason), "IMA ADPCM block 3, channel 1: step index 89 is out of range (0 to 88)");
}

// The standard seven coefficient pairs, as a record stores them.
std::vector<std::uint8_t> StandardCoefficients() {
    const int pairs[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    std::vector<std::uint8_t> bytes;
    for (const auto& pair : pairs)
        for (int value : pair) {
            bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
        }
    return bytes;
}

TEST(MsAdpcm, MonoBlockOlderSampleFirstHighNibbleFirst) {
    // Predictor 0 (256, 0), delta 16, newer sample 100, older 50; codes 1, 0xF.
    const std::uint8_t block[] = {0, 16, 0, 100, 0, 50, 0, 0x1F};
    const auto coefficients = StandardCoefficients();
    Samples out(4);
    ASSERT_EQ(DecodeMsBlock(block, 1, 4, coefficients.data(), 7, 0, out.data()), nullptr);
    EXPECT_EQ(out, (Samples{50, 100, 116, 100}));
}

TEST(MsAdpcm, PredictionRoundsDownAndDeltaAdapts) {
    // Predictor 4 (240, 0) on -1 predicts -240 / 256: -1 rounded down, not 0;
    // code 0 keeps it and takes delta 100 to 100 · 230 / 256 = 89. Then code
    // 7: -1 + 7 · 89.
    const std::uint8_t block[] = {4, 100, 0, 0xFF, 0xFF, 0, 0, 0x07};
    const auto coefficients = StandardCoefficients();
    Samples out(4);
    ASSERT_EQ(DecodeMsBlock(block, 1, 4, coefficients.data(), 7, 0, out.data()), nullptr);
    EXPECT_EQ(out, (Samples{0, -1, -1, 622}));
}

TEST(MsAdpcm, StereoHeaderFieldsPerChannelAndCodesTakingTurns) {
    // Predictors 0, 0; deltas 16, 16; newer 10, -10; older 5, -5; codes: left
    // 1, right 0.
    const std::uint8_t block[] = {0, 0, 16, 0, 16, 0, 10, 0, 0xF6, 0xFF, 5, 0, 0xFB, 0xFF, 0x10};
    const auto coefficients = StandardCoefficients();
    Samples out(6);
    ASSERT_EQ(DecodeMsBlock(block, 2, 3, coefficients.data(), 7, 0, out.data()), nullptr);
    EXPECT_EQ(out, (Samples{5, -5, 10, -10, 26, -10}));
}

TEST(MsAdpcm, PredictorPastTheTableIsRefusedNamingBlockAndChannel) {
    const std::uint8_t block[] = {0, 7, 16, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const auto coefficients = StandardCoefficients();
    Samples out(6);
    const char* reason = DecodeMsBlock(block, 2, 3, coefficients.data(), 7, 12, out.data());
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(std::string(reason), "MS ADPCM block 12, channel 1: predictor 7 is past the table of 7");
}

TEST(DecodedFormat, SixteenBitPcmKeepingAnExtensibleSourcesChannelMask) {
    EncodedFormat plain;
    plain.channels = 2;
    plain.rate = 22050;
    ASSERT_EQ(DecodedFormatBytes(plain), 18u);
    WAVEFORMATEX record{};
    WriteDecodedFormat(plain, &record);
    EXPECT_EQ(record.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(record.nChannels, 2);
    EXPECT_EQ(record.nSamplesPerSec, 22050u);
    EXPECT_EQ(record.nAvgBytesPerSec, 88200u);
    EXPECT_EQ(record.nBlockAlign, 4);
    EXPECT_EQ(record.wBitsPerSample, 16);
    EXPECT_EQ(record.cbSize, 0);

    EncodedFormat extensible = plain;
    extensible.channels = 6;
    extensible.extensible = true;
    extensible.channel_mask = 0x3F;
    ASSERT_EQ(DecodedFormatBytes(extensible), 40u);
    std::uint8_t bytes[40];
    WriteDecodedFormat(extensible, bytes);
    const std::uint8_t expected_extension[22] = {16,   0,    0x3F, 0,    0,    0,    1,    0,
                                                 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 0xFFFE);
    EXPECT_EQ(bytes[16] | bytes[17] << 8, 22);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes + 18, bytes + 40),
              std::vector<std::uint8_t>(expected_extension, expected_extension + 22));
}

}  // namespace
}  // namespace zarndsnd::decode
