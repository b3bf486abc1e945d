// The PulseAudio output against a real daemon of the test's own, heard
// through its null sink's monitor; the default output's choice with and
// without a server; and the float outputs, which pass 24-bit, 32-bit and
// float sources through unchanged. ctest gives this program a HOME whose
// .asoundrc makes ALSA's default PCM a file (alsa-default.raw beside it).
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zarndsnd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "engine_support.h"
#include "onset_table.h"
#include "platform/linux/engine/direct_sound.h"
#include "platform/linux/engine/seams.h"
#include "pulse_server.h"
#include "support/temp_file.h"
#include "support/wave_builder.h"

namespace zarndsnd::engine::testing {
namespace {

using namespace std::chrono_literals;

constexpr DWORD kRate = 48000;

// Waits for `done`, at most `most`; false when it never held.
template <typename Done>
bool Eventually(Done done, std::chrono::milliseconds most = 10s) {
    const auto give_up = std::chrono::steady_clock::now() + most;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

Buffer StartPrimary(IDirectSound* device) {
    DSBUFFERDESC description{20, DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
    LPDIRECTSOUNDBUFFER raw = nullptr;
    EXPECT_EQ(device->CreateSoundBuffer(&description, &raw, nullptr), DS_OK);
    Buffer primary(raw);
    if (primary) {
        EXPECT_EQ(primary->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    }
    return primary;
}

// Frames of the recording from the first loud one, once `frames` of them
// have come (both channels looked at).
std::size_t LoudFrom(const std::vector<float>& samples) {
    const Stretch left = Loud(samples, 0);
    const Stretch right = Loud(samples, 1);
    if (left.frames() == 0) return right.begin;
    if (right.frames() == 0) return left.begin;
    return std::min(left.begin, right.begin);
}

// A silent loop that keeps the device's stream running, for the cases about
// a stream that runs (the onset table has those about one that starts).
// Returns once the server plays the stream, for a tenth of a second of
// recording.
Buffer KeepRunning(IDirectSound* device, const MonitorRecording& recording) {
    Buffer keeper = MakeFilledBuffer(device, SampleKind::S16, 2, kRate, std::vector<float>(2 * kRate / 10, 0.0f));
    EXPECT_EQ(keeper->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_TRUE(Eventually([] { return RunClient({"pactl", "list", "sink-inputs"}).find("Corked: no") != std::string::npos; }));
    const std::size_t now = recording.Samples().size();
    EXPECT_TRUE(recording.WaitFor([&](const std::vector<float>& samples) { return samples.size() > now + 2 * kRate / 10; }));
    return keeper;
}

// How often a sound the server may have let run dry is played before a
// test gives up on it (see ExpectExact).
constexpr int kServerAttempts = 3;

class PulseOutput : public ::testing::Test {
protected:
    void SetUp() override {
        seams::ClearFailures();
        ZARNDSND_START_PULSE(server_);
        recording_ = std::make_unique<MonitorRecording>(server_);
        ASSERT_TRUE(recording_->recording()) << "parecord does not record the monitor";
        ::setenv("ZARNDSND_OUTPUT", "pulse", 1);
    }
    void TearDown() override {
        recording_.reset();
        server_.Stop();
        ::unsetenv("PULSE_SERVER");
    }

    Device Open() {
        LPDIRECTSOUND device = nullptr;
        EXPECT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
        return Device(device);
    }

    // Records until the monitor has had `frames` loud frames and some
    // silence after them.
    std::vector<float> RecordedSound(std::size_t frames) {
        std::vector<float> samples;
        recording_->WaitFor([&](const std::vector<float>& now) {
            samples = now;
            const Stretch loud = Loud(now, 0);
            return loud.frames() >= frames && now.size() / 2 > loud.end + kRate / 10;
        });
        return samples;
    }

    PulseServer server_;
    std::unique_ptr<MonitorRecording> recording_;
};

TEST_F(PulseOutput, PlaysAToneWholeAtItsPitchAndLevel) {
    Device device = Open();
    Buffer primary = StartPrimary(device.get());
    Buffer keeper = KeepRunning(device.get(), *recording_);
    constexpr std::uint32_t kFrames = kRate / 2;
    Buffer buffer = MakeFilledBuffer(device.get(), SampleKind::S16, 2, kRate, Sine(1000, kRate, 0.5, kFrames, 2));
    // The whole sound, nothing cut and no gap: its length to within the
    // quiet ends of the sine. A gap the server filled because the machine
    // was too busy (see ExpectExact) makes the sound longer, so a sound of
    // another length is played again, on a fresh recording.
    std::vector<float> samples;
    Stretch loud{};
    for (int attempt = 0; attempt < kServerAttempts; ++attempt) {
        if (attempt > 0) {
            keeper.reset();
            recording_ = std::make_unique<MonitorRecording>(server_);
            keeper = KeepRunning(device.get(), *recording_);
            ASSERT_EQ(buffer->SetCurrentPosition(0), DS_OK);
        }
        ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
        ASSERT_TRUE(Eventually([&] { return Status(buffer.get()) == 0; })) << "the one-shot never ended";
        samples = RecordedSound(kFrames - 10);
        loud = Loud(samples, 0);
        if (std::fabs(static_cast<double>(loud.frames()) - kFrames) <= 4) break;
    }
    EXPECT_NEAR(static_cast<double>(loud.frames()), kFrames, 4);
    EXPECT_NEAR(Rms(samples, 0, loud.begin, loud.end), 0.5 / std::sqrt(2.0), 0.005);
    EXPECT_NEAR(Rms(samples, 1, loud.begin, loud.end), 0.5 / std::sqrt(2.0), 0.005);
    int crossings = 0;
    for (std::size_t i = loud.begin + 1; i < loud.end; ++i)
        crossings += (samples[2 * i] >= 0) != (samples[2 * (i - 1)] >= 0);
    EXPECT_NEAR(crossings / 2.0 / (static_cast<double>(loud.frames()) / kRate), 1000.0, 5.0);
}

TEST_F(PulseOutput, PanLowersTheOtherChannel) {
    Device device = Open();
    Buffer primary = StartPrimary(device.get());
    constexpr std::uint32_t kFrames = kRate / 4;
    Buffer buffer = MakeFilledBuffer(device.get(), SampleKind::S16, 1, kRate, std::vector<float>(kFrames, 0.5f));
    ASSERT_EQ(buffer->SetPan(2000), DS_OK);  // the left channel 20 dB down
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    const std::vector<float> samples = RecordedSound(kFrames - 200);
    const Stretch loud = Loud(samples, 1);
    const std::size_t middle = loud.begin + loud.frames() / 2;
    EXPECT_NEAR(samples[2 * middle + 1], 0.5, 1e-4);
    EXPECT_NEAR(samples[2 * middle], 0.05, 1e-4);
}

// The stream carries the program's name, and a device with nothing to play
// corks it: the thread sleeps without a timer and the server holds nothing
// for it, until the next sound, which plays whole.
TEST_F(PulseOutput, IdleCorksAndTheNextSoundPlaysWhole) {
    Device device = Open();
    Buffer primary = StartPrimary(device.get());
    constexpr std::uint32_t kFrames = kRate / 5;
    Buffer buffer = MakeFilledBuffer(device.get(), SampleKind::S16, 2, kRate, std::vector<float>(2 * kFrames, 0.25f));
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    const std::string inputs = RunClient({"pactl", "list", "sink-inputs"});
    EXPECT_NE(inputs.find("application.name = \"engine_pulse_tests\""), std::string::npos) << inputs;
    ASSERT_TRUE(Eventually([&] { return Status(buffer.get()) == 0; }));

    ASSERT_TRUE(Eventually([&] { return RunClient({"pactl", "list", "sink-inputs"}).find("Corked: yes") != std::string::npos; }))
        << "the idle stream was not corked";
    const std::int64_t waits = seams::GetCounts().timed_waits;
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(seams::GetCounts().timed_waits, waits) << "the idle device wakes nothing";

    const std::size_t first_end = Loud(RecordedSound(kFrames / 2), 0).end;
    ASSERT_EQ(buffer->SetCurrentPosition(0), DS_OK);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    ASSERT_TRUE(Eventually([&] { return Status(buffer.get()) == 0; }));
    std::vector<float> samples;
    ASSERT_TRUE(recording_->WaitFor([&](const std::vector<float>& now) {
        samples = now;
        const Stretch second = Loud(std::vector<float>(now.begin() + 2 * (first_end + 1), now.end()), 0);
        return second.frames() > kFrames / 2 && now.size() / 2 > first_end + 1 + second.end + kRate / 10;
    }));
    // Uncorked, the stream starts from the sound's first frame.
    const Stretch second = Loud(std::vector<float>(samples.begin() + 2 * (first_end + 1), samples.end()), 0);
    EXPECT_EQ(second.frames(), kFrames) << "the sound after the pause came whole";
    EXPECT_EQ(seams::GetCounts().outputs_lost, 0);
}

// The library's own fade-out, and a device released with sounds playing:
// both reach the server, the release ramping to silence rather than cutting.
TEST_F(PulseOutput, AFadeAndATerminateEndInSilence) {
    DSNDDEVICE device = DSoundInitialize(reinterpret_cast<void*>(1), nullptr);
    ASSERT_NE(device, nullptr);
    std::vector<std::uint8_t> samples;
    for (int i = 0; i < 2 * int{kRate}; ++i) {
        const auto value = static_cast<std::uint16_t>(16384);
        samples.push_back(static_cast<std::uint8_t>(value));
        samples.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    const zarndsnd::testing::Bytes image =
        zarndsnd::testing::WaveBuilder().Format(zarndsnd::testing::Pcm(2, kRate, 16)).Data(samples).Build();
    DSNDSOUND fading = DSoundOpenMem(device, image.data(), static_cast<int>(image.size()));
    DSNDSOUND steady = DSoundOpenMem(device, image.data(), static_cast<int>(image.size()));
    ASSERT_NE(fading, nullptr);
    ASSERT_NE(steady, nullptr);

    ASSERT_EQ(DSoundPlay(fading, 1), 1);
    ASSERT_TRUE(recording_->WaitFor([](const std::vector<float>& now) { return Loud(now, 0).frames() > kRate / 5; }));
    ASSERT_EQ(DSoundStop(fading, 300), 300);
    ASSERT_TRUE(Eventually([&] { return DSoundIsPlaying(fading) == 0; }));
    std::vector<float> faded;
    ASSERT_TRUE(recording_->WaitFor([&](const std::vector<float>& now) {
        faded = now;
        return now.size() / 2 > Loud(now, 0).end + kRate / 10;
    }));
    // Full level, then falling, in steps of the fade, to silence. A busy
    // machine's server may fill a gap in the stream with silence (a couple
    // of milliseconds at a time): those frames are the server's, and are
    // left out of a window's level.
    const auto level_heard = [&](std::size_t begin, std::size_t end) {
        double sum = 0;
        std::size_t heard = 0;
        for (std::size_t i = begin; i < end; ++i) {
            if (faded[2 * i] == 0.0f && faded[2 * i + 1] == 0.0f) continue;
            sum += double{faded[2 * i]} * faded[2 * i];
            ++heard;
        }
        return heard > 0 ? std::sqrt(sum / static_cast<double>(heard)) : 0.0;
    };
    const Stretch fade = Loud(faded, 0);
    double previous = 1.0;
    std::size_t falling_from = fade.end;
    for (std::size_t at = fade.begin; at + kRate / 100 <= fade.end; at += kRate / 100) {
        const double level = level_heard(at, at + kRate / 100);
        EXPECT_LE(level, previous + 1e-3) << "the level rose during the fade at frame " << at;
        if (level < 0.45 && falling_from == fade.end) falling_from = at;
        previous = level;
    }
    EXPECT_GT(fade.end - falling_from, kRate / 10) << "a fade, not a cut";
    EXPECT_LT(fade.end - falling_from, kRate) << "the fade lasts about its length";

    const std::size_t before = faded.size() / 2;
    ASSERT_EQ(DSoundPlay(steady, 1), 1);
    ASSERT_TRUE(recording_->WaitFor([&](const std::vector<float>& now) {
        return now.size() / 2 > before && Loud(std::vector<float>(now.begin() + 2 * before, now.end()), 0).frames() > kRate / 5;
    }));
    DSoundTerminate(device);
    EXPECT_EQ(DSoundIsPlaying(steady), 0);
    std::vector<float> ended;
    ASSERT_TRUE(recording_->WaitFor([&](const std::vector<float>& now) {
        ended = now;
        return now.size() / 2 > Loud(now, 0).end + kRate / 10;
    }));
    const std::size_t last = Loud(ended, 0).end - 1;
    EXPECT_GT(ended[2 * (last - 400)], 0.4f) << "full level up to the release";
    EXPECT_LT(ended[2 * last], 0.05f) << "the release ramps to silence, not cut";
}

// A server that goes away mid-play: the device goes on by the clock, sounds
// still end, and the device releases without hanging.
TEST_F(PulseOutput, AServerKilledWhilePlayingLosesTheOutputOnly) {
    Device device = Open();
    Buffer primary = StartPrimary(device.get());
    Buffer loop = MakeFilledBuffer(device.get(), SampleKind::S16, 2, kRate, Sine(440, kRate, 0.3, kRate, 2));
    ASSERT_EQ(loop->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    ASSERT_TRUE(recording_->WaitFor([](const std::vector<float>& now) { return Loud(now, 0).frames() > kRate / 10; }));
    recording_.reset();
    const std::int64_t lost = seams::GetCounts().outputs_lost;
    server_.Kill();
    ASSERT_TRUE(Eventually([&] { return seams::GetCounts().outputs_lost == lost + 1; })) << "the loss went unseen";

    Buffer shot = MakeFilledBuffer(device.get(), SampleKind::S16, 2, kRate, std::vector<float>(2 * kRate / 10, 0.1f));
    ASSERT_EQ(shot->Play(0, 0, 0), DS_OK);
    EXPECT_TRUE(Eventually([&] { return Status(shot.get()) == 0; })) << "sounds still end";
    const DWORD cursor = PlayCursor(loop.get());
    EXPECT_TRUE(Eventually([&] { return PlayCursor(loop.get()) != cursor; })) << "the loop goes on by the clock";
    loop.reset();
    shot.reset();
    primary.reset();
    device.reset();  // returns: nothing waits for the server
    // Without a server, the output does not open.
    LPDIRECTSOUND none = nullptr;
    EXPECT_EQ(DirectSoundCreate(nullptr, &none, nullptr), DSERR_NODRIVER);
}

TEST_F(PulseOutput, ANamedSinkOpensAndAnUnknownOneFails) {
    ::setenv("ZARNDSND_OUTPUT", "pulse:out", 1);
    LPDIRECTSOUND device = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
    device->Release();
    ::setenv("ZARNDSND_OUTPUT", "pulse:no_such_sink", 1);
    device = reinterpret_cast<LPDIRECTSOUND>(1);
    EXPECT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(device, nullptr);
}

// The table of every output, on the daemon of the test's own: its sink kept
// at low latency by a client of the test's (as a desktop's is while anything
// plays), and at rest. The monitor's recording is the server's clock: it
// runs on whether anything plays or not, a little behind what the sink
// played. At rest the recording comes in large pieces and the sink may have
// played seconds ahead, so only what is heard is held to the table there.
class PulseTable : public ::testing::Test {
protected:
    void SetUp() override { ZARNDSND_START_PULSE(server_); }
    void TearDown() override {
        server_.Stop();
        ::unsetenv("PULSE_SERVER");
    }

    // Everything recorded, once the recording has caught up with now.
    static std::vector<float> CaughtUp(const MonitorRecording& recording, std::chrono::steady_clock::time_point began) {
        const auto until = std::chrono::steady_clock::now() + 300ms;
        recording.WaitFor([&](const std::vector<float>& now) {
            return now.size() / 2 >= static_cast<std::size_t>((until - began) / 1ms) * (kRate / 1000);
        });
        return recording.Samples();
    }

    // Runs `table` (a device of its own, on a fresh recording) until an
    // attempt passes, at most kServerAttempts times; but again only where
    // the server found the stream empty while it played. A machine too busy
    // to keep up then has the server fill a gap with silence, and what
    // follows is heard late, so the table cannot hold. An attempt that
    // failed with the stream never dry counts as it is.
    template <typename Table>
    static void ExpectOnFreshRecordings(Table table) {
        for (int attempt = 1; attempt < kServerAttempts; ++attempt) {
            const std::int64_t underruns = seams::GetCounts().server_underruns;
            ::testing::TestPartResultArray failures;
            {
                ::testing::ScopedFakeTestPartResultReporter intercept(
                    ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
                table();
            }
            if (failures.size() == 0) return;
            if (seams::GetCounts().server_underruns == underruns) {
                for (int i = 0; i < failures.size(); ++i) {
                    const ::testing::TestPartResult& failure = failures.GetTestPartResult(i);
                    ADD_FAILURE_AT(failure.file_name() != nullptr ? failure.file_name() : "?", failure.line_number())
                        << failure.message();
                }
                return;
            }
            std::printf("attempt %d: the server found the stream empty while it played, and %d checks failed "
                        "(the first: %s); the table again\n",
                        attempt, failures.size(), failures.GetTestPartResult(0).message());
        }
        table();
    }

    PulseServer server_;
};

TEST_F(PulseTable, ASinkKeptAtLowLatency) {
    SinkKeeper keeper;
    ASSERT_TRUE(keeper.Playing()) << "pacat plays into the sink";
    ExpectOnFreshRecordings([&] {
        MonitorRecording recording(server_);
        ASSERT_TRUE(recording.recording());
        const auto began = std::chrono::steady_clock::now();
        constexpr std::uint32_t kLag = kRate / 50;  // the recording's 10 ms pieces, and a busy machine
        // One period and the server's latency (about 12 ms together), and the lag.
        constexpr std::uint32_t kMostOnset = kRate / 50 + kLag;
        ExpectOnsetTable({"pulse", [&] { return recording.Frames(); }, kLag,
                          [&] { return CaughtUp(recording, began); }, kMostOnset, 0ms});
    });
}

TEST_F(PulseTable, ASinkAtRest) {
    ExpectOnFreshRecordings([&] {
        MonitorRecording recording(server_, 0);
        ASSERT_TRUE(recording.recording());
        const auto began = std::chrono::steady_clock::now();
        ExpectOnsetTable({"pulse", {}, 0, [&] { return CaughtUp(recording, began); }, 0, 0ms});
    });
}

// Unset, ZARNDSND_OUTPUT means a sound server that answers, else ALSA's
// default device, else the null output.
class DefaultOutput : public ::testing::Test {
protected:
    void SetUp() override { ::unsetenv("ZARNDSND_OUTPUT"); }
    void TearDown() override { ::unsetenv("PULSE_SERVER"); }

    // Plays a short loop on the default device; true when the server had a
    // stream for it.
    bool ServerHeardIt() {
        LPDIRECTSOUND raw = nullptr;
        EXPECT_EQ(DirectSoundCreate(nullptr, &raw, nullptr), DS_OK);
        if (raw == nullptr) return false;
        Device device(raw);
        Buffer primary = StartPrimary(device.get());
        Buffer loop = MakeFilledBuffer(device.get(), SampleKind::S16, 2, kRate, std::vector<float>(2 * kRate / 10, 0.1f));
        EXPECT_EQ(loop->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        std::this_thread::sleep_for(100ms);
        return RunClient({"pactl", "list", "short", "sink-inputs"}).find("float32le") != std::string::npos;
    }

    static std::uintmax_t AlsaFileSize() {
        std::ifstream file(std::string(std::getenv("HOME")) + "/alsa-default.raw", std::ios::binary | std::ios::ate);
        return file ? static_cast<std::uintmax_t>(file.tellg()) : 0;
    }
};

TEST_F(DefaultOutput, IsTheServerWhenOneAnswers) {
    PulseServer server;
    ZARNDSND_START_PULSE(server);
    EXPECT_TRUE(ServerHeardIt());
}

TEST_F(DefaultOutput, IsAlsaWithoutAServer) {
    if (!ZARNDSND_TEST_ALSA_BUILT) GTEST_SKIP() << "this build has no ALSA output";
    ::setenv("PULSE_SERVER", "unix:/nonexistent/zarndsnd/native", 1);
    LPDIRECTSOUND raw = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &raw, nullptr), DS_OK);
    Device device(raw);
    Buffer primary = StartPrimary(device.get());
    Buffer loop = MakeFilledBuffer(device.get(), SampleKind::S16, 2, kRate, std::vector<float>(2 * kRate / 10, 0.1f));
    ASSERT_EQ(loop->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // ALSA's file PCM takes frames as fast as they come: the device goes
    // as soon as the file has some.
    const bool played = Eventually([&] { return AlsaFileSize() > 4096; });
    loop.reset();
    primary.reset();
    device.reset();
    ASSERT_TRUE(played) << "ALSA's default device played it";
    // The device takes float, so the mix reaches it as float: 0.1 as a
    // 16-bit source holds it.
    std::ifstream file(std::string(std::getenv("HOME")) + "/alsa-default.raw", std::ios::binary);
    std::vector<float> samples(1024);
    file.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    samples.resize(static_cast<std::size_t>(file.gcount()) / sizeof(float));
    const Stretch loud = Loud(samples, 0);
    ASSERT_GT(loud.frames(), 0u);
    EXPECT_EQ(samples[2 * loud.begin], 3277.0f / 32768.0f);
}

// ctest runs this one alone with an ALSA configuration whose default device
// cannot open (ZARNDSND_TEST_NO_ALSA set).
TEST_F(DefaultOutput, IsNullWithoutAServerOrAlsa) {
    if (std::getenv("ZARNDSND_TEST_NO_ALSA") == nullptr) GTEST_SKIP() << "run by ctest with ALSA broken";
    ::setenv("PULSE_SERVER", "unix:/nonexistent/zarndsnd/native", 1);
    LPDIRECTSOUND raw = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &raw, nullptr), DS_OK);
    Device device(raw);
    Buffer primary = StartPrimary(device.get());
    Buffer shot = MakeFilledBuffer(device.get(), SampleKind::S16, 2, kRate, std::vector<float>(2 * kRate / 10, 0.1f));
    ASSERT_EQ(shot->Play(0, 0, 0), DS_OK);
    EXPECT_TRUE(Eventually([&] { return Status(shot.get()) == 0; })) << "played on the clock";
}

// Sources of more than 16 bits reach a float output unchanged at the
// output's rate, full volume and centre pan: the float each sample decodes
// to, bit for bit.
struct ExactCase {
    SampleKind kind;
    WORD channels;
};
constexpr ExactCase kExactCases[] = {
    {SampleKind::S24, 2}, {SampleKind::S32, 2}, {SampleKind::F32, 2}, {SampleKind::S24, 1}, {SampleKind::F32, 1},
};

const char* Name(SampleKind kind) {
    return kind == SampleKind::S24 ? "24-bit" : kind == SampleKind::S32 ? "32-bit" : "float";
}

// Samples that use every bit of `kind`, none of them silent.
std::vector<std::uint8_t> DenseSamples(SampleKind kind, std::size_t count, std::vector<float>* decoded) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t bits = random();
        switch (kind) {
        case SampleKind::S24: {
            std::int32_t value = static_cast<std::int32_t>(bits << 8) >> 8;
            if (value > -1024 && value < 1024) value = 4097;
            for (int b = 0; b < 3; ++b) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
            decoded->push_back(static_cast<float>(value) * (1.0f / 8388608.0f));
            break;
        }
        case SampleKind::S32: {
            auto value = static_cast<std::int32_t>(bits);
            if (value > -(1 << 20) && value < (1 << 20)) value = 1 << 24;
            for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * b)));
            decoded->push_back(static_cast<float>(value) * (1.0f / 2147483648.0f));
            break;
        }
        default: {
            // Anywhere in ±1 with a full mantissa.
            float value = static_cast<float>(bits) / 4294967296.0f * 1.9f - 0.95f;
            if (std::fabs(value) < 1e-3f) value = 0.5f;
            std::uint32_t raw;
            std::memcpy(&raw, &value, 4);
            for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(raw >> (8 * b)));
            decoded->push_back(value);
            break;
        }
        }
    }
    return bytes;
}

// A device of `output`. Under a sanitizer on a busy machine a connection can
// take the pulse output's whole bound; one that could not connect is tried
// again rather than failing the case.
Device ConnectedDevice(const OutputChoice& output) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        LPDIRECTSOUND device = nullptr;
        if (CreateDirectSound(output, &device) == DS_OK) return Device(device);
    }
    return Device();
}

