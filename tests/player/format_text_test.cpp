#include "format_text.h"

#include <gtest/gtest.h>

namespace zarnplay {
namespace {

constexpr std::uint16_t kPcm = 1;
constexpr std::uint16_t kFloat = 3;
constexpr std::uint16_t kExtensible = 0xFFFE;

TEST(FormatText, NamesTheSamplesPlainOrExtensible) {
    struct Case {
        WaveFormat format;
        const char* text;
    };
    const Case cases[] = {
        {{kPcm, 1, 22050, 1, 8, 0}, "8-bit PCM"},
        {{kPcm, 2, 44100, 4, 16, 0}, "16-bit PCM"},
        {{kPcm, 2, 48000, 6, 24, 0}, "24-bit PCM"},
        {{kFloat, 2, 48000, 8, 32, 0}, "32-bit float"},
        {{kExtensible, 2, 48000, 6, 24, kPcm}, "24-bit PCM (extensible)"},
        {{kExtensible, 6, 48000, 24, 32, kFloat}, "32-bit float (extensible)"},
        {{kExtensible, 2, 44100, 4, 16, 0}, "16-bit (extensible)"},
        {{0x11, 1, 22050, 256, 4, 0}, "4-bit format 0x0011"},
    };
    for (const Case& c : cases) EXPECT_EQ(SampleFormatText(c.format), c.text);
}

TEST(FormatText, GivesChannelsRateAndDuration) {
    EXPECT_EQ(FormatText({kPcm, 2, 44100, 4, 16, 0}, 66150), "16-bit PCM, stereo, 44100 Hz, 0:01.5");
    EXPECT_EQ(FormatText({kPcm, 1, 8000, 1, 8, 0}, 8000 * 75), "8-bit PCM, mono, 8000 Hz, 1:15.0");
    EXPECT_EQ(FormatText({kExtensible, 6, 48000, 18, 24, kPcm}, 48000),
              "24-bit PCM (extensible), 6 channels, 48000 Hz, 0:01.0");
    EXPECT_EQ(FormatText({kPcm, 2, 0, 4, 16, 0}, 100), "16-bit PCM, stereo, 0 Hz") << "no duration without a rate";
}

}  // namespace
}  // namespace zarnplay
