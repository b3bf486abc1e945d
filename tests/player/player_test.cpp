// zarnplay run as a user runs it: its command line, its messages and exit
// status, and what it plays.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "level.h"
#include "player_process.h"
#include "wave_file.h"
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
        std::vector<std::string> options = {};
    };
    const std::string tone = Wave("tone.wav", {16, false, 2, 44100, false});
    const std::string unwritable = Path("no-such-dir/out.wav");
    const Case cases[] = {
        {"missing file", Path("missing.wav"), {}, "missing.wav: cannot read it: No such file or directory"},
        {"text file", Text("notes.txt", "these are not samples\n"), {}, "notes.txt: not a RIFF WAVE file"},
        {"9-channel extensible", Wave("wide.wav", {24, false, 9, 48000, true}), {},
         "wide.wav: 9 channels: a format the engine does not play"},
        {"no sound device", tone, {{"ZARNDSND_OUTPUT", "no-such-output"}},
         "tone.wav: no sound device to play it on (output 'no-such-output'); --output wav:out.wav renders to "
         "a file instead"},
        {"no such ALSA PCM", tone, {},
         "tone.wav: no sound device to play it on (output 'alsa:zarnplay_no_such_pcm'); --output wav:out.wav "
         "renders to a file instead",
         {"--output", "alsa:zarnplay_no_such_pcm"}},
        {"unwritable wav output", tone, {},
         "tone.wav: no sound device to play it on (output 'wav:" + unwritable + "': the file cannot be written)",
         {"--output", "wav:" + unwritable}},
    };
    for (const Case& c : cases) {
        for (const bool memory : {false, true}) {
            std::vector<std::string> args = c.options;
            args.push_back(c.file);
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

// What a rendered file holds: where sound is heard in it and how loud.
struct Heard {
    double first = -1.0, last = -1.0;  // seconds of the first and last audible 10 ms
    double peak_db = -200.0;
    // The peak of the last audible 30 ms. A fade steps down every 50 ms, so
    // after one this is a step or two below the peak; after a cut it is the
    // full level the sound had just before.
    double tail_db = -200.0;
};

Heard Listen(const std::string& path) {
    std::string error;
    const WaveFile wave = InspectWave(ReadWholeFile(path, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(wave.problem, "") << path;
    Heard heard;
    const std::uint64_t step = wave.format.rate / 100;
    if (step == 0) return heard;
    for (std::uint64_t frame = 0; frame < wave.Frames(); frame += step) {
        const std::optional<double> level = PeakLevelDb(wave, frame, step, 0.0);
        if (!level || *level < -50.0) continue;
        const double at = static_cast<double>(frame) / wave.format.rate;
        if (heard.first < 0) heard.first = at;
        heard.last = at;
        heard.peak_db = std::max(heard.peak_db, *level);
    }
    if (heard.last >= 0) {
        const auto tail_start = static_cast<std::uint64_t>((heard.last - 0.02) * wave.format.rate);
        heard.tail_db = PeakLevelDb(wave, tail_start, step * 3, 0.0).value_or(-200.0);
    }
    return heard;
}

// The tone is at half of full scale: -6 dB.
constexpr double kToneDb = -6.02;

TEST_F(Player, RendersEveryFileTogetherToAWaveFile) {
    const std::string shorter = Wave("short.wav", {16, false, 2, 44100, false}, 0.3);
    const std::string longer = Wave("long.wav", {8, false, 1, 22050, false}, 0.8);
    for (const bool memory : {false, true}) {
        SCOPED_TRACE(memory ? "from memory" : "by path");
        const std::string out = Path(memory ? "memory.wav" : "path.wav");
        std::vector<std::string> args = {"--output", "wav:" + out, shorter, longer};
        if (memory) args.insert(args.begin(), "--memory");
        const Finished run = RunPlayer(args);
        EXPECT_EQ(run.exit_status, 0) << run.err;
        EXPECT_EQ(run.out, "") << "no status lines when the output is not a terminal";
        EXPECT_EQ(run.err, "");
        const Heard heard = Listen(out);
        EXPECT_GE(heard.first, 0.0);
        EXPECT_LT(heard.first, 0.2);
        EXPECT_GE(heard.last, 0.7) << "it ends with the longest sound";
        EXPECT_GT(heard.peak_db, kToneDb - 3.0);
    }
}

TEST_F(Player, VolumeAndFrequencyReachTheOutput) {
    const std::string tone = Wave("tone.wav", {16, false, 2, 44100, false}, 0.4);
    const Finished loud = RunPlayer({"--output", "wav:" + Path("loud.wav"), tone});
    const Finished quiet =
        RunPlayer({"--output", "wav:" + Path("quiet.wav"), "--volume", "-2000", "--frequency", "22050", tone});
    ASSERT_EQ(loud.exit_status, 0) << loud.err;
    ASSERT_EQ(quiet.exit_status, 0) << quiet.err;
    const Heard full = Listen(Path("loud.wav"));
    const Heard lowered = Listen(Path("quiet.wav"));
    EXPECT_NEAR(full.peak_db - lowered.peak_db, 20.0, 3.0) << "-2000 is 20 dB down";
    EXPECT_LT(full.last, 0.6);
    EXPECT_GE(lowered.last, 0.7) << "at half the rate it lasts twice as long";
}

TEST_F(Player, LoopsForSecondsThenFadesOut) {
    const std::string tone = Wave("tone.wav", {16, false, 1, 44100, false}, 0.2);
    const Finished run =
        RunPlayer({"--loop", "--seconds", "1", "--fade", "400", "--output", "wav:" + Path("out.wav"), tone});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const Heard heard = Listen(Path("out.wav"));
    EXPECT_GE(heard.last, 1.0) << "looped past the sound's own 0.2 s, and faded after the second";
    EXPECT_LT(heard.tail_db, heard.peak_db - 6.0) << "the end is a fade, not a cut";
}

// Waits for a player to open its wav output `out`, then lets it play on for
// `ms` milliseconds.
void LetItPlay(const std::string& out, int ms) {
    for (int tries = 0; tries < 200 && !fs::exists(out); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TEST_F(Player, CtrlCFadesOutAndExitsZero) {
    const std::string tone = Wave("tone.wav", {16, false, 2, 44100, false}, 0.25);
    const std::string out = Path("out.wav");
    testing::PlayerProcess player({"--loop", "--fade", "300", "--output", "wav:" + out, tone},
                                  {{"ZARNDSND_OUTPUT", std::nullopt}});
    LetItPlay(out, 600);
    player.Signal(SIGINT);
    const Finished run = player.Wait();
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Heard heard = Listen(out);  // complete: the device was terminated
    EXPECT_GE(heard.last, 0.5);
    EXPECT_LT(heard.tail_db, heard.peak_db - 6.0) << "the end is a fade, not a cut";
}

// A fade of 65 s, cut short by a second Ctrl-C, whether it comes within the
// same refresh as the first or while the fade runs.
TEST_F(Player, ASecondCtrlCStopsAtOnce) {
    const std::string tone = Wave("tone.wav", {16, false, 2, 44100, false}, 0.25);
    for (const int gap_ms : {50, 300}) {
        SCOPED_TRACE("second Ctrl-C after " + std::to_string(gap_ms) + " ms");
        const std::string out = Path("out-" + std::to_string(gap_ms) + ".wav");
        testing::PlayerProcess player({"--loop", "--fade", "65535", "--output", "wav:" + out, tone},
                                      {{"ZARNDSND_OUTPUT", std::nullopt}});
        LetItPlay(out, 300);
        player.Signal(SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
        player.Signal(SIGINT);
        const Finished run = player.Wait();
        EXPECT_EQ(run.exit_status, 0) << run.err;
        const Heard heard = Listen(out);
        EXPECT_GE(heard.last, 0.2);
        EXPECT_LT(heard.last, 10.0) << "the fade was not cut short";
    }
}

TEST_F(Player, ATerminalGetsOneStatusLinePerSound) {
    const std::string shorter = Wave("short.wav", {16, false, 2, 44100, false}, 0.3);
    const std::string longer = Wave("long.wav", {16, false, 2, 44100, false}, 0.6);
    testing::PlayerProcess player({shorter, longer}, {{"ZARNDSND_OUTPUT", "null"}}, true);
    const Finished run = player.Wait();
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    for (const char* seen : {"short.wav", "long.wav", "/ 0:00.3", "/ 0:00.6", "ended", "\x1b[2A"})
        EXPECT_NE(run.out.find(seen), std::string::npos) << seen << " in:\n" << run.out;
}

TEST_F(Player, TooManySoundsIsOneLineNamingTheFile) {
    const std::string tone = Wave("tone.wav", {16, false, 1, 8000, false}, 0.1);
    std::vector<std::string> args(32, tone);
    args.push_back(Wave("one-more.wav", {16, false, 1, 8000, false}, 0.1));
    const Finished run = RunPlayer(args);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(LineCount(run.err), 1) << run.err;
    EXPECT_NE(run.err.find("one-more.wav: too many sounds: a device holds at most 32"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace zarnplay