// Plays each case on a fresh device of `output`, one after the other, and
// checks what `heard` returns for it: every sample exact. Through a sound
// server, a machine too busy to keep a 12 ms stream (or the monitor's
// recorder) fed leaves a gap the server fills with silence, which no code of
// ours can prevent and which shifts what follows; so there a case that
// differs is played again, up to `attempts` times. A fault in the samples'
// way through differs every time.
template <typename KeepRunning, typename Heard>
void ExpectExact(const OutputChoice& output, KeepRunning keep_running, Heard heard, int attempts = 1) {
    for (const ExactCase& c : kExactCases) {
        SCOPED_TRACE(::testing::Message() << Name(c.kind) << ", " << c.channels << " channel(s)");
        constexpr std::uint32_t kFrames = kRate / 10;
        std::vector<float> decoded;
        const std::vector<std::uint8_t> bytes = DenseSamples(c.kind, std::size_t{kFrames} * c.channels, &decoded);
        std::vector<float> expected;
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            expected.push_back(decoded[std::size_t{i} * c.channels]);
            expected.push_back(decoded[std::size_t{i} * c.channels + (c.channels - 1)]);
        }
        std::size_t differing = 0;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            Device device = ConnectedDevice(output);
            ASSERT_NE(device, nullptr);
            Buffer primary = StartPrimary(device.get());
            Buffer keeper = keep_running(device.get());
            Buffer buffer =
                MakeBuffer(device.get(), Format(c.kind, c.channels, kRate), static_cast<DWORD>(bytes.size()));
            Fill(buffer.get(), bytes);
            ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
            ASSERT_TRUE(Eventually([&] { return Status(buffer.get()) == 0; }));
            keeper.reset();
            primary.reset();
            buffer.reset();
            device.reset();
            const std::vector<float> samples = heard(expected.size());
            const std::size_t from = LoudFrom(samples);
            ASSERT_GE(samples.size(), 2 * from + expected.size()) << "the sound came whole";
            differing = 0;
            for (std::size_t i = 0; i < expected.size(); ++i) {
                std::uint32_t want, got;
                std::memcpy(&want, &expected[i], 4);
                std::memcpy(&got, &samples[2 * from + i], 4);
                differing += want != got;
            }
            if (differing == 0) break;
        }
        EXPECT_EQ(differing, 0u) << "of " << expected.size() << " samples, in each of " << attempts << " attempts";
    }
}

