// zarnplay run as a user runs it: its command line, its messages and exit
// status, and what it plays.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "decoding/sound_decoder.h"
#include "level.h"
#include "player_process.h"
#include "screen.h"
#include "sequence_capture.h"
#include "wave_file.h"
#include "wave_writer.h"

namespace zarnplay {
namespace {

using testing::Finished;
using testing::RunPlayer;
using testing::Screen;
namespace fs = std::filesystem;

int LineCount(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

using testing::Tone;

class Player : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zarnplay-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Wave(const std::string& name, chime::SampleFormat format, double seconds = 0.3,
                     float amplitude = 0.5f) {
        const std::string path = (dir_ / name).string();
        EXPECT_TRUE(chime::WriteFile(path, chime::EncodeWave(format, Tone(format, seconds, amplitude))));
        return path;
    }
    std::string Text(const std::string& name, const std::string& content) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path) << content;
        return path;
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    // `count` one-shot tones of `seconds` with long names, for the board.
    std::vector<std::string> Sounds(int count, double seconds) {
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "a-sound-with-a-long-name-%02d.wav", i);
            paths.push_back(Wave(name, {16, false, 1, 22050, false}, seconds));
        }
        return paths;
    }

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
    for (const char* option : {"-l, --loop", "--sequence", "--seconds", "-v, --volume", "--pan", "--frequency",
                               "--fade", "--memory", "-o, --output", "-q, --quiet", "-h, --help", "--version"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    EXPECT_NE(run.out.find(HasDecoder() ? "through libsndfile" : "it was built without libsndfile"), std::string::npos)
        << "what it plays besides WAVE";
}

TEST_F(Player, ABadCommandLineIsOneLineAndStatusTwo) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"--volume", "3", "a.wav"}, {"--output", "jack", "a.wav"}, {"--bogus"}}) {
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
        {"text file", Text("notes.txt", "these are not samples\n"), {},
         "notes.txt: not a "},  // RIFF WAVE file (nor one libsndfile reads), or, without it, the library's words
        {"9-channel extensible", Wave("wide.wav", {24, false, 9, 48000, true}), {},
         "wide.wav: 9 channels are not played (1 to 8 are)"},
        {"no sound device", tone, {{"ZARNDSND_OUTPUT", "no-such-output"}},
         "tone.wav: no sound device to play it on: ZARNDSND_OUTPUT names no output (pulse, pulse:SINK, alsa, "
         "alsa:PCM, null, wav:PATH or wav-float:PATH); --output wav:out.wav renders to a file instead"},
        {"no such ALSA PCM", tone, {},
         "tone.wav: no sound device to play it on: ALSA cannot open PCM \"zarnplay_no_such_pcm\" (No such file or "
         "directory); --output wav:out.wav renders to a file instead",
         {"--output", "alsa:zarnplay_no_such_pcm"}},
        {"unwritable wav output", tone, {},
         "tone.wav: no sound device to play it on: the wav output cannot open its file (No such file or directory)\n",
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
    EXPECT_GT(wave.data_size, 0u) << path;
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

TEST_F(Player, TooManySoundsIsOneLineNamingTheFile) {
    const std::string tone = Wave("tone.wav", {16, false, 1, 8000, false}, 0.1);
    std::vector<std::string> args(32, tone);
    args.push_back(Wave("one-more.wav", {16, false, 1, 8000, false}, 0.1));
    const Finished run = RunPlayer(args);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(LineCount(run.err), 1) << run.err;
    EXPECT_NE(run.err.find("one-more.wav: 32 sounds are open on the device"), std::string::npos) << run.err;
    EXPECT_EQ(RunPlayer({"--sequence", "-q", tone, tone, tone}).exit_status, 0) << "one at a time, no limit met";
}

// The peak level of `wave` over the 10 ms that start `seconds` in.
double LevelAt(const WaveFile& wave, double seconds) {
    const std::uint64_t step = wave.format.rate / 100;
    return PeakLevelDb(wave, static_cast<std::uint64_t>(seconds * wave.format.rate), step, 0.0).value_or(-200.0);
}

WaveFile Rendered(const std::string& path) {
    std::string error;
    WaveFile wave = InspectWave(ReadWholeFile(path, error));
    EXPECT_EQ(error, "");
    EXPECT_GT(wave.data_size, 0u) << path;
    return wave;
}

// The largest sample of one channel of a rendered file (16-bit stereo)
// between two times, as a share of full scale.
double ChannelPeak(const WaveFile& wave, int channel, double from, double to) {
    EXPECT_EQ(wave.format.bits, 16);
    EXPECT_EQ(wave.format.channels, 2);
    const auto first = static_cast<std::uint64_t>(std::max(0.0, from) * wave.format.rate);
    const auto last = std::min<std::uint64_t>(wave.Frames(), static_cast<std::uint64_t>(to * wave.format.rate));
    int peak = 0;
    for (std::uint64_t frame = first; frame < last; ++frame) {
        const unsigned char* p = wave.bytes.data() + wave.data_offset + frame * 4 + channel * 2;
        peak = std::max(peak, std::abs(static_cast<int>(static_cast<std::int16_t>(p[0] | p[1] << 8))));
    }
    return peak / 32768.0;
}

// A file that cannot be played is named and skipped: the others play, and
// the exit status says that one failed. The good ones are told apart by the
// side they sound on.
TEST_F(Player, ABadFileAmongGoodOnesIsSkipped) {
    const chime::SampleFormat stereo = {16, false, 2, 48000, false};
    auto one_sided = [&](const std::string& name, int channel, double seconds) {
        std::vector<float> samples = Tone(stereo, seconds);
        for (std::size_t i = 1 - channel; i < samples.size(); i += 2) samples[i] = 0.0f;
        const std::string path = Path(name);
        EXPECT_TRUE(chime::WriteFile(path, chime::EncodeWave(stereo, samples)));
        return path;
    };
    const std::string left = one_sided("left.wav", 0, 0.4);
    const std::string right = one_sided("right.wav", 1, 0.8);
    const std::string bad = Text("notes.wav", "these are not samples\n");
    const std::string out = Path("out.wav");
    const Finished run = RunPlayer({"-o", "wav:" + out, left, bad, Path("missing.wav"), right});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_TRUE(run.err.starts_with("zarnplay: " + bad + ": not a RIFF WAVE file")) << run.err;
    const std::string missing = "\nzarnplay: " + Path("missing.wav") + ": cannot read it: No such file or directory\n";
    EXPECT_TRUE(run.err.ends_with(missing)) << run.err;
    EXPECT_EQ(LineCount(run.err), 2) << run.err;
    const Heard heard = Listen(out);
    ASSERT_GE(heard.first, 0.0);
    const WaveFile wave = Rendered(out);
    EXPECT_GT(ChannelPeak(wave, 0, heard.first, heard.first + 0.3), 0.4) << "the first good file";
    EXPECT_GT(ChannelPeak(wave, 1, heard.first, heard.first + 0.7), 0.4) << "the second good file";
    EXPECT_LT(ChannelPeak(wave, 0, heard.first + 0.6, heard.first + 2.0), 0.01) << "the first ended";
    EXPECT_GE(heard.last - heard.first, 0.7);

    const Finished none = RunPlayer({"-o", "wav:" + Path("none.wav"), bad, Path("missing.wav")});
    EXPECT_EQ(none.exit_status, 1) << "none could be opened";
    EXPECT_EQ(LineCount(none.err), 2) << none.err;
}

// The frames of a rendered file from its first sound to its last.
std::string HeardBytes(const std::string& path) {
    const WaveFile wave = Rendered(path);
    std::string data(wave.bytes.begin() + static_cast<std::ptrdiff_t>(wave.data_offset),
                     wave.bytes.begin() + static_cast<std::ptrdiff_t>(wave.data_offset + wave.data_size));
    const std::size_t first = data.find_first_not_of('\0');
    const std::size_t last = data.find_last_not_of('\0');
    return first == std::string::npos ? std::string() : data.substr(first, last - first + 1);
}

TEST_F(Player, StandardInputPlaysLikeTheFile) {
    // At the output's own rate, so that nothing but the start time can differ.
    const std::string tone = Wave("tone.wav", {16, false, 2, 48000, false}, 0.3);
    const Finished by_path = RunPlayer({"-o", "wav:" + Path("by-path.wav"), tone});
    testing::PlayerProcess piped({"-o", "wav:" + Path("piped.wav"), "-"},
                                 testing::Launch{{{"ZARNDSND_OUTPUT", "null"}}, std::nullopt, tone});
    const Finished from_input = piped.Wait();
    ASSERT_EQ(by_path.exit_status, 0) << by_path.err;
    ASSERT_EQ(from_input.exit_status, 0) << from_input.err;
    const std::string heard = HeardBytes(Path("by-path.wav"));
    EXPECT_GT(heard.size(), 48000u) << "a quarter of a second, in frames of 4 bytes";
    EXPECT_TRUE(heard == HeardBytes(Path("piped.wav"))) << "the same samples";

    testing::PlayerProcess text({"-"}, testing::Launch{{{"ZARNDSND_OUTPUT", "null"}}, std::nullopt,
                                                       Text("notes.txt", "not samples\n")});
    const Finished refused = text.Wait();
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_TRUE(refused.err.starts_with("zarnplay: standard input: not a RIFF WAVE file")) << refused.err;
    EXPECT_EQ(LineCount(refused.err), 1) << refused.err;

    testing::PlayerProcess typed({"-"}, testing::Launch{{{"ZARNDSND_OUTPUT", "null"}}, {{80, 24}}, {}});
    const Finished waiting = typed.Wait();
    EXPECT_EQ(waiting.exit_status, 1) << "a terminal on standard input is not waited on";
    EXPECT_NE(waiting.out.find("zarnplay: standard input: cannot read it: it is a terminal"), std::string::npos)
        << waiting.out;
}

// Three tones told apart by their level, played one after another: the
// output holds each alone, in the order given.
TEST_F(Player, SequencePlaysTheFilesOneAfterAnotherInOrder) {
    const float amplitudes[] = {0.5f, 0.1f, 0.25f};
    std::vector<std::string> args = {"--sequence", "-o", "wav:" + Path("out.wav")};
    for (int i = 0; i < 3; ++i)
        args.push_back(Wave("tone-" + std::to_string(i) + ".wav", {16, false, 1, 48000, false}, 0.3, amplitudes[i]));
    const Finished run = RunPlayer(args);
    ASSERT_EQ(run.exit_status, 0) << run.err;

    const WaveFile wave = Rendered(Path("out.wav"));
    std::vector<int> order;  // each tone heard for at least 50 ms in a row, with what came before it
    int current = -1;
    int run_length = 0;
    for (double at = 0; at < static_cast<double>(wave.Frames()) / wave.format.rate; at += 0.01) {
        const double level = LevelAt(wave, at);
        int tone = -1;
        for (int i = 0; i < 3; ++i)
            if (std::abs(level - 20 * std::log10(amplitudes[i])) < 1.5) tone = i;
        if (level < -60.0) continue;  // the gap between two sounds
        run_length = tone == current ? run_length + 1 : 1;
        current = tone;
        if (run_length == 5) order.push_back(tone);
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

// On a terminal: a header line per file naming its format, then the board,
// on the same terminal and nothing on a pipe.
TEST_F(Player, ATerminalShowsEachFormatThenTheBoard) {
    const std::string pcm = Wave("pcm.wav", {16, false, 2, 44100, false}, 0.3);
    const std::string real = Wave("float.wav", {32, true, 1, 48000, false}, 0.6);
    testing::PlayerProcess player({pcm, real}, testing::Launch{{{"ZARNDSND_OUTPUT", "null"}}, {{80, 24}}, {}});
    const Finished run = player.Wait();
    EXPECT_EQ(run.exit_status, 0) << run.out;
    Screen screen(80, 24);
    screen.Feed(run.out);
    const std::vector<std::string> rows = screen.Rows();
    EXPECT_EQ(rows[0], "Output: null");
    EXPECT_EQ(rows[1], "pcm.wav    16-bit PCM, stereo, 44100 Hz, 0:00.3");
    EXPECT_EQ(rows[2], "float.wav  32-bit float, mono, 48000 Hz, 0:00.6");
    EXPECT_TRUE(rows[3].starts_with("pcm.wav   0:00.3/0:00.3 -0:00.0 100% [          ] ended")) << rows[3];
    EXPECT_TRUE(rows[4].starts_with("float.wav 0:00.6/0:00.6 -0:00.0 100% [          ] ended")) << rows[4];
    EXPECT_EQ(rows[5], "");
    EXPECT_EQ(screen.cursor_row(), 5);
    EXPECT_NE(run.out.find("\x1b[2A"), std::string::npos) << "redrawn in place";

    testing::PlayerProcess quiet({"-q", pcm}, testing::Launch{{{"ZARNDSND_OUTPUT", "null"}}, {{80, 24}}, {}});
    EXPECT_EQ(quiet.Wait().out, "") << "--quiet";
}

// The header names the output: as it was named, or the one the default
// found, on a set-up of the test's own (a sound server that is not there,
// an ALSA configuration of its own). Where only the null output opened, one
// line says that nothing will be heard, even off a terminal; the sound
// still plays, and the exit status is 0.
TEST_F(Player, NamesTheOutputAndSaysWhenNothingWillBeHeard) {
    const std::string tone = Wave("tone.wav", {16, false, 1, 22050, false}, 0.2);
    std::ofstream(Path("client.conf")) << "autospawn = no\n";
    std::ofstream(Path("alsa-none.conf")) << "# no PCM at all\n";
    std::ofstream(Path("alsa-null.conf")) << "pcm.!default { type null }\n";
    auto machine = [&](const std::string& alsa) -> std::map<std::string, std::optional<std::string>> {
        return {{"ZARNDSND_OUTPUT", std::nullopt},
                {"PULSE_SERVER", "unix:" + Path("no-server")},
                {"PULSE_CLIENTCONFIG", Path("client.conf")},
                {"ALSA_CONFIG_PATH", Path(alsa)},
                {"HOME", dir_.string()},
                {"XDG_RUNTIME_DIR", dir_.string()}};
    };
    const std::string nowhere = "zarnplay: nothing will be heard: no sound server answered and ALSA's default device "
                                "did not open, so the sound goes to the null output; --output wav:out.wav writes it "
                                "to a file instead\n";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::map<std::string, std::optional<std::string>> env;
        std::string header;
        bool heard_nowhere = false;
    };
    const std::string out = Path("out.wav");
    const Case cases[] = {
        {"named by --output", {"--output", "wav:" + out, tone}, machine("alsa-none.conf"), "Output: wav:" + out},
        {"named by the variable", {tone}, {{"ZARNDSND_OUTPUT", "null"}}, "Output: null"},
        {"ALSA's default", {tone}, machine("alsa-null.conf"), "Output: alsa (chosen by default)"},
        {"nowhere to be heard", {tone}, machine("alsa-none.conf"), "Output: null (chosen by default)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::PlayerProcess shown(c.args, testing::Launch{c.env, {{200, 24}}, {}});
        const Finished on_terminal = shown.Wait();
        EXPECT_EQ(on_terminal.exit_status, 0) << on_terminal.out;
        Screen screen(200, 24);
        screen.Feed(on_terminal.out);
        const std::vector<std::string> rows = screen.Rows();
        EXPECT_EQ(rows[0], c.header);
        const std::string line = nowhere.substr(0, nowhere.size() - 1);
        EXPECT_EQ(rows[1] == line, c.heard_nowhere) << rows[1];
        EXPECT_TRUE(rows[c.heard_nowhere ? 2 : 1].starts_with("tone.wav  16-bit PCM")) << "then the file";

        const Finished piped = RunPlayer(c.args, c.env);
        EXPECT_EQ(piped.exit_status, 0) << piped.err;
        EXPECT_EQ(piped.err, c.heard_nowhere ? nowhere : "") << "off a terminal, only that line";
        const Finished quiet = RunPlayer([&] {
            std::vector<std::string> args = c.args;
            args.insert(args.begin(), "-q");
            return args;
        }(), c.env);
        EXPECT_EQ(quiet.err, "") << "--quiet";
    }
}

// 30 sounds on a terminal of 40 x 10: no line of any redraw wraps, the board
// keeps to 9 lines, and nothing but the output's and the header lines
// scrolls away.
TEST_F(Player, TheBoardFitsASmallTerminal) {
    std::vector<std::string> args = Sounds(30, 1.5);
    testing::PlayerProcess player(args, testing::Launch{{{"ZARNDSND_OUTPUT", "null"}}, {{40, 10}}, {}});
    const Finished run = player.Wait();
    EXPECT_EQ(run.exit_status, 0) << run.out;
    Screen screen(40, 10);
    screen.Feed(run.out);
    EXPECT_EQ(screen.wraps(), 0) << run.out;
    EXPECT_LE(screen.most_moved_up(), 9);
    EXPECT_GT(screen.most_moved_up(), 0);
    ASSERT_EQ(screen.scrollback().size(), 31u);
    EXPECT_EQ(screen.scrollback()[0], "Output: null");
    const auto board_lines =
        std::count_if(screen.scrollback().begin() + 1, screen.scrollback().end(),
                      [](const std::string& line) { return line.find("16-bit PCM") == std::string::npos; });
    EXPECT_EQ(board_lines, 0) << "lines of the board pushed off the screen";
    const std::vector<std::string> rows = screen.Rows();
    EXPECT_EQ(rows[8], "and 22 more, ended");
    EXPECT_EQ(rows[9], "");
    EXPECT_NE(run.out.find(" more playing"), std::string::npos) << "summed up while they played";
}

// Narrowed while it plays, the board is drawn to the new width; Ctrl-C
// brings the notice of the fade, a second one cuts it short.
TEST_F(Player, TheBoardFollowsAResizeAndSaysCtrlCFades) {
    std::vector<std::string> args = Sounds(3, 0.3);
    args.insert(args.begin(), {"--loop", "--fade", "20000"});
    testing::PlayerProcess player(args, testing::Launch{{{"ZARNDSND_OUTPUT", "null"}}, {{100, 12}}, {}});
    ASSERT_TRUE(player.WaitForOutput("\x1b[3A")) << "a redraw at 100 columns";
    // SIGWINCH reaches the player before the SIGINT sent after it, so every
    // redraw after the one with the notice is at the new width.
    player.Resize({40, 12});
    player.Signal(SIGINT);
    ASSERT_TRUE(player.WaitForOutput("Fading out; Ctrl-C again stops at once"));
    player.Signal(SIGINT);
    const Finished run = player.Wait();
    EXPECT_EQ(run.exit_status, 0) << run.out;

    std::size_t wide = 0;  // the longest board line before and after the notice
    std::size_t narrow = 0;
    const std::size_t notice = run.out.find("Fading out");
    std::size_t from = 0;
    for (std::size_t end; (end = run.out.find('\n', from)) != std::string::npos; from = end + 1) {
        std::string line = run.out.substr(from, end - from);
        if (line.find("/0:00.3 loop") == std::string::npos) continue;  // not a status line
        line = line.substr(line.rfind('\x1b') + 3);  // after the cursor's moves and the erase
        std::size_t& longest = from < notice ? wide : narrow;
        longest = std::max(longest, line.find_last_not_of("\r") + 1);
    }
    EXPECT_GT(wide, 40u);
    EXPECT_LE(narrow, 40u);
    EXPECT_GT(narrow, 0u);
}

bool HasTool(const std::string& name) { return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0; }

// Runs `command` through the shell, its output thrown away.
bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Files that sox and libsndfile's own converter make of a tone at the
// output's rate: played by path and from memory, the lossless ones sound
// sample for sample as the WAVE they were made of, the lossy ones about as
// long and as loud. Without libsndfile they are refused, saying so.
TEST_F(Player, PlaysWhatSoxPlays) {
    if (!HasTool("sox") || !HasTool("sndfile-convert")) GTEST_SKIP() << "needs sox and sndfile-convert";
    const std::string tone = Wave("tone.wav", {16, false, 2, 48000, false}, 0.4);
    const std::string tone_float = Wave("tone-float.wav", {32, true, 2, 48000, false}, 0.4);
    ASSERT_EQ(RunPlayer({"-o", "wav:" + Path("tone-out.wav"), tone}).exit_status, 0);
    const std::string heard_wave = HeardBytes(Path("tone-out.wav"));
    struct Case {
        const char* name;
        std::string command;  // makes the file
        bool lossless;
        double peak_within = 1.5;  // dB; GSM 6.10 overshoots as libsndfile decodes it
    };
    const std::string mono_8k = Wave("tone-8k.wav", {16, false, 1, 8000, false}, 0.4);
    const Case cases[] = {
        {"tone.flac", "sndfile-convert " + tone + " " + Path("tone.flac"), true},
        {"tone-sox.flac", "sox " + tone + " " + Path("tone-sox.flac"), true},
        {"tone.aiff", "sox " + tone + " " + Path("tone.aiff"), true},
        {"tone.ogg", "sox " + tone_float + " " + Path("tone.ogg"), false},
        {"tone.mp3", "sndfile-convert " + tone_float + " " + Path("tone.mp3"), false},
        // A WAVE in an encoding the library does not decode goes to libsndfile.
        {"tone-gsm.wav", "sndfile-convert -gsm610 " + mono_8k + " " + Path("tone-gsm.wav"), false, 7.0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Shell(c.command)) << c.command;
        for (const bool memory : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (memory ? ", --memory" : ""));
            const std::string out = Path(std::string(c.name) + (memory ? "-memory" : "") + "-out.wav");
            std::vector<std::string> args = {"-o", "wav:" + out, Path(c.name)};
            if (memory) args.insert(args.begin(), "--memory");
            const Finished run = RunPlayer(args);
            if (!HasDecoder()) {
                EXPECT_EQ(run.exit_status, 1);
                // A WAVE is refused by the library, for its encoding.
                const bool wave = std::string(c.name).ends_with(".wav");
                EXPECT_TRUE(wave || run.err.find("it was built without libsndfile") != std::string::npos) << run.err;
                continue;
            }
            ASSERT_EQ(run.exit_status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            if (c.lossless) {
                EXPECT_TRUE(HeardBytes(out) == heard_wave) << "the same samples as the WAVE";
                continue;
            }
            const Heard heard = Listen(out);
            EXPECT_NEAR(heard.last - heard.first, 0.4, 0.1);
            EXPECT_NEAR(heard.peak_db, kToneDb, c.peak_within);
        }
    }
}

// A plain WAVE image of `channels` x `rate` whose samples are `data`, in
// blocks of `block_align` bytes of `bits` each, under format tag `tag`.
std::vector<unsigned char> WaveImage(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                                     std::uint16_t block_align, std::uint16_t bits,
                                     const std::vector<unsigned char>& data) {
    std::vector<unsigned char> image;
    auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) image.push_back(static_cast<unsigned char>(value >> (8 * i)));
    };
    auto tag4 = [&](const char* name) {
        for (int i = 0; i < 4; ++i) image.push_back(static_cast<unsigned char>(name[i]));
    };
    tag4("RIFF");
    put(static_cast<std::uint32_t>(36 + data.size()), 4);
    tag4("WAVE");
    tag4("fmt ");
    put(16, 4);
    put(tag, 2);
    put(channels, 2);
    put(rate, 4);
    put(rate * block_align, 4);
    put(block_align, 2);
    put(bits, 2);
    tag4("data");
    put(static_cast<std::uint32_t>(data.size()), 4);
    image.insert(image.end(), data.begin(), data.end());
    return image;
}

// WAVE encodings of a tone that libsndfile reads and the library may refuse
// (64-bit float, 20-bit PCM in 3 bytes, 12-bit PCM in 2): each plays, by path
// and from memory, sample for sample as the 16-bit tone it was made of, by
// whichever of the two decodes it. The header line names what it held.
TEST_F(Player, PlaysTheWaveEncodingsLibsndfileReads) {
    if (!HasDecoder()) GTEST_SKIP() << "built without libsndfile";
    std::string error;
    const WaveFile tone = InspectWave(ReadWholeFile(Wave("tone.wav", {16, false, 1, 48000, false}, 0.3), error));
    ASSERT_EQ(error, "");
    std::vector<std::int16_t> samples;
    for (std::size_t at = tone.data_offset; at + 1 < tone.data_offset + tone.data_size; at += 2)
        samples.push_back(static_cast<std::int16_t>(tone.bytes[at] | tone.bytes[at + 1] << 8));

    struct Case {
        const char* name;
        std::uint16_t tag, block_align, bits;
        std::string encoding;  // in the header line, when libsndfile decoded it
    };
    const Case cases[] = {
        {"float64.wav", 3, 8, 64, "WAVE, 64-bit float"},
        {"pcm20.wav", 1, 3, 20, "WAVE, 24-bit PCM"},
        {"pcm12.wav", 1, 2, 12, "WAVE, 16-bit PCM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> data;
        std::vector<std::int16_t> heard_as;  // what the tone is in that width
        for (const std::int16_t sample : samples) {
            if (c.bits == 64) {
                double value = sample / 32768.0;
                unsigned char bytes[8];
                std::memcpy(bytes, &value, 8);  // a little-endian machine's double
                data.insert(data.end(), bytes, bytes + 8);
                heard_as.push_back(sample);
            } else if (c.bits == 20) {
                const std::uint32_t value = static_cast<std::uint32_t>(static_cast<std::int32_t>(sample) * 256);
                for (int i = 0; i < 3; ++i) data.push_back(static_cast<unsigned char>(value >> (8 * i)));
                heard_as.push_back(sample);
            } else {
                const auto value = static_cast<std::int16_t>(sample & ~0xF);
                data.push_back(static_cast<unsigned char>(value));
                data.push_back(static_cast<unsigned char>(value >> 8));
                heard_as.push_back(value);
            }
        }
        const std::string path = Path(c.name);
        ASSERT_TRUE(chime::WriteFile(path, WaveImage(c.tag, 1, 48000, c.block_align, c.bits, data)));
        std::vector<unsigned char> reference_data;
        for (const std::int16_t sample : heard_as) {
            reference_data.push_back(static_cast<unsigned char>(sample));
            reference_data.push_back(static_cast<unsigned char>(sample >> 8));
        }
        const std::string reference = Path(std::string("reference-") + c.name);
        ASSERT_TRUE(chime::WriteFile(reference, WaveImage(1, 1, 48000, 2, 16, reference_data)));
        ASSERT_EQ(RunPlayer({"-o", "wav:" + Path("reference-out.wav"), reference}).exit_status, 0);
        const std::string expected = HeardBytes(Path("reference-out.wav"));
        ASSERT_FALSE(expected.empty());
        for (const bool memory : {false, true}) {
            SCOPED_TRACE(memory ? "--memory" : "by path");
            const std::string out = Path(std::string(c.name) + "-out.wav");
            std::vector<std::string> args = {"-o", "wav:" + out, path};
            if (memory) args.insert(args.begin(), "--memory");
            const Finished run = RunPlayer(args);
            ASSERT_EQ(run.exit_status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_TRUE(HeardBytes(out) == expected) << "the same samples as the 16-bit tone";
        }
        testing::PlayerProcess shown({path}, testing::Launch{{{"ZARNDSND_OUTPUT", "null"}}, {{80, 24}}, {}});
        const Finished run = shown.Wait();
        EXPECT_EQ(run.exit_status, 0) << run.out;
        Screen screen(80, 24);
        screen.Feed(run.out);
        const std::string header = screen.Rows()[1];
        EXPECT_TRUE(header.find(c.encoding) != std::string::npos || header.find(std::to_string(c.bits) + "-bit") != std::string::npos)
            << header;
    }
}

TEST_F(Player, ATerminalNamesWhatADecodedFileHeld) {
    if (!HasDecoder() || !HasTool("sndfile-convert")) GTEST_SKIP() << "needs libsndfile and sndfile-convert";
    const std::string tone = Wave("tone.wav", {16, false, 2, 44100, false}, 0.5);
    ASSERT_TRUE(Shell("sndfile-convert " + tone + " " + Path("tone.flac")));
    testing::PlayerProcess player({Path("tone.flac")}, testing::Launch{{{"ZARNDSND_OUTPUT", "null"}}, {{80, 24}}, {}});
    const Finished run = player.Wait();
    EXPECT_EQ(run.exit_status, 0) << run.out;
    Screen screen(80, 24);
    screen.Feed(run.out);
    EXPECT_EQ(screen.Rows()[1], "tone.flac  FLAC, 16-bit, stereo, 44100 Hz, 0:00.5");
}

// A WAVE streamed into standard input: sox's placeholder size through a
// real pipe, and the other placeholders, mended; it plays whole.
TEST_F(Player, PlaysAStreamedWaveFromStandardInput) {
    if (HasTool("sox")) {
        const std::string out = Path("sox-pipe.wav");
        ASSERT_TRUE(Shell("sox -n -r 48000 -c 2 -b 16 -t wav - synth 0.4 sine 440 vol 0.5 | ZARNDSND_OUTPUT=null " +
                          std::string(ZARNPLAY_PATH) + " -o wav:" + out + " -"));
        const Heard heard = Listen(out);
        EXPECT_NEAR(heard.last - heard.first, 0.4, 0.05);
    }
    for (const unsigned placeholder : {0u, 0xFFFFFFFFu, 0x7FFFF000u}) {
        SCOPED_TRACE(placeholder);
        std::string error;
        std::vector<unsigned char> image = ReadWholeFile(Wave("tone.wav", {16, false, 1, 48000, false}, 0.4), error);
        for (int i = 0; i < 4; ++i) {
            image[40 + i] = static_cast<unsigned char>(placeholder >> (8 * i));  // the data size
            image[4 + i] = static_cast<unsigned char>((placeholder + 36) >> (8 * i));
        }
        const std::string streamed = Path("streamed.wav");
        ASSERT_TRUE(chime::WriteFile(streamed, image));
        const std::string out = Path("streamed-out.wav");
        testing::PlayerProcess piped({"-o", "wav:" + out, "-"},
                                     testing::Launch{{{"ZARNDSND_OUTPUT", "null"}}, std::nullopt, streamed});
        const Finished run = piped.Wait();
        ASSERT_EQ(run.exit_status, 0) << run.err;
        EXPECT_NEAR(Listen(out).last - Listen(out).first, 0.4, 0.05);
    }
}

// What a program streamed into a file (espeak-ng --stdout > x.wav) plays by
// path as it plays from standard input; a file cut short is still refused.
TEST_F(Player, PlaysAStreamedWaveSavedToAFile) {
    std::string error;
    const std::vector<unsigned char> whole = ReadWholeFile(Wave("tone.wav", {16, false, 1, 48000, false}, 0.4), error);
    ASSERT_EQ(error, "");
    for (const unsigned placeholder : {0u, 0xFFFFFFFFu, 0x7FFFF000u}) {
        std::vector<unsigned char> image = whole;
        for (int i = 0; i < 4; ++i) {
            image[40 + i] = static_cast<unsigned char>(placeholder >> (8 * i));  // the data size
            image[4 + i] = static_cast<unsigned char>((placeholder + 36) >> (8 * i));
        }
        const std::string streamed = Path("streamed.wav");
        ASSERT_TRUE(chime::WriteFile(streamed, image));
        for (const bool memory : {false, true}) {
            SCOPED_TRACE(std::to_string(placeholder) + (memory ? ", --memory" : ", by path"));
            const std::string out = Path("streamed-out.wav");
            std::vector<std::string> args = {"-o", "wav:" + out, streamed};
            if (memory) args.insert(args.begin(), "--memory");
            const Finished run = RunPlayer(args);
            ASSERT_EQ(run.exit_status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            const Heard heard = Listen(out);
            EXPECT_NEAR(heard.last - heard.first, 0.4, 0.05);
        }
    }
    std::vector<unsigned char> cut = whole;
    cut.resize(cut.size() - 100);
    const std::string damaged = Path("cut.wav");
    ASSERT_TRUE(chime::WriteFile(damaged, cut));
    const Finished refused = RunPlayer({damaged});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_NE(refused.err.find("the data chunk claims 38400 bytes, and 38300 follow its header"), std::string::npos)
        << refused.err;

    if (HasTool("espeak-ng")) {
        const std::string spoken = Path("hello.wav");
        ASSERT_TRUE(Shell("sh -c 'espeak-ng --stdout hello > " + spoken + "'"));
        const std::string out = Path("hello-out.wav");
        const Finished run = RunPlayer({"-o", "wav:" + out, spoken});
        ASSERT_EQ(run.exit_status, 0) << run.err;
        EXPECT_GT(Listen(out).last - Listen(out).first, 0.2) << "the word, whole";
    }
}

// --sequence, as the capture shows it: every file heard, in order, and each
// whole. When the next one starts depends on how fast the machine loads it
// and runs the threads that start it; the player's part in that (opened and
// primed ahead, started when the one before is due to end) is judged on a
// clock of the test's own in the sequence tests, and the gaps themselves
// are measured in bench/sequence_gap.
TEST_F(Player, SequenceHandsOverInOrderAndCutsNothingShort) {
    constexpr double kPeriodMs = 10.0;  // the mixer's: a sound starts and ends on its periods
    for (const testing::SequenceCase& c : testing::SequenceCases()) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.options;
        const std::string out = Path("sequence-out.wav");
        args.insert(args.end(), {"--sequence", "-o", "wav:" + out});
        const std::vector<std::string> files = testing::WriteSequence(dir_.string(), c);
        ASSERT_EQ(files.size(), c.formats.size());
        args.insert(args.end(), files.begin(), files.end());
        const Finished run = RunPlayer(args);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        const std::vector<testing::HeardSpan> spans = testing::HeardSpans(Rendered(out), files.size());
        ASSERT_EQ(spans.size(), files.size()) << "every file heard, in order";
        for (std::size_t i = 0; i < spans.size(); ++i) {
            if (c.stopped && i + 1 == spans.size()) continue;
            double length = c.seconds[i];
            if (c.options.size() == 2 && c.options[0] == "--frequency")
                length *= c.formats[i].rate / std::stod(c.options[1]);
            EXPECT_NEAR((spans[i].last - spans[i].first) * 1000.0, length * 1000.0, kPeriodMs) << "file " << i + 1;
        }
        for (std::size_t i = 1; i < spans.size(); ++i)
            EXPECT_GT(spans[i].first, spans[i - 1].first) << "file " << i + 1 << " after file " << i;
    }
}

// Ctrl-C in the middle: the last board shows each sound where the stop left
// it, not at its end.
TEST_F(Player, TheLastBoardShowsWhereEachSoundWasStopped) {
    const std::vector<std::string> files = {Wave("short.wav", {16, false, 1, 22050, false}, 4.0),
                                            Wave("long.wav", {16, false, 1, 22050, false}, 8.0)};
    testing::PlayerProcess player({"--fade", "0", files[0], files[1]},
                                  testing::Launch{{{"ZARNDSND_OUTPUT", "null"}}, {{80, 24}}, {}});
    ASSERT_TRUE(player.WaitForOutput("/0:04.0 ")) << "the board is up";
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    player.Signal(SIGINT);
    const Finished run = player.Wait();
    EXPECT_EQ(run.exit_status, 0) << run.out;
    Screen screen(80, 24);
    screen.Feed(run.out);
    const std::vector<std::string> rows = screen.Rows();
    for (int row : {3, 4}) {
        EXPECT_NE(rows[row].find(" stopped"), std::string::npos) << rows[row];
        EXPECT_EQ(rows[row].find("100%"), std::string::npos) << rows[row];
    }
    // "short.wav 0:00.6/0:04.0 -0:03.4  15% [          ] stopped"
    auto elapsed = [](const std::string& row) {
        const std::size_t slash = row.find('/');
        if (slash == std::string::npos || slash < 6) return -1.0;
        return std::stoi(row.substr(slash - 6, 1)) * 60 + std::stod(row.substr(slash - 4, 4));
    };
    EXPECT_NEAR(elapsed(rows[3]), elapsed(rows[4]), 0.15) << "both stopped at the same moment:\n"
                                                          << rows[3] << "\n" << rows[4];
    EXPECT_GE(elapsed(rows[3]), 0.5) << rows[3];
    EXPECT_LT(elapsed(rows[3]), 3.9) << rows[3];
}

}  // namespace
}  // namespace zarnplay
