#include "wave_file.h"

#include <gtest/gtest.h>

#include <algorithm>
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
        // Encode makes 100 frames unless told otherwise, so the data size follows from the format
        // alone: 24 bits in 2 channels give 100 * 2 * 24 / 8 = 600 bytes.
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
    // The size field says 3 although 4 bytes follow. A reader that skipped just 3 would land on
    // the padding and misread the next tag.
    const Image list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};  // odd size, padded
    // Offset 12 is just behind "WAVE", so the unknown chunk comes before the format chunk.
    image.insert(image.begin() + 12, list.begin(), list.end());
    // The RIFF size leaves out the tag and the size field themselves, hence the 8.
    Put32(image, 4, static_cast<unsigned>(image.size() - 8));
    const WaveFile wave = InspectWave(image);
    EXPECT_EQ(wave.Frames(), 100u);
}

// A RIFF WAVE image of the given chunks, each a tag and a body.
Image Riff(const std::vector<std::pair<std::string, Image>>& chunks) {
    Image image = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const auto& [tag, body] : chunks) {
        image.insert(image.end(), tag.begin(), tag.end());
        // Makes room for the size first, since Put32 writes only into bytes that are already
        // there.
        image.resize(image.size() + 4);
        Put32(image, image.size() - 4, static_cast<unsigned>(body.size()));
        image.insert(image.end(), body.begin(), body.end());
        // The padding keeps the next chunk at an even offset and is not counted in the chunk's own
        // size.
        if (body.size() & 1) image.push_back(0);
    }
    // Written last, when the length of all chunks and their padding is known.
    Put32(image, 4, static_cast<unsigned>(image.size() - 8));
    return image;
}

// A format record: tag, channels, rate, block align, bits, then `extension`.
Image Fmt(unsigned tag, unsigned channels, unsigned rate, unsigned block_align, unsigned bits, Image extension = {}) {
    // The fixed fields take 16 bytes, and the extension follows them. Without one, the result is
    // the plain PCM record.
    Image fmt(16 + extension.size());
    std::copy(extension.begin(), extension.end(), fmt.begin() + 16);
    Put16(fmt, 0, tag);
    Put16(fmt, 2, channels);
    Put32(fmt, 4, rate);
    Put32(fmt, 8, rate * block_align);
    Put16(fmt, 12, block_align);
    Put16(fmt, 14, bits);
    return fmt;
}

Image Fact(unsigned frames) {
    Image fact(4);
    Put32(fact, 0, frames);
    return fact;
}

// The compressed encodings go to the library, which decodes them: as many
// frames as whole blocks hold, no more than `fact` says.
TEST(WaveFile, CountsTheFramesOfTheCompressedEncodings) {
    const Image ima_mono = Fmt(0x11, 1, 22050, 256, 4, {2, 0, 0xF9, 0x01});  // 505 samples per block
    const Image ms_stereo = Fmt(2, 2, 8000, 512, 4, {32, 0, 0xF4, 0x01});    // 500, then a table
    struct Case {
        const char* name;
        Image image;
        std::uint64_t frames;
    };
    const Case cases[] = {
        {"IMA ADPCM, three blocks and a part", Riff({{"fmt ", ima_mono}, {"data", Image(3 * 256 + 100)}}), 3 * 505},
        {"IMA ADPCM with fact", Riff({{"fmt ", ima_mono}, {"fact", Fact(1000)}, {"data", Image(3 * 256)}}), 1000},
        {"MS ADPCM", Riff({{"fmt ", ms_stereo}, {"data", Image(2 * 512)}}), 2 * 500},
        {"mu-law with fact", Riff({{"fmt ", Fmt(7, 1, 8000, 1, 8, {0, 0})}, {"fact", Fact(700)}, {"data", Image(800)}}),
         700},
        {"A-law stereo", Riff({{"fmt ", Fmt(6, 2, 8000, 2, 8, {0, 0})}, {"data", Image(800)}}), 400},
        {"PCM ignores fact", Riff({{"fmt ", Fmt(1, 1, 8000, 2, 16)}, {"fact", Fact(10)}, {"data", Image(800)}}), 400},
    };
    for (const Case& c : cases) {
        const WaveFile wave = InspectWave(c.image);
        EXPECT_EQ(wave.Frames(), c.frames) << c.name;
    }
}

