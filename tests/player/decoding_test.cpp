// The player's decoder on files that libsndfile's and sox's own tools write
// at test time, from WAVE files the tests make: what comes out is a WAVE
// image the library reads, in the width chosen for the source, with the
// source's samples.
#include "decoding/sound_decoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "wave_file.h"
#include "wave_writer.h"

namespace zarnplay {
namespace {

namespace fs = std::filesystem;

bool HasTool(const std::string& name) { return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0; }

// The samples of a tone at half of full scale.
std::vector<float> Tone(const chime::SampleFormat& format, double seconds) {
    std::vector<float> samples(static_cast<std::size_t>(format.rate * seconds) * format.channels);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * (i / format.channels) / format.rate));
    return samples;
}

// A file a tool makes from a WAVE source, and what the decoder should call it.
struct Conversion {
    const char* name;
    chime::SampleFormat source;
    const char* command;  // SOURCE and OUT stand for the two paths
    const char* encoding;
};

class Decoding : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HasDecoder()) GTEST_SKIP() << "built without libsndfile";
        if (!HasTool("sndfile-convert") || !HasTool("sox")) GTEST_SKIP() << "needs sndfile-convert and sox";
        std::string pattern = (fs::temp_directory_path() / "zarnplay-decoding-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // The file `made` is, from a tone of a quarter of a second; `source`
    // gets the WAVE it was made from.
    std::vector<unsigned char> Made(const Conversion& made, std::vector<unsigned char>* source = nullptr) {
        const std::string in = (dir_ / "source.wav").string();
        const std::string out = (dir_ / made.name).string();
        std::vector<unsigned char> image = chime::EncodeWave(made.source, Tone(made.source, 0.25));
        EXPECT_TRUE(chime::WriteFile(in, image));
        std::string line = made.command;
        line.replace(line.find("SOURCE"), 6, in);
        line.replace(line.find("OUT"), 3, out);
        EXPECT_EQ(std::system((line + " >/dev/null 2>&1").c_str()), 0) << line;
        if (source != nullptr) *source = image;
        std::string error;
        std::vector<unsigned char> bytes = ReadWholeFile(out, error);
        EXPECT_EQ(error, "") << line;
        return bytes;
    }

    fs::path dir_;
};

