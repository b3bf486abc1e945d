// The failure log seen from outside: which line each failing call writes,
// that succeeding calls write none, and that nothing at all is written while
// ZARNDSND_LOG is unset.
#include <gtest/gtest.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/failure_log.h"
#include "log_setting.h"
#include "sound_fixture.h"
#include "support/registry_fixture.h"
#include "support/temp_file.h"
#include "support/wave_builder.h"
#include "zarndsnd.h"
#if !defined(_WIN32)
#include "platform/linux/engine/seams.h"
#include "platform/linux/seams.h"
#endif

namespace zarndsnd::testing {
namespace {

using namespace std::chrono_literals;

// Lower-case digits without padding, so an address of 0x1f gives "0x1f". A null handle would give
// "0x0", while the log writes the word null, so the null cases below spell their line out instead.
std::string Hex(const void* handle) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(handle));
    return text;
}

// A file that cannot be opened reads as an empty string, so a log that does not exist yet counts
// as one without lines.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

// 4410 bytes of 16-bit mono are 2205 frames, a tenth of a second at 22050 Hz.
Bytes Tone() { return WaveBuilder().Format(Pcm(1, 22050, 16)).Data(Pattern(4410)).Build(); }

// ZARNDSND_LOG names a file of the test's own; each test reads back the
// lines its calls appended.
class FailureLogTest : public RegistryTest {
public:
    // The log is switched on before the device is made, so a failure to make it would leave its
    // reason in the file. `directory` is a member and outlives TearDown, so the path stays valid
    // for as long as the variable names it.
    void SetUp() override {
        RegistryTest::SetUp();
        log_path = directory.File("why.log");
        SetVariable("ZARNDSND_LOG", log_path.c_str());
        device = DSoundInitialize(Window(3), nullptr);
        ASSERT_NE(device, nullptr);
    }
    // The base class is torn down while the log still names the test's file. The variable is
    // removed afterwards, before `directory` is destroyed and before another test runs in the same
    // process.
    void TearDown() override {
        RegistryTest::TearDown();
        SetVariable("ZARNDSND_LOG", nullptr);
    }
    // The lines written since the last call, each without its newline.
    std::vector<std::string> NewLines() {
        // The whole file is read each time, and `taken` marks how much of it earlier calls
        // returned. If the first call finds 80 bytes and the second 200, the second splits bytes
        // 80 to 199.
        const std::string all = ReadAll(log_path);
        EXPECT_TRUE(all.empty() || all.back() == '\n') << "a line was left unfinished";
        std::vector<std::string> lines;
        // The clamp keeps substr from throwing if the file has become shorter than `taken`.
        std::istringstream in(all.substr(std::min(taken, all.size())));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        taken = all.size();
        return lines;
    }
    // The caller keeps `image` alive, because the expected lines are built from its address and
    // size after the call.
    DSNDSOUND OpenImage(const Bytes& image) {
        return DSoundOpenMem(device, image.data(), static_cast<int>(image.size()));
    }
    // The stream is a temporary, destroyed at the end of its statement. The file is therefore
    // flushed and closed before the path is returned and a test opens it.
    std::string File(const std::string& name, const Bytes& contents) {
        const std::string path = directory.File(name);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(contents.data()),
                                                    static_cast<std::streamsize>(contents.size()));
        return path;
    }

    TempDirectory directory;
    std::string log_path;
    // Bytes of the log that NewLines has already handed out.
    std::size_t taken = 0;
    DSNDDEVICE device = nullptr;
};

// Whether a line is the library's words alone; on Windows the system's own
// (FormatMessage's, DirectSound's) follow, and only the start is checked.
#if defined(_WIN32)
constexpr bool kOwnWords = false;
#else
constexpr bool kOwnWords = true;
#endif

struct LineCase {
    const char* name;
    // Makes one failing call and returns the line it must write, or the
    // start of it where the system's own words follow.
    std::function<std::string(FailureLogTest&)> fail;
    // When false, only as many leading characters are compared as the returned text has.
    bool whole_line;
};