TEST(FloatOutput, WavFloatKeepsDeepSourcesExact) {
    zarndsnd::testing::TempDirectory directory;
    const std::string path = directory.File("float.wav");
    ExpectExact(OutputChoice{OutputChoice::Kind::WavFloat, path}, [](IDirectSound*) { return Buffer(); }, [&](std::size_t) {
        std::ifstream file(path, std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(file), {});
        // The float WAVE header: format 3, 32 bits, and the fact chunk.
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(bytes[20], 3);
        EXPECT_EQ(bytes[34], 32);
        EXPECT_EQ(bytes.substr(38, 4), "fact");
        EXPECT_EQ(bytes.substr(50, 4), "data");
        std::vector<float> samples((bytes.size() - 58) / 4);
        std::memcpy(samples.data(), bytes.data() + 58, samples.size() * 4);
        return samples;
    });
}

TEST_F(PulseOutput, TheStreamKeepsDeepSourcesExact) {
    auto keep_running = [&](IDirectSound* device) { return KeepRunning(device, *recording_); };
    ExpectExact(OutputChoice{OutputChoice::Kind::Pulse, {}}, keep_running, [&](std::size_t count) {
        std::vector<float> samples;
        recording_->WaitFor([&](const std::vector<float>& now) {
            samples = now;
            return now.size() >= 2 * LoudFrom(now) + count + 2 * kRate / 10;
        });
        recording_.reset();  // the next case from a fresh recording
        recording_ = std::make_unique<MonitorRecording>(server_);
        return samples;
    }, kServerAttempts);
}

