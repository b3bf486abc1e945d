/*
 * Checks how loud a file is at a moment of its playback. ExpectedFrame turns elapsed seconds into
 * a frame of the file, and PeakLevelDb gives the peak near that frame in dB, or no value where
 * there is only silence or nothing left. The tests read HalfLoudSecond, where frames 0 to 499 are
 * silent and 500 to 999 peak at 0.5.
 */
#include "level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "wave_writer.h"

namespace zarnplay {
namespace {

// One second at 1000 Hz: silence, then half a second at half of full scale.
WaveFile HalfLoudSecond(chime::SampleFormat format) {
    std::vector<float> samples(1000 * format.channels, 0.0f);
    // Samples are interleaved, so frame 500 begins at index 500 * channels. The sign alternates by
    // index, not by frame, which leaves the peak at 0.5 for every channel count.
    for (std::size_t i = 500 * format.channels; i < samples.size(); ++i) samples[i] = (i % 2) ? 0.5f : -0.5f;
    return InspectWave(chime::EncodeWave(format, samples));
}

TEST(Level, ReadsThePeakWhereThePlaybackShouldBe) {
    for (const chime::SampleFormat& f : {chime::SampleFormat{8, false, 1, 1000, false}, {16, false, 2, 1000, false},
                                         {24, false, 1, 1000, false}, {32, false, 2, 1000, false},
                                         {32, true, 1, 1000, false}, {24, false, 6, 1000, true},
                                         {32, true, 4, 1000, true}}) {
        const WaveFile wave = HalfLoudSecond(f);
        ASSERT_GT(wave.data_size, 0u);
        EXPECT_FALSE(PeakLevelDb(wave, ExpectedFrame(wave, 0.2, 1000, false), 50, 0.0)) << f.bits;
        const std::optional<double> loud = PeakLevelDb(wave, ExpectedFrame(wave, 0.7, 1000, false), 50, 0.0);
        ASSERT_TRUE(loud) << f.bits;
        // Half of full scale is about -6.02 dB; the tolerance leaves room for rounding in narrow
        // samples.
        EXPECT_NEAR(*loud, 20 * std::log10(0.5), 0.2) << f.bits;
        EXPECT_NEAR(*PeakLevelDb(wave, 700, 50, -20.0), *loud - 20.0, 1e-9) << "the volume lowers it";
    }
}

TEST(Level, IgnoresTheBitsBelowTheValidOnes) {
    // 16 valid bits in 32-bit containers whose low half is loud noise.
    WaveFile wave = HalfLoudSecond({32, false, 1, 1000, true});
    ASSERT_GT(wave.data_size, 0u);
    auto put16 = [&](std::size_t at, unsigned value) {
        wave.bytes[at] = static_cast<unsigned char>(value);
        wave.bytes[at + 1] = static_cast<unsigned char>(value >> 8);
    };
    put16(38, 16);  // the extension's valid bits
    // The image was inspected before the bytes changed, so the parsed format has to be told as
    // well.
    wave.format.valid_bits = 16;
    // Samples are little-endian, so the first two of the four bytes are the low half. Read at full
    // width, 0x00007FFF would not be silence.
    for (std::size_t frame = 0; frame < 500; ++frame) put16(wave.data_offset + 4 * frame, 0x7FFF);
    EXPECT_FALSE(PeakLevelDb(wave, 100, 50, 0.0)) << "the silent half stays silent";
    EXPECT_NEAR(*PeakLevelDb(wave, 700, 50, 0.0), 20 * std::log10(0.5), 0.2);
}

TEST(Level, ThePositionWrapsForALoopAndStopsAtTheEndOtherwise) {
    const WaveFile wave = HalfLoudSecond({16, false, 1, 1000, false});
    EXPECT_EQ(ExpectedFrame(wave, 0.25, 1000, false), 250u);
    EXPECT_EQ(ExpectedFrame(wave, 0.25, 2000, false), 500u);  // played at twice the rate
    // At 2.25 s, 2250 frames have gone by: a loop is at 2250 - 2 * 1000 = 250, while a single pass
    // stays at 1000, one past the last frame.
    EXPECT_EQ(ExpectedFrame(wave, 2.25, 1000, true), 250u);
    EXPECT_EQ(ExpectedFrame(wave, 2.25, 1000, false), 1000u);
    EXPECT_FALSE(PeakLevelDb(wave, 1000, 50, 0.0)) << "nothing is left to hear past the end";
}

}  // namespace
}  // namespace zarnplay