// What each kind of failure writes, from the handle checks of the exported
// layer down to the reader, the loader and the engine.
const LineCase kCases[] = {
    {"missing file",
     [](FailureLogTest& t) {
         const std::string path = t.directory.File("nosuch.wav");
         EXPECT_EQ(DSoundOpen(t.device, path.c_str()), nullptr);
#if defined(_WIN32)
         return "DSoundOpen: \"" + path + "\": cannot open (";
#else
         return "DSoundOpen: \"" + path + "\": cannot open (No such file or directory)";
#endif
     },
     kOwnWords},
    {"empty path",
     [](FailureLogTest& t) {
         EXPECT_EQ(DSoundOpen(t.device, ""), nullptr);
         return std::string("DSoundOpen: \"\": the path is empty");
     },
     true},
    {"not a WAVE image",
     [](FailureLogTest& t) {
         // Everything but the form type is well formed, so the reason logged can only be the form
         // type.
         const Bytes image = WaveBuilder().FormType("AVI ").Format(Pcm(1, 8000, 8)).Data(Pattern(8)).Build();
         EXPECT_EQ(t.OpenImage(image), nullptr);
         return "DSoundOpenMem: " + Hex(image.data()) + " (" + std::to_string(image.size()) +
                " bytes): not a WAVE image: no RIFF chunk of form type WAVE";
     },
     true},
    {"short fmt chunk",
     [](FailureLogTest& t) {
         const Bytes image = WaveBuilder().Chunk("fmt ", Bytes(14)).Data(Pattern(8)).Build();
         EXPECT_EQ(t.OpenImage(image), nullptr);
         return "DSoundOpenMem: " + Hex(image.data()) + " (" + std::to_string(image.size()) +
                " bytes): the fmt chunk holds 14 bytes, fewer than 16";
     },
     true},
    {"empty data chunk",
     [](FailureLogTest& t) {
         const std::string path = t.File("empty.wav", WaveBuilder().Format(Pcm(1, 8000, 8)).Data({}).Build());
         EXPECT_EQ(DSoundOpen(t.device, path.c_str()), nullptr);
         return "DSoundOpen: \"" + path + "\": the data chunk is empty";
     },
     true},
    {"data chunk claims more than the file holds",
     [](FailureLogTest& t) {
         const std::string path =
             t.File("cut.wav", WaveBuilder().Format(Pcm(1, 8000, 8)).Data(Pattern(64)).DeclaredSize(4096).Build());
         EXPECT_EQ(DSoundOpen(t.device, path.c_str()), nullptr);
         return "DSoundOpen: \"" + path + "\": the data chunk claims 4096 bytes, and 64 follow its header";
     },
     true},
    {"format not played",
     [](FailureLogTest& t) {
         const std::string path =
             t.File("x.wav", WaveBuilder().Format(WithTag(Pcm(2, 44100, 16), 0x0055)).Data(Pattern(64)).Build());
         EXPECT_EQ(DSoundOpen(t.device, path.c_str()), nullptr);
#if defined(_WIN32)
         // The system's DirectSound gives only its result; the loader adds
         // the format it was handed.
         return "DSoundOpen: \"" + path + "\": CreateSoundBuffer (";
#else
         return "DSoundOpen: \"" + path + "\": format tag 0x0055 (MPEG Layer 3) is not played";
#endif
     },
     kOwnWords},
    {"a device handle that is none",
     [](FailureLogTest& t) {
         // A real, non-null address that DSoundInitialize never returned.
         static int not_a_device;
         EXPECT_EQ(DSoundOpen(reinterpret_cast<DSNDDEVICE>(&not_a_device), "a.wav"), nullptr);
         (void)t;
         return "DSoundOpen: " + Hex(&not_a_device) + ": not an open device";
     },
     true},
    {"a sound handle that is none",
     [](FailureLogTest& t) {
         // A live device handle is passed as a sound: it is a handle the library gave out, yet of
         // the wrong kind.
         EXPECT_EQ(DSoundPlay(reinterpret_cast<DSNDSOUND>(t.device), 0), 0);
         return "DSoundPlay: " + Hex(t.device) + ": not a sound of any open device";
     },
     true},
    {"a null sound",
     [](FailureLogTest&) {
         // 0 is also DirectSound's full volume, so the returned value does not show the failure by
         // itself; the line does.
         EXPECT_EQ(DSoundGetVolume(nullptr), 0);
         return std::string("DSoundGetVolume: null: not a sound of any open device");
     },
     true},
    {"closing what is not a sound",
     [](FailureLogTest& t) {
         // The handle has to be non-null here, since DSoundClose(nullptr) writes no line
         // (SucceedingCallsWriteNothing).
         DSoundClose(reinterpret_cast<DSNDSOUND>(t.device));
         return "DSoundClose: " + Hex(t.device) + ": not a sound of any open device";
     },
     true},
    {"a volume out of range",
     [](FailureLogTest& t) {
         const Bytes image = Tone();
         DSNDSOUND sound = t.OpenImage(image);
         EXPECT_NE(sound, nullptr);
         // DirectSound volumes run from -10000 to 0, so 20000 is refused by the buffer's own
         // SetVolume, and the line carries that call's result. The sound is left open; the test's
         // loop ends it together with its device.
         EXPECT_EQ(DSoundSetVolume(sound, 20000), 0);
         return "DSoundSetVolume: " + Hex(sound) +
                ": SetVolume(20000): DSERR_INVALIDPARAM (an argument is out of range or invalid)";
     },
     true},
    {"a fade too long",
     [](FailureLogTest& t) {
         const Bytes image = Tone();
         DSNDSOUND sound = t.OpenImage(image);
         EXPECT_NE(sound, nullptr);
         EXPECT_EQ(DSoundStop(sound, 70000), 0);
         return "DSoundStop: " + Hex(sound) + ": a fade of 70000 ms lies outside 0 to 65535: stopped at once";
     },
     true},
    {"a null window",
     [](FailureLogTest&) {
         EXPECT_EQ(DSoundInitialize(nullptr, nullptr), nullptr);
         return std::string("DSoundInitialize: no window was given");
     },
     true},
    {"every device slot taken",
     [](FailureLogTest&) {
         // The fixture's device holds one slot already. Windows 100 to 130 add 31 more, which
         // makes 32, and window 131 is the one refused.
         for (std::uintptr_t i = 100; i < 131; ++i) EXPECT_NE(DSoundInitialize(Window(i), nullptr), nullptr);
         EXPECT_EQ(DSoundInitialize(Window(131), nullptr), nullptr);
         return std::string("DSoundInitialize: 32 devices are open");
     },
     true},
    {"every sound slot taken",
     [](FailureLogTest& t) {
         const Bytes image = Tone();
         // The same image is opened 32 times and each open takes a slot of its own, so the 33rd
         // fails.
         for (int i = 0; i < 32; ++i) EXPECT_NE(t.OpenImage(image), nullptr);
         EXPECT_EQ(t.OpenImage(image), nullptr);
         return "DSoundOpenMem: " + Hex(image.data()) + " (" + std::to_string(image.size()) +
                " bytes): 32 sounds are open on the device";
     },
     true},
#if !defined(_WIN32)
    {"the playback thread cannot start",
     [](FailureLogTest& t) {
         const Bytes image = Tone();
         DSNDSOUND sound = t.OpenImage(image);
         // Armed after the sound is open, so that the failure falls on the play, and cleared
         // before returning, so that later cases can start threads again.
         platform::seams::FailCreateThread();
         EXPECT_EQ(DSoundPlay(sound, 0), 0);
         platform::seams::ClearFailures();
         return "DSoundPlay: " + Hex(sound) + ": the playback thread could not start";
     },
     true},
    {"the engine has no such output",
     [](FailureLogTest&) {
         setenv("ZARNDSND_OUTPUT", "no-such-output", 1);
         EXPECT_EQ(DSoundInitialize(Window(200), nullptr), nullptr);
         setenv("ZARNDSND_OUTPUT", "null", 1);
         return std::string(
             "DSoundInitialize: ZARNDSND_OUTPUT names no output (pulse, pulse:SINK, alsa, alsa:PCM, null, wav:PATH "
             "or wav-float:PATH)");
     },
     true},
    {"DirectSound refuses the device",
     [](FailureLogTest&) {
         engine::seams::FailCall(engine::seams::Call::SetCooperativeLevel, DSERR_GENERIC);
         EXPECT_EQ(DSoundInitialize(Window(201), nullptr), nullptr);
         // Without this the refusal could reach the DSoundInitialize with which the loop prepares
         // the next case.
         engine::seams::ClearFailures();
         return std::string(
             "DSoundInitialize: SetCooperativeLevel: DSERR_GENERIC (an undetermined error inside DirectSound)");
     },
     true},
#endif
};

