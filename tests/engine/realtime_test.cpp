// Device objects mixing on their own thread into the null and wav outputs:
// cursors run in real time, buffers end and stop as they should, the wav
// file holds what was mixed, and a failing output stalls nothing. Bounds on
// time are loose: machines are shared.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "engine_support.h"
#include "platform/linux/engine/seams.h"

namespace zarndsnd::engine::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRate = 48000;

Buffer StartMixing(IDirectSound* device) {
    DSBUFFERDESC description{20, DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
    LPDIRECTSOUNDBUFFER primary = nullptr;
    EXPECT_EQ(device->CreateSoundBuffer(&description, &primary, nullptr), DS_OK);
    if (primary != nullptr) {
        EXPECT_EQ(primary->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    }
    return Buffer(primary);
}

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds most = 5000ms) {
    const auto deadline = Clock::now() + most;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

struct WavFile {
    std::vector<std::uint8_t> bytes;
    std::uint32_t Word(std::size_t at) const {
        std::uint32_t value;
        std::memcpy(&value, &bytes[at], 4);
        return value;
    }
    std::vector<std::int16_t> Frames() const {
        std::vector<std::int16_t> frames((bytes.size() - 44) / 4 * 2);
        std::memcpy(frames.data(), bytes.data() + 44, frames.size() * 2);
        return frames;
    }
};

WavFile Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return WavFile{std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {})};
}

// A valid header for 16-bit stereo at 48000 Hz over `data` bytes at most.
void ExpectHeader(const WavFile& wav, bool complete) {
    ASSERT_GE(wav.bytes.size(), 44u);
    EXPECT_EQ(std::memcmp(wav.bytes.data(), "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(wav.bytes.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(wav.Word(16), 16u);
    EXPECT_EQ(wav.Word(20), 0x00020001u);  // PCM, two channels
    EXPECT_EQ(wav.Word(24), kRate);
    EXPECT_EQ(wav.Word(28), kRate * 4);
    EXPECT_EQ(wav.Word(32), 0x00100004u);  // 4 bytes a frame, 16 bits
    EXPECT_EQ(std::memcmp(wav.bytes.data() + 36, "data", 4), 0);
    const std::uint32_t data = wav.Word(40);
    EXPECT_EQ(wav.Word(4), data + 36);
    EXPECT_EQ(data % 4, 0u);
    if (complete) EXPECT_EQ(data, wav.bytes.size() - 44);
    else EXPECT_LE(data, wav.bytes.size() - 44);
}

class RealTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        seams::ClearFailures();
        path_ = ::testing::TempDir() + "zarndsnd-engine-" + std::to_string(::getpid()) + ".wav";
    }
    void TearDown() override {
        seams::ClearFailures();
        std::remove(path_.c_str());
    }
    Device WavDevice() { return MakeDevice(OutputChoice{OutputChoice::Kind::Wav, path_}); }

    std::string path_;
};

TEST_F(RealTimeTest, CursorsAdvanceAtAboutRealTime) {
    Device device = MakeDevice();
    Buffer primary = StartMixing(device.get());
    Buffer buffer = MakeFilledBuffer(device.get(), SampleKind::S16, 2, kRate, std::vector<float>(2 * 10 * kRate, 0.1f));
    const auto start = Clock::now();
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::this_thread::sleep_for(300ms);
    DWORD play = 0, write = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
    const double elapsed_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const double played_ms = play / 4.0 / (kRate / 1000.0);
    EXPECT_GT(played_ms, 0.5 * elapsed_ms - 30) << elapsed_ms;
    EXPECT_LT(played_ms, elapsed_ms + 30) << elapsed_ms;
    EXPECT_GE(write, play);
    EXPECT_EQ(play % 4, 0u);
}

TEST_F(RealTimeTest, OneShotBufferStopsByItselfAtZero) {
    Device device = MakeDevice();
    Buffer primary = StartMixing(device.get());
    Buffer buffer = MakeFilledBuffer(device.get(), SampleKind::S16, 1, 22050, std::vector<float>(2205, 0.1f));
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    EXPECT_EQ(Status(buffer.get()), DSBSTATUS_PLAYING);
    EXPECT_TRUE(WaitFor([&] { return Status(buffer.get()) == 0; }));
    EXPECT_EQ(PlayCursor(buffer.get()), 0u);
}

