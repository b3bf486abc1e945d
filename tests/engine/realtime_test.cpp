// Device objects mixing on their own thread into the null and wav outputs:
// cursors run in real time, buffers end and stop as they should, the wav
// file holds what was mixed, and a failing output stalls nothing. Bounds on
// time are loose: machines are shared.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "engine_support.h"
#include "onset_table.h"
#include "platform/linux/engine/direct_sound.h"
#include "platform/linux/engine/seams.h"

namespace zarndsnd::engine::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The tests expect this rate in the wav header and use it to turn frames into time: 48 frames are
// one millisecond, 480 are ten. Buffers created at this rate reach the output one frame for one.
constexpr std::uint32_t kRate = 48000;

// Plays the primary buffer looping and hands its ownership to the caller, who holds it for as long
// as the test needs mixing. A failure is recorded with EXPECT, since ASSERT cannot be used in a
// function that returns a value; the result is then an empty Buffer.
Buffer StartMixing(IDirectSound* device) {
    // A primary buffer takes its size and format from the device, so both stay 0 and null here.
    DSBUFFERDESC description{20, DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
    LPDIRECTSOUNDBUFFER primary = nullptr;
    EXPECT_EQ(device->CreateSoundBuffer(&description, &primary, nullptr), DS_OK);
    if (primary != nullptr) {
        EXPECT_EQ(primary->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    }
    return Buffer(primary);
}

// Polls on the calling thread, so the condition runs many times and must not change what it looks
// at. It is tested before the deadline: one that already holds returns true without sleeping. On a
// timeout the result is false and the caller decides whether that ends the test.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds most = 5000ms) {
    const auto deadline = Clock::now() + most;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A snapshot of the whole file. Offsets count from its start, and the samples are taken to begin
// right after a 44-byte header.
struct WavFile {
    std::vector<std::uint8_t> bytes;
    // Copies the four bytes instead of casting the pointer, so alignment does not matter. The
    // value is in the host's byte order, which matches the file's on a little-endian machine; `at`
    // must leave four bytes to read.
    std::uint32_t Word(std::size_t at) const {
        std::uint32_t value;
        std::memcpy(&value, &bytes[at], 4);
        return value;
    }
    std::vector<std::int16_t> Frames() const {
        // Counts samples, two a frame, and drops an incomplete last frame: 54 bytes leave 10 after
        // the header, which is 2 frames or 4 samples. The file must hold at least the header, as
        // the subtraction is unsigned.
        std::vector<std::int16_t> frames((bytes.size() - 44) / 4 * 2);
        std::memcpy(frames.data(), bytes.data() + 44, frames.size() * 2);
        return frames;
    }
};

// May be called while a device still writes, and then returns what has reached the file so far. A
// file that cannot be opened gives empty bytes, not an error.
WavFile Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return WavFile{std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {})};
}

// A valid header for 16-bit stereo at 48000 Hz over `data` bytes at most.
void ExpectHeader(const WavFile& wav, bool complete) {
    // Guards the fixed offsets read below. A failure leaves only this helper; the calling test
    // goes on.
    ASSERT_GE(wav.bytes.size(), 44u);
    EXPECT_EQ(std::memcmp(wav.bytes.data(), "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(wav.bytes.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(wav.Word(16), 16u);
    // Two 16-bit fields read as one little-endian word: the format tag 1 in the low half, the
    // channel count 2 in the high half.
    EXPECT_EQ(wav.Word(20), 0x00020001u);  // PCM, two channels
    EXPECT_EQ(wav.Word(24), kRate);
    EXPECT_EQ(wav.Word(28), kRate * 4);
    EXPECT_EQ(wav.Word(32), 0x00100004u);  // 4 bytes a frame, 16 bits
    EXPECT_EQ(std::memcmp(wav.bytes.data() + 36, "data", 4), 0);
    const std::uint32_t data = wav.Word(40);
    // The RIFF size leaves out its own first 8 bytes, so it is the other 36 header bytes plus the
    // samples: 19200 bytes of data give 19236.
    EXPECT_EQ(wav.Word(4), data + 36);
    EXPECT_EQ(data % 4, 0u);
    // In a file still being written the header may lag behind the samples, but it must not promise
    // more than is there.
    if (complete) EXPECT_EQ(data, wav.bytes.size() - 44);
    else EXPECT_LE(data, wav.bytes.size() - 44);
}

class RealTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        seams::ClearFailures();
        // The process id keeps test processes that run at the same time from sharing a file. Tests
        // within one process reuse the name, so TearDown removes it.
        path_ = ::testing::TempDir() + "zarndsnd-engine-" + std::to_string(::getpid()) + ".wav";
    }
    void TearDown() override {
        // Injected failures are global to the process; one that a test left pending would
        // otherwise strike the next test's device.
        seams::ClearFailures();
        std::remove(path_.c_str());
    }
    Device WavDevice() { return MakeDevice(OutputChoice{OutputChoice::Kind::Wav, path_}); }

    std::string path_;
};