// All cases share one fixture, so each has to leave the process as it found it. The ASSERTs end
// the whole loop, and the cases after a fatal failure do not run.
TEST_F(FailureLogTest, EachFailureWritesOneLineWithItsReason) {
    for (const LineCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string expected = c.fail(*this);
        const std::vector<std::string> lines = NewLines();
        // Exactly one line also proves that the succeeding calls inside a case, such as the 32
        // opens before the refused one, wrote nothing. It guards the lines[0] below as well.
        ASSERT_EQ(lines.size(), 1u);
        if (c.whole_line)
            EXPECT_EQ(lines[0], expected);
        else
            EXPECT_EQ(lines[0].substr(0, expected.size()), expected) << lines[0];
        // Frees the device and sound slots a case has filled. The old `device` is ended with the
        // rest, so a new one must replace it before the next case uses it.
        TerminateAllDevices();
        device = DSoundInitialize(Window(3), nullptr);
        ASSERT_NE(device, nullptr);
        // Moves `taken` past anything the clean-up wrote, so that the next case counts its own
        // lines alone.
        NewLines();
    }
}

TEST_F(FailureLogTest, SucceedingCallsWriteNothing) {
    const Bytes image = Tone();
    DSNDSOUND sound = OpenImage(image);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(DSoundSetVolume(sound, -600), 1);
    EXPECT_EQ(DSoundGetVolume(sound), -600);
    EXPECT_EQ(DSoundPlay(sound, 1), 1);
    EXPECT_EQ(DSoundIsPlaying(sound), 1);
    // The return value is the fade taken, so 0 is the right answer here and also what a refused
    // stop returns. The empty log at the end tells the two apart.
    EXPECT_EQ(DSoundStop(sound, 0), 0);
    // Waits up to 400 times 5 ms, two seconds, for the playback to end before the log is checked.
    for (int i = 0; i < 400 && DSoundIsPlaying(sound); ++i) std::this_thread::sleep_for(5ms);
    // A handle of 0 given to the calls that end things is nothing to end.
    DSoundClose(nullptr);
    DSoundTerminate(nullptr);
    DSoundClose(sound);
    EXPECT_TRUE(NewLines().empty());
}

