#include "wave_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wave_images.h"
#include "wave_writer.h"

namespace zarnplay {
namespace {

TEST(WaveFile, FindsTheFormatAndTheDataOfWhatTheEnginePlays) {
    const chime::SampleFormat playable[] = {
        {8, false, 1, 8000, false},  {16, false, 2, 44100, false}, {24, false, 2, 96000, false},
        {32, false, 1, 100, false},  {32, true, 2, 200000, false}, {24, false, 2, 48000, true},
        {32, true, 4, 48000, true},  {16, false, 6, 48000, true},  {16, false, 8, 44100, false},
    };
    for (const chime::SampleFormat& f : playable) {
        const WaveFile wave = InspectWave(Encode(f));
        EXPECT_EQ(wave.format.bits, f.bits);
        EXPECT_EQ(wave.format.rate, f.rate);
        EXPECT_EQ(wave.format.channels, f.channels);
        EXPECT_EQ(wave.Frames(), 100u);
        EXPECT_EQ(wave.data_size, 100u * f.channels * f.bits / 8);
    }
}

TEST(WaveFile, SkipsChunksItDoesNotKnow) {
    Image image = Encode({16, false, 1, 22050, false});
    const Image list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};  // odd size, padded
    image.insert(image.begin() + 12, list.begin(), list.end());
    Put32(image, 4, static_cast<unsigned>(image.size() - 8));
    const WaveFile wave = InspectWave(image);
    EXPECT_EQ(wave.Frames(), 100u);
}

TEST(WaveFile, ReadsAWholeFileOrSaysWhyNot) {
    std::string error;
    EXPECT_TRUE(ReadWholeFile(testing::TempDir() + "/no-such-file.wav", error).empty());
    EXPECT_EQ(error, "No such file or directory");

    const std::string path = testing::TempDir() + "/read-whole.wav";
    const Image image = Encode({16, false, 2, 44100, false}, 40000);  // more than one read
    ASSERT_TRUE(chime::WriteFile(path, image));
    error.clear();
    EXPECT_EQ(ReadWholeFile(path, error), image);
    EXPECT_EQ(error, "");
}

}  // namespace
}  // namespace zarnplay