// Lossless sources come out sample for sample: 16-bit ones as 16-bit PCM,
// wider ones as float holding exactly the source's values.
TEST_F(Decoding, LosslessFilesKeepEverySample) {
    using Case = Conversion;
    const chime::SampleFormat stereo16 = {16, false, 2, 44100, false};
    const chime::SampleFormat stereo24 = {24, false, 2, 48000, false};
    const Case cases[] = {
        {"a.flac", stereo16, "sndfile-convert SOURCE OUT", "FLAC, 16-bit"},
        {"b.flac", stereo24, "sndfile-convert SOURCE OUT", "FLAC, 24-bit"},
        {"c.flac", {16, false, 1, 8000, false}, "sox SOURCE OUT", "FLAC, 16-bit"},
        {"d.aif", stereo16, "sndfile-convert SOURCE OUT", "AIFF, 16-bit PCM"},
        {"e.aiff", stereo24, "sox SOURCE OUT", "AIFF, 24-bit PCM"},
        {"f.aif", {32, true, 1, 22050, false}, "sndfile-convert -float32 SOURCE OUT", "AIFF-C, 32-bit float"},
        {"g.caf", stereo16, "sndfile-convert -alac16 SOURCE OUT", "CAF, ALAC, 16-bit"},
        {"h.w64", stereo24, "sndfile-convert SOURCE OUT", "Wave64, 24-bit PCM"},
        {"i.rf64", stereo16, "sndfile-convert SOURCE OUT", "RF64, 16-bit PCM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> source_image;
        const DecodedSound decoded = DecodeSound(Made(c, &source_image));
        ASSERT_EQ(decoded.problem, "");
        EXPECT_EQ(decoded.encoding, c.encoding);
        const WaveFile image = InspectWave(decoded.image);
        const WaveFile source = InspectWave(source_image);
        ASSERT_NE(image.data_size, 0u);  // a whole WAVE: its format and data found
        EXPECT_EQ(image.format.channels, source.format.channels);
        EXPECT_EQ(image.format.rate, source.format.rate);
        ASSERT_EQ(image.Frames(), source.Frames());
        const unsigned char* got = image.bytes.data() + image.data_offset;
        const unsigned char* want = source.bytes.data() + source.data_offset;
        if (c.source.bits == 16) {
            EXPECT_EQ(image.format.tag, kTagPcm);
            EXPECT_EQ(image.format.bits, 16);
            EXPECT_EQ(std::memcmp(got, want, source.data_size), 0) << "the same 16-bit samples";
            continue;
        }
        EXPECT_EQ(image.format.tag, kTagFloat);
        EXPECT_EQ(image.format.bits, 32);
        std::size_t differing = 0;
        const std::size_t width = c.source.bits / 8;
        for (std::size_t i = 0; i < source.Frames() * source.format.channels; ++i) {
            float value;
            std::memcpy(&value, got + 4 * i, 4);
            double expected;
            if (c.source.is_float) {
                float f;
                std::memcpy(&f, want + 4 * i, 4);
                expected = f;
            } else {
                std::int32_t bits = 0;
                for (std::size_t b = 0; b < width; ++b)
                    bits |= static_cast<std::int32_t>(want[width * i + b]) << (8 * (4 - width + b));
                expected = bits / 2147483648.0;
            }
            differing += value != expected ? 1 : 0;
        }
        EXPECT_EQ(differing, 0u) << "every sample exactly";
    }
}

// Lossy and companded sources: 16-bit where the source has no more, float
// for the codecs that decode to it; about as long and as loud as the tone.
TEST_F(Decoding, OtherEncodingsComeOutAsLongAndAsLoud) {
    struct Case {
        Conversion made;
        std::uint16_t tag;
        double peak_within = 0.1;  // GSM 6.10 overshoots as libsndfile decodes it, and pads its last frames
        double seconds_within = 0.06;
    };
    const chime::SampleFormat float_stereo = {32, true, 2, 48000, false};
    const Case cases[] = {
        {{"a.ogg", float_stereo, "sndfile-convert -vorbis SOURCE OUT", "Ogg Vorbis"}, kTagFloat},
        {{"b.ogg", {16, false, 1, 44100, false}, "sox SOURCE OUT", "Ogg Vorbis"}, kTagFloat},
        {{"c.opus", float_stereo, "sndfile-convert -opus SOURCE OUT", "Ogg Opus"}, kTagFloat},
        {{"d.mp3", float_stereo, "sndfile-convert SOURCE OUT", "MP3"}, kTagFloat},
        {{"e.aif", {16, false, 1, 8000, false}, "sndfile-convert -ulaw SOURCE OUT", "AIFF-C, \u00B5-law"}, kTagPcm},
        {{"f.wav", {16, false, 1, 8000, false}, "sndfile-convert -gsm610 SOURCE OUT", "WAVE, GSM 6.10"},
         kTagPcm, 1.0, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.made.name);
        const DecodedSound decoded = DecodeSound(Made(c.made));
        ASSERT_EQ(decoded.problem, "");
        EXPECT_EQ(decoded.encoding, c.made.encoding);
        const WaveFile image = InspectWave(decoded.image);
        ASSERT_NE(image.data_size, 0u);  // a whole WAVE: its format and data found
        EXPECT_EQ(image.format.tag, c.tag);
        EXPECT_EQ(image.format.channels, c.made.source.channels);
        EXPECT_EQ(image.format.rate, c.made.source.rate);
        const double seconds = static_cast<double>(image.Frames()) / image.format.rate;
        EXPECT_NEAR(seconds, 0.25, c.seconds_within);
        double peak = 0;
        for (std::size_t i = 0; i < image.Frames() * image.format.channels; ++i) {
            const unsigned char* p = image.bytes.data() + image.data_offset + i * (image.format.bits / 8);
            double value;
            if (c.tag == kTagFloat) {
                float f;
                std::memcpy(&f, p, 4);
                value = f;
            } else {
                value = static_cast<std::int16_t>(p[0] | p[1] << 8) / 32768.0;
            }
            peak = std::max(peak, std::fabs(value));
        }
        EXPECT_NEAR(peak, 0.5, c.peak_within);
    }
}

TEST_F(Decoding, WhatNeitherReadsIsRefusedWithTheReason) {
    const std::vector<unsigned char> text = {'n', 'o', 't', ' ', 's', 'o', 'u', 'n', 'd', '\n'};
    const DecodedSound decoded = DecodeSound(text);
    EXPECT_TRUE(decoded.image.empty());
    EXPECT_TRUE(decoded.problem.starts_with("not a RIFF WAVE file, nor one libsndfile reads (")) << decoded.problem;
    EXPECT_TRUE(DecodeSound({}).image.empty());
}

}  // namespace
}  // namespace zarnplay