TEST_F(FailureLogTest, AReasonOfAnEarlierCallIsNotCarriedOver) {
    // The failing Stop records its reason; the Play after it succeeds and
    // must not write the Stop's reason as its own.
    const Bytes image = Tone();
    DSNDSOUND sound = OpenImage(image);
    // -5 lies outside the 0 to 65535 ms a fade may take, so the call returns 0 and writes a line.
    EXPECT_EQ(DSoundStop(sound, -5), 0);
    EXPECT_EQ(NewLines().size(), 1u);
    EXPECT_EQ(DSoundPlay(sound, 0), 1);
    DSoundStop(sound, 0);
    EXPECT_TRUE(NewLines().empty());
}

TEST_F(FailureLogTest, NamesAreQuotedOnOneLine) {
    // A raw newline would split the entry into two lines and a raw quote would end the name early.
    // The log writes them as their character codes, \x0A and \x22.
    const std::string path = directory.File("two\nlines \"quoted\".wav");
    EXPECT_EQ(DSoundOpen(device, path.c_str()), nullptr);
    const std::vector<std::string> lines = NewLines();
    ASSERT_EQ(lines.size(), 1u);
    // Only the end of the path is searched for, since the temporary directory before it differs
    // from run to run.
    EXPECT_NE(lines[0].find("two\\x0Alines \\x22quoted\\x22.wav\": cannot open"), std::string::npos) << lines[0];
}