TEST_F(RealTimeTest, CursorsAdvanceAtAboutRealTime) {
    Device device = MakeDevice();
    Buffer primary = StartMixing(device.get());
    // Ten seconds of sound, far longer than the test sleeps, so the looping cursor does not wrap
    // and its position still measures elapsed time.
    Buffer buffer = MakeFilledBuffer(device.get(), SampleKind::S16, 2, kRate, std::vector<float>(2 * 10 * kRate, 0.1f));
    const auto start = Clock::now();
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::this_thread::sleep_for(300ms);
    DWORD play = 0, write = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
    // Read after the cursor, so a delay between the two calls can only make the elapsed time
    // longer than what was played.
    const double elapsed_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // Bytes to frames to milliseconds: 57600 bytes are 14400 frames, or 300 ms. For 300 ms elapsed
    // the bounds below accept 120 to 330.
    const double played_ms = play / 4.0 / (kRate / 1000.0);
    EXPECT_GT(played_ms, 0.5 * elapsed_ms - 30) << elapsed_ms;
    EXPECT_LT(played_ms, elapsed_ms + 30) << elapsed_ms;
    EXPECT_GE(write, play);
    EXPECT_EQ(play % 4, 0u);
}

TEST_F(RealTimeTest, OneShotBufferStopsByItselfAtZero) {
    Device device = MakeDevice();
    Buffer primary = StartMixing(device.get());
    // 2205 mono frames at 22050 Hz last 100 ms, long enough for the status check right after Play
    // to find it playing.
    Buffer buffer = MakeFilledBuffer(device.get(), SampleKind::S16, 1, 22050, std::vector<float>(2205, 0.1f));
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    EXPECT_EQ(Status(buffer.get()), DSBSTATUS_PLAYING);
    EXPECT_TRUE(WaitFor([&] { return Status(buffer.get()) == 0; }));
    EXPECT_EQ(PlayCursor(buffer.get()), 0u);
}