TEST_F(RealTimeTest, WavFileHoldsExactlyWhatWasMixed) {
    // No zero among the samples, so the file shows where they start.
    std::vector<float> samples;
    for (int i = 0; i < 2 * 4800; ++i) samples.push_back(static_cast<float>(i % 255 + 1) / 256);
    {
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
    ASSERT_EQ(first % 2, 0u);
    ASSERT_GE(frames.size(), first + samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ(frames[first + i], std::lround(samples[i] * 32768)) << i;
    for (std::size_t i = first + samples.size(); i < frames.size(); ++i) ASSERT_EQ(frames[i], 0) << i;
}

TEST_F(RealTimeTest, StopFadesOutAndLeavesSilence) {
    const std::vector<float> tone = Sine(1000, kRate, 0.9, 4800, 2);
    {
        Device device = WavDevice();
        Buffer primary = StartMixing(device.get());
        Buffer buffer = MakeFilledBuffer(device.get(), SampleKind::S16, 2, kRate, tone);
        ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        std::this_thread::sleep_for(100ms);
        ExpectHeader(Read(path_), false);  // valid while the device writes
        ASSERT_EQ(buffer->Stop(), DS_OK);
        std::this_thread::sleep_for(150ms);
    }
    const std::vector<std::int16_t> frames = Read(path_).Frames();
    std::size_t last = frames.size();
    while (last > 0 && frames[last - 1] == 0) --last;
    ASSERT_GT(last, 0u);
    EXPECT_GE((frames.size() - last) / 2, kRate / 1000 * 50) << "silence after the stop";
    int tone_step = 0;
    for (std::size_t i = 2; i < tone.size(); ++i)
        tone_step = std::max<int>(tone_step, std::abs(std::lround(tone[i] * 32768) - std::lround(tone[i - 2] * 32768)));
    EXPECT_LE(std::max(LargestStep(frames, 0), LargestStep(frames, 1)), tone_step + 1);
}

TEST_F(RealTimeTest, AnUnderrunIsRecoveredAndPlayGoesOn) {
    Device device = MakeDevice();
    const auto before = seams::GetCounts();
    seams::FailOutput(seams::OutputFailure::Underrun, 3);
    Buffer primary = StartMixing(device.get());
    Buffer buffer = MakeFilledBuffer(device.get(), SampleKind::S16, 1, kRate, std::vector<float>(kRate, 0.1f));
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_TRUE(WaitFor([&] { return seams::GetCounts().output_recoveries > before.output_recoveries; }));
    const DWORD cursor = PlayCursor(buffer.get());
    EXPECT_TRUE(WaitFor([&] { return PlayCursor(buffer.get()) != cursor; }));
    EXPECT_EQ(seams::GetCounts().outputs_lost, before.outputs_lost);
}

TEST_F(RealTimeTest, AGoneDeviceLeavesTheEngineOnTheClock) {
    Device device = WavDevice();
    const auto before = seams::GetCounts();
    seams::FailOutput(seams::OutputFailure::Gone, 5);
    Buffer primary = StartMixing(device.get());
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
            primary.reset();
            device.reset();
            std::this_thread::sleep_for(30ms);
            EXPECT_EQ(Status(buffer.get()), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
        }
        buffer.reset();
    }
    const auto after = seams::GetCounts();
    EXPECT_EQ(after.devices_released - before.devices_released, 2);
    EXPECT_EQ(after.buffers_released - before.buffers_released, 4);
}

TEST_F(RealTimeTest, CallersAndTheMixerNeverRace) {
    Device device = MakeDevice();
    Buffer primary = StartMixing(device.get());
    std::vector<Buffer> buffers;
    for (int i = 0; i < 4; ++i) {
        buffers.push_back(MakeFilledBuffer(device.get(), SampleKind::S16, 2, 22050 * (i + 1), Sine(300, kRate, 0.2, 2000, 2)));
        ASSERT_EQ(buffers.back()->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    }
    auto work = [&](int which) {
        IDirectSoundBuffer* b = buffers[which].get();
        const auto end = Clock::now() + 300ms;
        for (int n = 0; Clock::now() < end; ++n) {
            EXPECT_EQ(b->SetVolume(-(n % 3000)), DS_OK);
            EXPECT_EQ(b->SetPan(n % 2000 - 1000), DS_OK);
            EXPECT_EQ(b->SetFrequency(8000 + n % 80000), DS_OK);
            DWORD play = 0, write = 0;
            EXPECT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
            if (n % 7 == 0) {
                EXPECT_EQ(b->Stop(), DS_OK);
                void* data = nullptr;
                DWORD bytes = 0;
                ASSERT_EQ(b->Lock(0, 8000, &data, &bytes, nullptr, nullptr, 0), DS_OK);
                std::memset(data, n & 0xFF, bytes);
                EXPECT_EQ(b->Unlock(data, bytes, nullptr, 0), DS_OK);
                EXPECT_EQ(b->SetCurrentPosition(0), DS_OK);
                EXPECT_EQ(b->Play(0, 0, n % 2 ? DSBPLAY_LOOPING : 0), DS_OK);
            }
            if (n % 50 == 0) {
                Buffer extra = MakeBuffer(device.get(), Format(SampleKind::U8, 1, 11025), 1000);
                ASSERT_TRUE(extra);
                EXPECT_EQ(extra->Play(0, 0, 0), DS_OK);
            }
            std::this_thread::yield();
        }
    };
    std::thread first(work, 0), second(work, 1);
    work(2);
    first.join();
    second.join();
}

}  // namespace
}  // namespace zarndsnd::engine::testing