// A playback thread's failure comes after its DSoundPlay has returned: the
// thread writes its own line, with the buffer call that failed and its
// result.
class PlaybackThreadLogTest : public FakeSoundTest {
protected:
    void SetUp() override {
        log_path = directory.File("why.log");
        SetVariable("ZARNDSND_LOG", log_path.c_str());
    }
    void TearDown() override {
        FakeSoundTest::TearDown();
        SetVariable("ZARNDSND_LOG", nullptr);
    }
    // Polls for up to 1000 times 10 ms, ten seconds. Text without a final newline is taken as
    // still being written. Only the last newline is removed, so a second line would stay in the
    // result and fail the comparison; a timeout gives an empty string, which fails it too.
    std::string WaitForLine() {
        for (int i = 0; i < 1000; ++i) {
            const std::string all = ReadAll(log_path);
            if (!all.empty() && all.back() == '\n') return all.substr(0, all.size() - 1);
            std::this_thread::sleep_for(10ms);
        }
        return "";
    }
    TempDirectory directory;
    std::string log_path;
};

TEST_F(PlaybackThreadLogTest, AFailedBufferCallIsNamedWithItsResult) {
    Sound& s = Load(16, 1, 22050, 2205);
    Buffer().FailNext("Play", DSERR_BUFFERLOST);
    // Play still returns 1, because the buffer call fails later, on the playback thread.
    ASSERT_EQ(s.Play(0), 1);
    EXPECT_EQ(WaitForLine(),
              "PlaybackThread: " + Hex(&s) + ": Play: DSERR_BUFFERLOST (the buffer's memory was lost)");
}

TEST_F(PlaybackThreadLogTest, AFailedRestoreIsNamed) {
    Sound& s = Load(16, 1, 22050, 2205);
    // One lock reports the buffer as lost, and the restore that follows fails with the given
    // result. The line therefore names Restore, not Lock.
    Buffer().LoseNextLocks(1, DSERR_OUTOFMEMORY);
    ASSERT_EQ(s.Play(0), 1);
    EXPECT_EQ(WaitForLine(), "PlaybackThread: " + Hex(&s) + ": Restore: DSERR_OUTOFMEMORY (not enough memory)");
}

// With ZARNDSND_LOG unset the same failures leave no file and nothing on
// standard error.
class QuietLogTest : public RegistryTest {};

TEST_F(QuietLogTest, NothingIsWrittenWhileUnset) {
    // The environment the tests are run in may have the variable set, so it is removed first.
    SetVariable("ZARNDSND_LOG", nullptr);
    TempDirectory directory;
    const std::string missing = directory.File("nosuch.wav");
    ::testing::internal::CaptureStderr();
    DSNDDEVICE device = DSoundInitialize(Window(3), nullptr);
    ASSERT_NE(device, nullptr);
    // Three failures from different places follow: a missing file, a handle of the wrong kind and
    // a null window.
    EXPECT_EQ(DSoundOpen(device, missing.c_str()), nullptr);
    EXPECT_EQ(DSoundPlay(reinterpret_cast<DSNDSOUND>(device), 0), 0);
    EXPECT_EQ(DSoundInitialize(nullptr, nullptr), nullptr);
    EXPECT_FALSE(log::Noted());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(Exists(directory.File("why.log")));
}

TEST_F(QuietLogTest, StderrTakesTheLines) {
    // The value stderr selects the stream and is not taken as a file name.
    SetVariable("ZARNDSND_LOG", "stderr");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(DSoundInitialize(nullptr, nullptr), nullptr);
    const std::string written = ::testing::internal::GetCapturedStderr();
    // The setting belongs to the whole process and this fixture has no TearDown of its own to
    // reset it.
    SetVariable("ZARNDSND_LOG", nullptr);
    EXPECT_EQ(written, "DSoundInitialize: no window was given\n");
}

}  // namespace
}  // namespace zarndsnd::testing
