// zarnplay run as a user runs it: its command line, its messages and exit
// status, and what it plays.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "player_process.h"
#include "wave_writer.h"

namespace zarnplay {
namespace {

using testing::Finished;
using testing::RunPlayer;
namespace fs = std::filesystem;

int LineCount(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// A tone of `seconds` at half of full scale.
std::vector<float> Tone(const chime::SampleFormat& format, double seconds) {
    const auto frames = static_cast<std::size_t>(format.rate * seconds);
    std::vector<float> samples(frames * format.channels);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * (i / format.channels) / format.rate));
    return samples;
}

class Player : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zarnplay-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Wave(const std::string& name, chime::SampleFormat format, double seconds = 0.3) {
        const std::string path = (dir_ / name).string();
        EXPECT_TRUE(chime::WriteFile(path, chime::EncodeWave(format, Tone(format, seconds))));
        return path;
    }
    std::string Text(const std::string& name, const std::string& content) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path) << content;
        return path;
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

TEST_F(Player, PrintsItsVersion) {
    const Finished run = RunPlayer({"--version"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "zarnplay 1.2.0.1\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(Player, HelpNamesEveryOption) {
    const Finished run = RunPlayer({"--help"});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_NE(run.out.find("usage: zarnplay [options] FILE..."), std::string::npos);
    for (const char* option : {"--loop", "--seconds", "--volume", "--pan", "--frequency", "--fade", "--memory",
                               "--output", "--help", "--version"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

TEST_F(Player, ABadCommandLineIsOneLineAndStatusTwo) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"--volume", "3", "a.wav"}, {"--output", "pulse", "a.wav"}, {"--bogus"}}) {
        const Finished run = RunPlayer(args);
        EXPECT_EQ(run.exit_status, 2) << run.err;
        EXPECT_EQ(LineCount(run.err), 1) << run.err;
        EXPECT_TRUE(run.err.starts_with("zarnplay: ")) << run.err;
    }
}

// Each failure: one line on the error output naming the file and the reason,
// nothing on the standard output, exit status 1; by path and from memory alike.
TEST_F(Player, EachFailureIsOneLineNamingTheFileAndTheReason) {
    struct Case {
        const char* what;
        std::string file;
        std::map<std::string, std::optional<std::string>> env;
        std::string message;
    };
    const Case cases[] = {
        {"missing file", Path("missing.wav"), {}, "missing.wav: cannot read it: No such file or directory"},
        {"text file", Text("notes.txt", "these are not samples\n"), {}, "notes.txt: not a RIFF WAVE file"},
        {"24-bit extensible", Wave("deep.wav", {24, false, 2, 48000, true}), {},
         "deep.wav: WAVE_FORMAT_EXTENSIBLE header (PCM, 24-bit, 2 channels, 48000 Hz): a format the engine "
         "does not play"},
        {"no sound device", Wave("tone.wav", {16, false, 2, 44100, false}),
         {{"ZARNDSND_OUTPUT", "no-such-output"}},
         "tone.wav: no sound device to play it on (output 'no-such-output'); --output wav:out.wav renders to "
         "a file instead"},
    };
    for (const Case& c : cases) {
        for (const bool memory : {false, true}) {
            std::vector<std::string> args = {c.file};
            if (memory) args.insert(args.begin(), "--memory");
            const Finished run = RunPlayer(args, c.env);
            SCOPED_TRACE(std::string(c.what) + (memory ? ", from memory" : ", by path"));
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(LineCount(run.err), 1) << run.err;
            EXPECT_TRUE(run.err.starts_with("zarnplay: " + dir_.string())) << run.err;
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        }
    }
}

}  // namespace
}  // namespace zarnplay