// A process that played through the server forks: libpulse refuses to run
// in the child, so the child's default device plays on the next output
// (ALSA's default, a file here) instead of failing; the parent's stream is
// its own still.
TEST_F(DefaultOutput, AForkedChildOfTheServersClientPlaysOnTheNextOutput) {
    PulseServer server;
    ZARNDSND_START_PULSE(server);
    ASSERT_TRUE(ServerHeardIt());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        LPDIRECTSOUND raw = nullptr;
        if (DirectSoundCreate(nullptr, &raw, nullptr) != DS_OK) _exit(2);
        Device device(raw);
        Buffer primary = StartPrimary(device.get());
        Buffer shot = MakeFilledBuffer(device.get(), SampleKind::S16, 2, kRate, std::vector<float>(2 * kRate / 20, 0.1f));
        if (shot->Play(0, 0, 0) != DS_OK) _exit(3);
        if (!Eventually([&] { return Status(shot.get()) == 0; })) _exit(4);
        shot.reset();
        primary.reset();
        device.reset();
        _exit(AlsaFileSize() > 0 ? 0 : 5);
    }
    int status = 0;
    const bool ended = Eventually([&] { return waitpid(child, &status, WNOHANG) == child; });
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "the child did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    EXPECT_TRUE(ServerHeardIt());
}

}  // namespace
}  // namespace zarndsnd::engine::testing
