/*
 * Checks the one-line text that describes a sound: the name of its samples, its channels, its rate
 * and its duration. Format builds a WaveFormat by hand, and the tests pass it to SampleFormatText
 * for the samples alone, or to FormatText together with a frame count that becomes a time. The
 * strings are compared whole, so a changed space or comma fails here.
 */
#include "format_text.h"

#include <gtest/gtest.h>

namespace zarnplay {
namespace {

// Format tags of the WAVE header. With the extensible tag, the real tag stands in sub_format.
constexpr std::uint16_t kPcm = 1;
constexpr std::uint16_t kFloat = 3;
constexpr std::uint16_t kExtensible = 0xFFFE;

// Set by name, so that fields WaveFormat may gain leave these as they are.
WaveFormat Format(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                  std::uint16_t sub_format = 0) {
    WaveFormat f;
    f.tag = tag;
    f.channels = channels;
    f.rate = rate;
    f.bits = bits;
    // Bits are rounded up to whole bytes: 24 bits on 6 channels give 6 * 3 = 18.
    f.block_align = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
    f.sub_format = sub_format;
    return f;
}

TEST(FormatText, NamesTheSamplesPlainOrExtensible) {
    struct Case {
        WaveFormat format;
        const char* text;
    };
    // An extensible format is named by its sub-format, or by its width alone when that is 0. A tag
    // with no name falls back to the bits and the tag in hex.
    const Case cases[] = {
        {Format(kPcm, 1, 22050, 8), "8-bit PCM"},
        {Format(kPcm, 2, 44100, 16), "16-bit PCM"},
        {Format(kPcm, 2, 48000, 24), "24-bit PCM"},
        {Format(kFloat, 2, 48000, 32), "32-bit float"},
        {Format(kExtensible, 2, 48000, 24, kPcm), "24-bit PCM (extensible)"},
        {Format(kExtensible, 6, 48000, 32, kFloat), "32-bit float (extensible)"},
        {Format(kExtensible, 2, 44100, 16), "16-bit (extensible)"},
        {Format(0x11, 2, 22050, 4), "IMA ADPCM"},
        {Format(2, 1, 8000, 4), "MS ADPCM"},
        {Format(6, 1, 8000, 8), "A-law"},
        {Format(7, 1, 8000, 8), "\u00B5-law"},
        {Format(kExtensible, 1, 8000, 8, 7), "\u00B5-law (extensible)"},
        {Format(0x31, 1, 8000, 0), "0-bit format 0x0031"},
    };
    for (const Case& c : cases) EXPECT_EQ(SampleFormatText(c.format), c.text);
}

TEST(FormatText, GivesChannelsRateAndDuration) {
    // The time is frames over rate: 66150 / 44100 is 1.5 s, and 600000 / 8000 is 75 s, shown as
    // 1:15.0.
    EXPECT_EQ(FormatText(Format(kPcm, 2, 44100, 16), 66150), "16-bit PCM, stereo, 44100 Hz, 0:01.5");
    EXPECT_EQ(FormatText(Format(kPcm, 1, 8000, 8), 8000 * 75), "8-bit PCM, mono, 8000 Hz, 1:15.0");
    EXPECT_EQ(FormatText(Format(kExtensible, 6, 48000, 24, kPcm), 48000),
              "24-bit PCM (extensible), 6 channels, 48000 Hz, 0:01.0");
    EXPECT_EQ(FormatText(Format(kExtensible, 6, 48000, 24, kPcm), 48000, true),
              "24-bit PCM (extensible) 6ch 48000Hz 0:01.0")
        << "compact, for a narrow terminal";
    EXPECT_EQ(FormatText(Format(kPcm, 2, 0, 16), 100), "16-bit PCM, stereo, 0 Hz") << "no duration without a rate";
    EXPECT_EQ(FormatText(Format(0x11, 2, 22050, 4), 66150), "IMA ADPCM, stereo, 22050 Hz, 0:03.0");
}

// A file the player decoded is named by what it held, not by the image.
TEST(FormatText, NamesWhatADecodedFileHeld) {
    const WaveFormat image = Format(kPcm, 2, 44100, 16);
    EXPECT_EQ(FormatText(image, 132300, false, "FLAC, 16-bit"), "FLAC, 16-bit, stereo, 44100 Hz, 0:03.0");
    // The compact form drops the comma inside the given name too.
    EXPECT_EQ(FormatText(image, 132300, true, "FLAC, 16-bit"), "FLAC 16-bit 2ch 44100Hz 0:03.0");
    EXPECT_EQ(FormatText(Format(kFloat, 1, 48000, 32), 24000, false, "Ogg Vorbis"),
              "Ogg Vorbis, mono, 48000 Hz, 0:00.5");
}

}  // namespace
}  // namespace zarnplay
