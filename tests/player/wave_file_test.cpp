#include "wave_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "wave_writer.h"

namespace zarnplay {
namespace {

// Offsets in an image with a plain 16-byte PCM format chunk.
constexpr std::size_t kFmtSize = 16, kTag = 20, kChannels = 22, kRate = 24, kBits = 34, kDataSize = 40;
// And in one with a WAVE_FORMAT_EXTENSIBLE format chunk.
constexpr std::size_t kExtensionSize = 36, kValidBits = 38, kSubFormat = 44;

using Image = std::vector<unsigned char>;

Image Encode(chime::SampleFormat format, std::size_t frames = 100) {
    return chime::EncodeWave(format, std::vector<float>(frames * format.channels, 0.5f));
}

void Put16(Image& image, std::size_t at, unsigned value) {
    image[at] = static_cast<unsigned char>(value);
    image[at + 1] = static_cast<unsigned char>(value >> 8);
}

void Put32(Image& image, std::size_t at, unsigned value) {
    Put16(image, at, value & 0xFFFF);
    Put16(image, at + 2, value >> 16);
}

TEST(WaveFile, FindsTheFormatAndTheDataOfWhatTheEnginePlays) {
    const chime::SampleFormat playable[] = {
        {8, false, 1, 8000, false},  {16, false, 2, 44100, false}, {24, false, 2, 96000, false},
        {32, false, 1, 100, false},  {32, true, 2, 200000, false}, {24, false, 2, 48000, true},
        {32, true, 4, 48000, true},  {16, false, 6, 48000, true},  {16, false, 8, 44100, false},
    };
    for (const chime::SampleFormat& f : playable) {
        const WaveFile wave = InspectWave(Encode(f));
        EXPECT_EQ(wave.problem, "") << f.bits << "-bit";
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
    EXPECT_EQ(wave.problem, "");
    EXPECT_EQ(wave.Frames(), 100u);
}

TEST(WaveFile, NamesWhatIsWrongWithAFile) {
    struct Case {
        const char* name;
        chime::SampleFormat format;
        std::function<void(Image&)> spoil;
        const char* problem;
    };
    const chime::SampleFormat pcm16{16, false, 2, 44100, false};
    const chime::SampleFormat extensible{24, false, 2, 48000, true};
    const Case cases[] = {
        {"text", pcm16, [](Image& i) { i.assign({'h', 'e', 'l', 'l', 'o', '\n'}); }, "not a RIFF WAVE file"},
        {"riff of another form", pcm16, [](Image& i) { i[8] = 'A'; }, "not a RIFF WAVE file"},
        {"extensible ADPCM", extensible, [](Image& i) { Put16(i, kSubFormat, 2); },
         "WAVE_FORMAT_EXTENSIBLE header (Microsoft ADPCM, 24-bit, 2 channels, 48000 Hz): a format the engine does "
         "not play (it plays PCM and IEEE float)"},
        {"unknown sub-format", extensible, [](Image& i) { i[kSubFormat + 15] ^= 1; },
         "WAVE_FORMAT_EXTENSIBLE header with an unknown sub-format"},
        {"short extension", extensible, [](Image& i) { Put16(i, kExtensionSize, 10); },
         "WAVE_FORMAT_EXTENSIBLE header with a 10-byte extension"},
        {"valid bits above the container", extensible, [](Image& i) { Put16(i, kValidBits, 25); },
         "(PCM, 24-bit, 2 channels, 48000 Hz) with 25 valid bits: a format the engine does not play"},
        {"no valid bits", extensible, [](Image& i) { Put16(i, kValidBits, 0); }, "with 0 valid bits"},
        {"64-bit float extensible", {32, true, 1, 8000, true}, [](Image& i) { Put16(i, kBits, 64); },
         "(IEEE float, 64-bit, 1 channel, 8000 Hz): a format the engine does not play (it plays 32-bit float)"},
        {"nine channels extensible", {16, false, 9, 44100, true}, nullptr, "9 channels"},
        {"12-bit", pcm16, [](Image& i) { Put16(i, kBits, 12); }, "12-bit PCM: a format the engine does not play"},
        {"64-bit float", {32, true, 1, 8000, false}, [](Image& i) { Put16(i, kBits, 64); }, "64-bit IEEE float"},
        {"ADPCM", pcm16, [](Image& i) { Put16(i, kTag, 2); }, "Microsoft ADPCM: a format the engine does not play"},
        {"unknown tag", pcm16, [](Image& i) { Put16(i, kTag, 0x1234); }, "format tag 0x1234"},
        {"nine channels", {16, false, 9, 44100, false}, nullptr, "9 channels: a format the engine does not play (it plays 1 to 8)"},
        {"99 Hz", pcm16, [](Image& i) { Put32(i, kRate, 99); }, "99 Hz: a rate the engine does not play"},
        {"200001 Hz", pcm16, [](Image& i) { Put32(i, kRate, 200001); }, "200001 Hz"},
        {"no channels", pcm16, [](Image& i) { Put16(i, kChannels, 0); }, "0 channels"},
        {"short format chunk", pcm16, [](Image& i) { Put32(i, kFmtSize, 14); }, "format chunk is too short"},
        {"no format chunk", pcm16, [](Image& i) { i[12] = 'X'; }, "without a format chunk"},
        {"no data chunk", pcm16, [](Image& i) { i.resize(36); }, "without a data chunk"},
        {"empty data", pcm16, [](Image& i) { Put32(i, kDataSize, 0); }, "its data chunk is empty"},
        {"cut short", pcm16, [](Image& i) { i.resize(i.size() - 10); },
         "its data chunk claims 400 bytes but the file holds 390"},
    };
    for (const Case& c : cases) {
        Image image = Encode(c.format);
        if (c.spoil) c.spoil(image);
        const std::string problem = InspectWave(image).problem;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
    }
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