// A streamed WAVE (a pipe cannot go back to write the sizes) has its data
// and RIFF sizes mended to the whole frames that came, and only such a WAVE.
TEST(WaveFile, MendsTheSizesOfAStreamedWave) {
    const Image pcm = Encode({16, false, 2, 44100, false}, 100);
    // Sizes a writer may leave behind: very large ones, zero, and one merely larger than the 400
    // bytes of data that came.
    for (const unsigned placeholder : {0x7FFFF000u, 0xFFFFFFFFu, 0u, 100000u}) {
        Image image = pcm;
        Put32(image, kDataSize, placeholder);
        Put32(image, 4, placeholder == 0 ? 36 : placeholder + 36);
        // A frame is 4 bytes here, so these 3 cannot make one, and 403 bytes have to be mended to
        // 400.
        image.insert(image.end(), {1, 2, 3});  // a frame cut off by the end of the stream
        EXPECT_TRUE(MendStreamedSizes(image)) << placeholder;
        const WaveFile wave = InspectWave(image);
        EXPECT_EQ(wave.Frames(), 100u) << placeholder;
        EXPECT_TRUE(std::equal(pcm.begin() + 44, pcm.end(), image.begin() + 44)) << "the samples as they were";
        // The RIFF size counts the 36 header bytes behind its own field and the 400 of data. The
        // low three bytes are enough to compare 436.
        EXPECT_EQ(image[4] | image[5] << 8 | image[6] << 16, 36 + 400) << placeholder;
    }
    // A refusal must also leave the image untouched, so it is compared with the original
    // afterwards.
    Image whole = pcm;
    EXPECT_FALSE(MendStreamedSizes(whole)) << "sizes that fit";
    EXPECT_EQ(whole, pcm);
    Image text = {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e', '!', '\n'};
    EXPECT_FALSE(MendStreamedSizes(text));
    // Only the 44 header bytes remain, so there is no whole frame to mend the size to.
    Image header_only(pcm.begin(), pcm.begin() + 44);
    Put32(header_only, kDataSize, 0xFFFFFFFFu);
    EXPECT_FALSE(MendStreamedSizes(header_only)) << "nothing came after the header";
}

// Saved to a file, a streamed WAVE is told from a damaged one by its
// placeholders: only those are mended by path.
TEST(WaveFile, TellsAStreamedWaveSavedToAFileFromADamagedOne) {
    const Image pcm = Encode({16, false, 2, 44100, false}, 100);
    struct Case {
        const char* what;
        std::uint32_t riff, data;
        bool streamed;
    };
    const Case cases[] = {
        {"sox and espeak-ng", 0x7FFFF024u, 0x7FFFF000u, true},
        {"all ones", 0xFFFFFFFFu, 0xFFFFFFFFu, true},
        {"data size 0", 36, 0, true},
        {"RIFF size 0", 0, 400, true},
        {"RIFF size a placeholder, data whole", 0xFFFFFFFFu, 400, false},  // the library reads it as it is
        {"whole", 436, 400, false},
        {"cut short", 536, 500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image image = pcm;
        Put32(image, 4, c.riff);
        Put32(image, kDataSize, c.data);
        EXPECT_EQ(HasPlaceholderSize(image), c.streamed);
        if (!c.streamed) continue;
        EXPECT_TRUE(MendStreamedSizes(image));
        EXPECT_EQ(InspectWave(image).Frames(), 100u);
        EXPECT_EQ(image[4] | image[5] << 8 | image[6] << 16, 36 + 400);
        EXPECT_FALSE(HasPlaceholderSize(image)) << "mended";
    }
    Image header_only(pcm.begin(), pcm.begin() + 44);
    Put32(header_only, kDataSize, 0x7FFFF000u);
    EXPECT_FALSE(HasPlaceholderSize(header_only)) << "no frame to play";
}

TEST(WaveFile, ReadsAWholeFileOrSaysWhyNot) {
    std::string error;
    EXPECT_TRUE(ReadWholeFile(testing::TempDir() + "/no-such-file.wav", error).empty());
    EXPECT_EQ(error, "No such file or directory");

    const std::string path = testing::TempDir() + "/read-whole.wav";
    const Image image = Encode({16, false, 2, 44100, false}, 40000);  // more than one read
    // Without the file on disk the comparison below would mean nothing, so a failed write ends the
    // test here.
    ASSERT_TRUE(chime::WriteFile(path, image));
    // Cleared so that the check at the end shows that a successful read leaves no message.
    error.clear();
    EXPECT_EQ(ReadWholeFile(path, error), image);
    EXPECT_EQ(error, "");
}

}  // namespace
}  // namespace zarnplay
