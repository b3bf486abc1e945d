// Files written by programs that are not ours: sox writes each format (with
// a `fact` chunk before the data where it uses one), and libsndfile's
// sndfile-metadata-set rewrites a copy with a LIST chunk after the data. The
// reader must agree with what soxi reports and, byte for byte, with the raw
// samples sox itself reads from the same file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "support/temp_file.h"
#include "support/wave_builder.h"
#include "wave/wave_reader.h"
#include "zarndsnd.h"

namespace zarndsnd::testing {
namespace {

// An empty path marks a tool as absent. The tests look only at the first character and skip, so a
// machine without sox still passes.
constexpr const char* kSox = ZARNDSND_SOX;
constexpr const char* kSoxi = ZARNDSND_SOXI;
constexpr const char* kMetadataSet = ZARNDSND_SNDFILE_METADATA_SET;

// `name` becomes part of the generated test name, so it must be unique in the table and hold only
// letters, digits or underscores. `arguments` is pasted unquoted into the command line, so the
// shell splits "-b 16" into two words.
struct SoxFormat {
    const char* name;
    const char* arguments;  // sox output options
    int channels;
};

enum class Writer { Sox, SoxThenLibsndfile };
enum class Source { File, Memory };

// gtest finds these overloads by argument-dependent lookup when it prints a parameter. Without
// this one it would dump the struct's raw bytes, which are mostly pointers.
void PrintTo(const SoxFormat& format, std::ostream* out) { *out << format.name; }
void PrintTo(Writer writer, std::ostream* out) { *out << (writer == Writer::Sox ? "Sox" : "SoxThenLibsndfile"); }
void PrintTo(Source source, std::ostream* out) { *out << (source == Source::File ? "File" : "Memory"); }

// Runs `command` through the shell; its standard output, or a failure.
::testing::AssertionResult RunCommand(const std::string& command, std::string* output = nullptr) {
    // Going through a shell is what makes redirections such as `2>/dev/null` in the callers'
    // commands work. The pipe carries standard output only.
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return ::testing::AssertionFailure() << "cannot run: " << command;
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    // This is a wait status, not the bare exit code: a shell that cannot find the program exits
    // with 127, which shows up here as 127 * 256 = 32512. Any non-zero value counts as failure,
    // including the -1 of pclose itself.
    const int status = pclose(pipe);
    if (status != 0) return ::testing::AssertionFailure() << "failed (" << status << "): " << command;
    // Written on success only; after a failure the caller's string keeps what it had.
    if (output != nullptr) *output = text;
    return ::testing::AssertionSuccess();
}

// A file that cannot be opened gives an empty result rather than an error, so callers check for
// emptiness where it matters.
Bytes ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Single quotes keep the shell from splitting or expanding the path; the path itself must not
// contain one.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// What soxi says about `path`: one option, e.g. -c for channels.
long SoxiNumber(const std::string& path, const char* option) {
    std::string text;
    EXPECT_TRUE(RunCommand(std::string(kSoxi) + " " + option + " " + Quoted(path) + " 2>/dev/null", &text));
    // strtol stops at the newline soxi prints. After a failed command the text is empty and the
    // result is 0, with the failure already recorded by the EXPECT above.
    return std::strtol(text.c_str(), nullptr, 10);
}

std::string SoxiEncoding(const std::string& path) {
    // The trailing line end is stripped below because callers compare the whole string with names
    // such as "Signed Integer PCM".
    std::string text;
    EXPECT_TRUE(RunCommand(std::string(kSoxi) + " -e " + Quoted(path) + " 2>/dev/null", &text));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The format tag a WAVEFORMATEXTENSIBLE stands for: the first two bytes of
// its sub-format GUID, after the valid bits (2) and the channel mask (4).
WORD EffectiveTag(const WAVEFORMATEX& format) {
    constexpr WORD kExtensible = 0xFFFE;
    // 22 is the size of the extension: 2 bytes of valid bits, 4 of channel mask and 16 of GUID.
    // With less than that there is no complete GUID to look into, and the plain tag stands.
    if (format.wFormatTag != kExtensible || format.cbSize < 22) return format.wFormatTag;
    WORD tag;
    // This reads past the 18 bytes of WAVEFORMATEX, so `format` must refer to a block that really
    // holds the extension, such as the reader's own, and not to an 18-byte copy. GUID bytes 01 00
    // give tag 1, plain PCM.
    std::memcpy(&tag, reinterpret_cast<const BYTE*>(&format) + 18 + 6, sizeof tag);
    return tag;
}

class SoxFiles : public ::testing::TestWithParam<std::tuple<SoxFormat, Writer, Source>> {
protected:
    // A skip raised here keeps the test body from running at all. Cases written by sox alone need
    // no libsndfile tool and still run without it.
    void SetUp() override {
        if (*kSox == '\0' || *kSoxi == '\0') GTEST_SKIP() << "sox is not installed";
        if (std::get<1>(GetParam()) == Writer::SoxThenLibsndfile && *kMetadataSet == '\0') {
            GTEST_SKIP() << "sndfile-metadata-set is not installed";
        }
    }
};

// Writes 0.1 s of noise in `format` (then rewritten by libsndfile for
// SoxThenLibsndfile) into `directory`; the file's path, or empty on failure.
std::string WriteSoxFile(const SoxFormat& format, Writer writer, const TempDirectory& directory) {
    std::string wave = directory.File("sox.wav");
    // An odd number of frames, so that 8-bit mono data need a pad byte.
    EXPECT_TRUE(RunCommand(std::string(kSox) + " -n -r 11025 -c " + std::to_string(format.channels) + " " +
                           format.arguments + " " + Quoted(wave) + " synth 0.1 whitenoise vol 0.5"));
    // The tool writes a second file and leaves the first as it was, so the path handed back has to
    // change to the copy.
    if (writer == Writer::SoxThenLibsndfile) {
        const std::string tagged = directory.File("tagged.wav");
        EXPECT_TRUE(RunCommand(std::string(kMetadataSet) + " --str-comment zarndsnd " + Quoted(wave) + " " +
                               Quoted(tagged) + " >/dev/null"));
        wave = tagged;
    }
    // A function that returns a value cannot use ASSERT, so failed commands are recorded with
    // EXPECT and turned into an empty path here, on which the callers stop.
    return ::testing::Test::HasFailure() ? std::string() : wave;
}

TEST_P(SoxFiles, ReaderAgreesWithSox) {
    const auto& [format, writer, source] = GetParam();
    TempDirectory directory;
    const std::string wave = WriteSoxFile(format, writer, directory);
    ASSERT_FALSE(wave.empty());
    const std::string raw = directory.File("samples.raw");
    // No encoding options are given for the output, so sox keeps the width, encoding and channel
    // count of the input and the bytes can be compared directly.
    ASSERT_TRUE(RunCommand(std::string(kSox) + " " + Quoted(wave) + " -t raw " + Quoted(raw) + " 2>/dev/null"));
    const Bytes samples = ReadWhole(raw);
    // Without this, an empty raw file could agree with an equally empty data chunk and prove
    // nothing.
    ASSERT_FALSE(samples.empty());

    const Bytes image = ReadWhole(wave);
    WaveReader reader;
    if (source == Source::File) {
        ASSERT_EQ(reader.OpenFile(wave.c_str()), 1);
    } else {
        ASSERT_EQ(reader.OpenMemory(image.data(), static_cast<LONG>(image.size())), 1);
    }

    WAVEFORMATEX fields{};
    ASSERT_EQ(reader.GetFormat(&fields, sizeof fields), 1);
    EXPECT_EQ(fields.nChannels, SoxiNumber(wave, "-c"));
    EXPECT_EQ(fields.nSamplesPerSec, SoxiNumber(wave, "-r"));
    EXPECT_EQ(fields.wBitsPerSample, SoxiNumber(wave, "-b"));
    // For 24-bit stereo this is 2 * 24 / 8 = 6 bytes a frame, and the next check expects 11025 * 6
    // = 66150 bytes a second.
    EXPECT_EQ(fields.nBlockAlign, fields.nChannels * fields.wBitsPerSample / 8);
    EXPECT_EQ(fields.nAvgBytesPerSec, fields.nSamplesPerSec * fields.nBlockAlign);
    const std::string encoding = SoxiEncoding(wave);
    // Taken from the reader's own block, since `fields` ends before the sub-format GUID.
    const WORD tag = EffectiveTag(*reader.format);
    if (encoding == "Floating Point PCM") {
        EXPECT_EQ(tag, WAVE_FORMAT_IEEE_FLOAT);
    } else {
        // WAVE stores 8-bit samples unsigned and wider integers signed; both carry the same PCM
        // tag.
        EXPECT_TRUE(encoding == "Signed Integer PCM" || encoding == "Unsigned Integer PCM") << encoding;
        EXPECT_EQ(tag, WAVE_FORMAT_PCM);
    }

    // A pad byte after odd-sized data must not be counted, and neither must a LIST chunk behind
    // it.
    ASSERT_EQ(reader.data_size, samples.size());
    Bytes data(samples.size());
    ASSERT_EQ(reader.Read(data.data(), static_cast<LONG>(data.size())), static_cast<LONG>(data.size()));
    // Comparing inside EXPECT_TRUE prints this message on a mismatch instead of both buffers.
    EXPECT_TRUE(data == samples) << "the data differ from sox's raw output";
}

// The engine plays every one of them, from a file and from memory.
TEST_P(SoxFiles, EnginePlaysIt) {
    const auto& [format, writer, source] = GetParam();
    TempDirectory directory;
    const std::string wave = WriteSoxFile(format, writer, directory);
    ASSERT_FALSE(wave.empty());
    const Bytes image = ReadWhole(wave);
    DSNDDEVICE device = DSoundInitialize(reinterpret_cast<void*>(0x5000), nullptr);
    ASSERT_NE(device, nullptr);
    DSNDSOUND sound = source == Source::File ? DSoundOpen(device, wave.c_str())
                                             : DSoundOpenMem(device, image.data(), static_cast<int>(image.size()));
    // EXPECT rather than ASSERT, so that a failed open still reaches DSoundTerminate below.
    EXPECT_NE(sound, nullptr) << "soxi says: " << SoxiEncoding(wave) << ", " << SoxiNumber(wave, "-c") << " channels";
    if (sound != nullptr) {
        EXPECT_EQ(DSoundPlay(sound, 1), 1);
        EXPECT_EQ(DSoundIsPlaying(sound), 1);
        DSoundStop(sound, 0);
    }
    DSoundTerminate(device);
}

// Each row runs with both writers and both sources, so one more row adds four cases to each of the
// two tests.
const SoxFormat kFormats[] = {
    {"Unsigned8Mono", "-b 8", 1},
    {"Unsigned8Stereo", "-b 8", 2},
    {"Signed16Mono", "-b 16", 1},
    {"Signed16Stereo", "-b 16", 2},
    {"Signed24Stereo", "-b 24", 2},
    {"Signed32Mono", "-b 32", 1},
    {"Signed32Stereo", "-b 32", 2},
    {"Float32Mono", "-e floating-point -b 32", 1},
    {"Float32Stereo", "-e floating-point -b 32", 2},
    {"Signed16FivePointOne", "-b 16", 6},
    {"Signed24FivePointOne", "-b 24", 6},
    {"Signed32SevenPointOne", "-b 32", 8},
    {"Float32Quad", "-e floating-point -b 32", 4},
};

INSTANTIATE_TEST_SUITE_P(Formats, SoxFiles,
                         ::testing::Combine(::testing::ValuesIn(kFormats),
                                            ::testing::Values(Writer::Sox, Writer::SoxThenLibsndfile),
                                            ::testing::Values(Source::File, Source::Memory)),
                         [](const auto& info) {
                             // Names read like "Signed16MonoTaggedFile". The Sox writer adds
                             // nothing, so "Tagged" alone tells the two writers apart.
                             const SoxFormat& format = std::get<0>(info.param);
                             const Writer writer = std::get<1>(info.param);
                             const Source source = std::get<2>(info.param);
                             return std::string(format.name) + (writer == Writer::Sox ? "" : "Tagged") +
                                    (source == Source::File ? "File" : "Memory");
                         });

// The other direction: what the tests' builder writes, sox reads as meant.
TEST(WaveBuilderImages, ReadTheSameInSox) {
    if (*kSox == '\0' || *kSoxi == '\0') GTEST_SKIP() << "sox is not installed";
    // 1200 bytes are 300 frames of 16-bit stereo, a whole number, so sox has no partial frame to
    // drop.
    const Bytes samples = Pattern(1200, 5);
    WaveBuilder builder;
    // The image puts a chunk before `fmt `, an odd-sized one before the data and another after it.
    // Sox finding the same samples shows that the builder's sizes and padding are right.
    builder.Chunk("LIST", Bytes{'I', 'N', 'F', 'O'})
        .Format(Pcm(2, 16000, 16))
        .Chunk("junk", Pattern(3))
        .Data(samples)
        .Chunk("fact", Pattern(4));
    const TempFile wave(builder.Build());
    EXPECT_EQ(SoxiNumber(wave.path(), "-c"), 2);
    EXPECT_EQ(SoxiNumber(wave.path(), "-r"), 16000);
    EXPECT_EQ(SoxiNumber(wave.path(), "-b"), 16);
    TempDirectory directory;
    const std::string raw = directory.File("samples.raw");
    ASSERT_TRUE(RunCommand(std::string(kSox) + " " + Quoted(wave.path()) + " -t raw " + Quoted(raw) + " 2>/dev/null"));
    EXPECT_TRUE(ReadWhole(raw) == samples);
}

}  // namespace
}  // namespace zarndsnd::testing