TEST_F(RealTimeTest, WavFileHoldsExactlyWhatWasMixed) {
    // No zero among the samples, so the file shows where they start.
    std::vector<float> samples;
    // Every value is a multiple of 1/256, so it converts to 16 bits exactly: 1/256 becomes 128 and
    // 255/256 becomes 32640. The comparison below can therefore ask for equality.
    for (int i = 0; i < 2 * 4800; ++i) samples.push_back(static_cast<float>(i % 255 + 1) / 256);
    {
        // Declared first, so released last. The end of this block releases all three objects
        // before the file is read as complete.
        Device device = WavDevice();
        Buffer primary = StartMixing(device.get());
        Buffer buffer = MakeFilledBuffer(device.get(), SampleKind::S16, 2, kRate, samples);
        ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
        ASSERT_TRUE(WaitFor([&] { return Status(buffer.get()) == 0; }));
        std::this_thread::sleep_for(30ms);
    }
    const WavFile wav = Read(path_);
    ExpectHeader(wav, true);
    const std::vector<std::int16_t> frames = wav.Frames();
    std::size_t first = 0;
    while (first < frames.size() && frames[first] == 0) ++first;
    // Samples alternate left and right, so an even index means the sound began on a whole frame,
    // with the channels not swapped.
    ASSERT_EQ(first % 2, 0u);
    ASSERT_GE(frames.size(), first + samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ(frames[first + i], std::lround(samples[i] * 32768)) << i;
    for (std::size_t i = first + samples.size(); i < frames.size(); ++i) ASSERT_EQ(frames[i], 0) << i;
}

// A tone stopped, or released with its device object at once as a device's
// teardown does (buffer, primary, device), fades out: the file ends in
// silence, with no step larger than the tone's own.
TEST_F(RealTimeTest, StopOrLastReleaseFadesOutAndLeavesSilence) {
    // 4800 frames hold exactly 100 cycles, so the loop's wrap adds no step of its own.
    const std::vector<float> tone = Sine(1000, kRate, 0.9, 4800, 2);
    int tone_step = 0;
    // Two samples back is the same channel's previous frame. The largest step of this tone comes
    // to roughly 3850.
    for (std::size_t i = 2; i < tone.size(); ++i)
        tone_step = std::max<int>(tone_step, std::abs(std::lround(tone[i] * 32768) - std::lround(tone[i - 2] * 32768)));
    for (bool stop_first : {true, false}) {
        SCOPED_TRACE(stop_first ? "stopped, then released" : "released while playing");
        {
            Device device = WavDevice();
            Buffer primary = StartMixing(device.get());
            Buffer buffer = MakeFilledBuffer(device.get(), SampleKind::S16, 2, kRate, tone);
            ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
            std::this_thread::sleep_for(100ms);
            ExpectHeader(Read(path_), false);  // valid while the device writes
            if (stop_first) {
                ASSERT_EQ(buffer->Stop(), DS_OK);
                // Leaves time for the fade and then for at least the 50 ms of silence asked for
                // below, which is 2400 frames.
                std::this_thread::sleep_for(150ms);
            }
        }
        const std::vector<std::int16_t> frames = Read(path_).Frames();
        // Walks back to one past the last nonzero sample; what follows it is the closing silence.
        std::size_t last = frames.size();
        while (last > 0 && frames[last - 1] == 0) --last;
        ASSERT_GT(last, 0u);
        ASSERT_LT(last, frames.size()) << "the file ends in silence";
        if (stop_first) {
            EXPECT_GE((frames.size() - last) / 2, kRate / 1000 * 50) << "silence after the stop";
        }
        // The extra 1 allows for rounding to 16 bits. A sound cut off without a fade could jump by
        // much more than the tone does.
        EXPECT_LE(std::max(LargestStep(frames, 0), LargestStep(frames, 1)), tone_step + 1);
    }
}

TEST_F(RealTimeTest, AnUnderrunIsRecoveredAndPlayGoesOn) {
    Device device = MakeDevice();
    // The counters run on across tests in the process, so only differences from this snapshot mean
    // anything.
    const auto before = seams::GetCounts();
    seams::FailOutput(seams::OutputFailure::Underrun, 3);
    Buffer primary = StartMixing(device.get());
    Buffer buffer = MakeFilledBuffer(device.get(), SampleKind::S16, 1, kRate, std::vector<float>(kRate, 0.1f));
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_TRUE(WaitFor([&] { return seams::GetCounts().output_recoveries > before.output_recoveries; }));
    const DWORD cursor = PlayCursor(buffer.get());
    // Compared with != because the loop is one second long: after a wrap, a moving cursor may be
    // lower than before.
    EXPECT_TRUE(WaitFor([&] { return PlayCursor(buffer.get()) != cursor; }));
    EXPECT_EQ(seams::GetCounts().outputs_lost, before.outputs_lost);
}

TEST_F(RealTimeTest, AGoneDeviceLeavesTheEngineOnTheClock) {
    Device device = WavDevice();
    const auto before = seams::GetCounts();
    seams::FailOutput(seams::OutputFailure::Gone, 5);
    Buffer primary = StartMixing(device.get());
    // A one-shot of 200 ms. It can reach its end after the output is lost only if mixing still
    // advances.
    Buffer buffer = MakeFilledBuffer(device.get(), SampleKind::S16, 1, 22050, std::vector<float>(4410, 0.1f));
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    EXPECT_TRUE(WaitFor([&] { return seams::GetCounts().outputs_lost > before.outputs_lost; }));
    EXPECT_TRUE(WaitFor([&] { return Status(buffer.get()) == 0; })) << "the one-shot ends all the same";
    const std::size_t size = Read(path_).bytes.size();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(Read(path_).bytes.size(), size) << "nothing more reaches the gone device";
}

TEST_F(RealTimeTest, BuffersAndDeviceMayBeReleasedInEitherOrderWhilePlaying) {
    const auto before = seams::GetCounts();
    for (bool device_first : {true, false}) {
        Device device = MakeDevice();
        Buffer primary = StartMixing(device.get());
        Buffer buffer = MakeFilledBuffer(device.get(), SampleKind::S16, 2, kRate, Sine(440, kRate, 0.5, 4800, 2));
        ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        std::this_thread::sleep_for(30ms);
        if (device_first) {
            // Only the caller's references to the primary and the device go here. The playing
            // buffer must keep working without them, so its status is still asked for afterwards.
            primary.reset();
            device.reset();
            std::this_thread::sleep_for(30ms);
            EXPECT_EQ(Status(buffer.get()), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
        }
        buffer.reset();
    }
    const auto after = seams::GetCounts();
    // Each pass makes one device and two buffers, the primary among them. The counts are read
    // after the loop, when the second pass's device has gone out of scope too.
    EXPECT_EQ(after.devices_released - before.devices_released, 2);
    EXPECT_EQ(after.buffers_released - before.buffers_released, 4);
}

std::int64_t TimedWaits() { return seams::GetCounts().timed_waits; }

// Over `quiet`, the device's thread sleeps on no timer.
void ExpectNoTimedWaits(const char* when, std::chrono::milliseconds quiet = 250ms) {
    // A thread still pacing itself by 10 ms periods would add about 25 waits in the default 250
    // ms, so an unchanged count is clear evidence of idling.
    const std::int64_t before = TimedWaits();
    std::this_thread::sleep_for(quiet);
    EXPECT_EQ(TimedWaits(), before) << when;
}

TEST_F(RealTimeTest, AnIdleDeviceWaitsWithoutATimer) {
    for (bool wav : {false, true}) {
        SCOPED_TRACE(wav ? "wav" : "null");
        Device device = wav ? WavDevice() : MakeDevice();
        Buffer primary = StartMixing(device.get());
        Buffer stopped = MakeFilledBuffer(device.get(), SampleKind::S16, 2, kRate, Sine(440, kRate, 0.5, 4800, 2));
        // Position 400 is in bytes, so frame 100 of this stereo buffer. It is checked again at the
        // end, after other sounds have been mixed around it.
        ASSERT_EQ(stopped->SetCurrentPosition(400), DS_OK);
        std::this_thread::sleep_for(50ms);
        ExpectNoTimedWaits("a sound loaded, nothing playing");

        const std::int64_t before = TimedWaits();
        Buffer shot = MakeFilledBuffer(device.get(), SampleKind::S16, 1, kRate, std::vector<float>(2400, 0.1f));
        ASSERT_EQ(shot->Play(0, 0, 0), DS_OK);
        ASSERT_TRUE(WaitFor([&] { return Status(shot.get()) == 0; }));
        EXPECT_GT(TimedWaits(), before) << "it paced while the one-shot played";
        ExpectNoTimedWaits("after a one-shot ended");

        Buffer loop = MakeFilledBuffer(device.get(), SampleKind::S16, 2, kRate, Sine(440, kRate, 0.5, 4800, 2));
        ASSERT_EQ(loop->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        std::this_thread::sleep_for(50ms);
        ASSERT_EQ(loop->Stop(), DS_OK);
        std::this_thread::sleep_for(50ms);  // its ramp out
        ExpectNoTimedWaits("after a loop was stopped");
        EXPECT_EQ(PlayCursor(stopped.get()), 400u) << "a stopped buffer's cursor stays";
    }
}

// Frame index of the first and one past the last sample louder than
// `threshold` on the left channel, from `from` on.
std::pair<std::size_t, std::size_t> Loud(const std::vector<std::int16_t>& frames, std::size_t from,
                                         int threshold = 64) {
    // Indices count frames, hence the doubling to reach the left sample. If nothing is loud
    // enough, both results equal the number of frames.
    std::size_t first = from;
    while (first < frames.size() / 2 && std::abs(frames[2 * first]) < threshold) ++first;
    // The run ends at the first quiet frame, so this suits sounds of constant level; a sine would
    // end it near its first zero crossing.
    std::size_t end = first;
    while (end < frames.size() / 2 && std::abs(frames[2 * end]) >= threshold) ++end;
    return {first, end};
}

TEST_F(RealTimeTest, TheWavFileKeepsTheIdleTimeAsSilence) {
    // Two sounds a second apart: in the file, the same second between them.
    Clock::time_point first_end, second_start;
    {
        Device device = WavDevice();
        Buffer primary = StartMixing(device.get());
        Buffer first = MakeFilledBuffer(device.get(), SampleKind::S16, 2, kRate, std::vector<float>(2 * 4800, 0.5f));
        Buffer second = MakeFilledBuffer(device.get(), SampleKind::S16, 2, kRate, std::vector<float>(2 * 4800, 0.5f));
        ASSERT_EQ(first->Play(0, 0, 0), DS_OK);
        while (Status(first.get()) != 0) std::this_thread::sleep_for(1ms);
        // The loop above polls every millisecond, finer than WaitFor's five, to keep this time
        // close to the real end of the sound.
        first_end = Clock::now();
        std::this_thread::sleep_for(1s);
        second_start = Clock::now();
        ASSERT_EQ(second->Play(0, 0, 0), DS_OK);
        ASSERT_TRUE(WaitFor([&] { return Status(second.get()) == 0; }));
    }
    const std::vector<std::int16_t> frames = Read(path_).Frames();
    const auto [first_from, first_to] = Loud(frames, 0);
    const auto [second_from, second_to] = Loud(frames, first_to);
    // At a constant 0.5 the samples are near 16384, far above the threshold, so an exact count
    // shows that no frame was lost or repeated.
    EXPECT_EQ(first_to - first_from, 4800u);
    EXPECT_EQ(second_to - second_from, 4800u);
    // The pause in frames: 1.002 seconds make 48096, and the file's gap may then lie between 47616
    // and 49056.
    const double wall = std::chrono::duration<double>(second_start - first_end).count() * kRate;
    const double gap = static_cast<double>(second_from - first_to);
    // One period, and one more for the wake-ups of a loaded machine, which
    // only ever make the file's gap longer.
    EXPECT_GE(gap, wall - 480) << wall;
    EXPECT_LE(gap, wall + 2 * 480) << wall;
}

TEST_F(RealTimeTest, TheWavOutputOpensOnlyRegularFiles) {
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    // No reader: the open fails at once instead of waiting for one.
    auto attempt = [&] {
        // Opening runs on a thread of its own, so an open that blocks can be timed out instead of
        // hanging the test.
        return std::async(std::launch::async, [&] {
            LPDIRECTSOUND device = nullptr;
            const HRESULT result = CreateDirectSound(OutputChoice{OutputChoice::Kind::Wav, path_}, &device);
            if (device != nullptr) device->Release();
            return result;
        });
    };
    auto lone = attempt();
    if (lone.wait_for(10s) != std::future_status::ready) {
        // Opening the read end releases a writer blocked in open. Without it the wait below, or
        // the future's destructor, would never return.
        const int unblock = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        lone.wait();
        ::close(unblock);
        FAIL() << "opening a FIFO with no reader hung";
    }
    EXPECT_EQ(lone.get(), DSERR_NODRIVER);
    // With a reader: refused all the same, and nothing is written to it.
    const int reader = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(attempt().get(), DSERR_NODRIVER);
    char byte;
    // A non-blocking read gives 0 when no writer is left and -1 when one is there but has sent
    // nothing; a positive result would mean bytes arrived.
    EXPECT_LE(::read(reader, &byte, 1), 0);
    ::close(reader);
    struct stat status {};
    // The path must still name the FIFO, not a regular file put in its place.
    ASSERT_EQ(::stat(path_.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

TEST_F(RealTimeTest, CallersAndTheMixerNeverRace) {
    Device device = MakeDevice();
    Buffer primary = StartMixing(device.get());
    std::vector<Buffer> buffers;
    for (int i = 0; i < 4; ++i) {
        // The rates are 22050, 44100, 66150 and 88200 Hz, on both sides of the output's. The
        // fourth buffer plays on undisturbed while three workers change the others.
        buffers.push_back(MakeFilledBuffer(device.get(), SampleKind::S16, 2, 22050 * (i + 1), Sine(300, kRate, 0.2, 2000, 2)));
        ASSERT_EQ(buffers.back()->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    }
    // Each worker keeps to its own buffer, so the workers share only the device, with each other
    // and with the mixer. A failed ASSERT ends that worker alone.
    auto work = [&](int which) {
        IDirectSoundBuffer* b = buffers[which].get();
        const auto end = Clock::now() + 300ms;
        for (int n = 0; Clock::now() < end; ++n) {
            EXPECT_EQ(b->SetVolume(-(n % 3000)), DS_OK);
            EXPECT_EQ(b->SetPan(n % 2000 - 1000), DS_OK);
            // Runs from 8000 to 87999 Hz, so playback may cross the output's rate while the buffer
            // is being mixed.
            EXPECT_EQ(b->SetFrequency(8000 + n % 80000), DS_OK);
            DWORD play = 0, write = 0;
            EXPECT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
            if (n % 7 == 0) {
                EXPECT_EQ(b->Stop(), DS_OK);
                void* data = nullptr;
                DWORD bytes = 0;
                // 8000 bytes are the whole buffer, 2000 frames of 4 bytes. Locked from 0 the
                // region cannot wrap, so no second pointer is needed.
                ASSERT_EQ(b->Lock(0, 8000, &data, &bytes, nullptr, nullptr, 0), DS_OK);
                std::memset(data, n & 0xFF, bytes);
                EXPECT_EQ(b->Unlock(data, bytes, nullptr, 0), DS_OK);
                EXPECT_EQ(b->SetCurrentPosition(0), DS_OK);
                // Odd passes loop and even ones play once, so a buffer may also end by itself
                // between two calls.
                EXPECT_EQ(b->Play(0, 0, n % 2 ? DSBPLAY_LOOPING : 0), DS_OK);
            }
            if (n % 50 == 0) {
                // About 91 ms of sound, released at the end of this block while it may still be
                // playing, so buffers come and go under the mixer.
                Buffer extra = MakeBuffer(device.get(), Format(SampleKind::U8, 1, 11025), 1000);
                ASSERT_TRUE(extra);
                EXPECT_EQ(extra->Play(0, 0, 0), DS_OK);
            }
            std::this_thread::yield();
        }
    };
    // The vector must not grow from here on, as the threads read it by reference. Both are joined
    // before the buffers and the device are released.
    std::thread first(work, 0), second(work, 1);
    work(2);
    first.join();
    second.join();
}

// The outputs paced by the clock: no clock of their own the test can read,
// so the end is held to the sound's length; the float file is heard.
TEST(OnsetTable, NullOutput) { ExpectOnsetTable({"null", {}, 0, {}, 0, 200ms}); }

TEST(OnsetTable, WavFloatOutput) {
    const std::string path = ::testing::TempDir() + "zarndsnd-onset-" + std::to_string(::getpid()) + ".wav";
    ExpectOnsetTable({"wav-float:" + path, {}, 0,
                      [&] {
                          std::ifstream file(path, std::ios::binary);
                          const std::string bytes(std::istreambuf_iterator<char>(file), {});
                          std::vector<float> samples(bytes.size() > 58 ? (bytes.size() - 58) / 4 : 0);
                          if (!samples.empty()) std::memcpy(samples.data(), bytes.data() + 58, samples.size() * 4);
                          return samples;
                      },
                      0, 200ms});
    ::unlink(path.c_str());
}

}  // namespace
}  // namespace zarndsnd::engine::testing
