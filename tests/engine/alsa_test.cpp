// The ALSA output, run against ALSA's own null PCM: ctest gives this program
// a HOME whose .asoundrc makes that PCM the default.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine_support.h"
#include "onset_table.h"
#include "platform/linux/engine/seams.h"

namespace zarndsnd::engine::testing {
namespace {

using namespace std::chrono_literals;

// Drives the engine's ALSA output from device creation to release and judges it by counts rather
// than by sound. The output is picked from ZARNDSND_OUTPUT, so the variable has to be set before
// DirectSoundCreate runs. The seams counters carry over from test to test, so a snapshot is taken
// first and differences are compared. PlayOneShotToItsEnd supplies the sound for the tests that
// play.
class AlsaOutput : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ZARNDSND_OUTPUT", "alsa", 1);
        seams::ClearFailures();
    }
    void TearDown() override { seams::ClearFailures(); }
};

// An ASSERT in here leaves only this function, so the caller carries on after a failure. Both
// buffers are let go on return, leaving the device with nothing to play.
void PlayOneShotToItsEnd(IDirectSound* device) {
    DSBUFFERDESC description{20, DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
    LPDIRECTSOUNDBUFFER raw = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&description, &raw, nullptr), DS_OK);
    Buffer primary(raw);
    ASSERT_EQ(primary->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    Buffer buffer = MakeFilledBuffer(device, SampleKind::S16, 2, 44100, Sine(440, 44100, 0.5, 4410, 2));
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    const auto start = std::chrono::steady_clock::now();
    while (Status(buffer.get()) != 0) {
        ASSERT_LT(std::chrono::steady_clock::now() - start, 5s) << "the buffer never ended";
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_GT(std::chrono::steady_clock::now() - start, 50ms) << "played in real time, not at once";
}

TEST_F(AlsaOutput, DefaultDeviceOpensPlaysAndReleases) {
    const auto before = seams::GetCounts();
    LPDIRECTSOUND device = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
    PlayOneShotToItsEnd(device);
    // The helper's buffers are gone by now, so this drops the last reference and the release can
    // be counted.
    device->Release();
    EXPECT_EQ(seams::GetCounts().devices_released - before.devices_released, 1);
}

TEST_F(AlsaOutput, AnUnderrunIsRecovered) {
    LPDIRECTSOUND device = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
    const auto before = seams::GetCounts();
    seams::FailOutput(seams::OutputFailure::Underrun, 2);
    PlayOneShotToItsEnd(device);
    // One injected underrun must count as one recovery and must not count as a lost output.
    EXPECT_EQ(seams::GetCounts().output_recoveries - before.output_recoveries, 1);
    EXPECT_EQ(seams::GetCounts().outputs_lost, before.outputs_lost);
    device->Release();
}

TEST_F(AlsaOutput, AnIdleDeviceStopsAndStartsAgain) {
    LPDIRECTSOUND device = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
    const auto before = seams::GetCounts();
    PlayOneShotToItsEnd(device);
    // The first wait lets the device come to a stop, and only then is the counter read; over the
    // next 250 ms it must not move.
    std::this_thread::sleep_for(50ms);
    const std::int64_t idle = seams::GetCounts().timed_waits;
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(seams::GetCounts().timed_waits, idle) << "the stopped device wakes nothing";
    PlayOneShotToItsEnd(device);
    EXPECT_EQ(seams::GetCounts().outputs_lost, before.outputs_lost) << "the device took the second sound";
    device->Release();
}

TEST_F(AlsaOutput, NamedPcmsOpenOrFail) {
    setenv("ZARNDSND_OUTPUT", "alsa:null", 1);
    LPDIRECTSOUND device = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
    device->Release();
    setenv("ZARNDSND_OUTPUT", "alsa:no_such_pcm", 1);
    // A non-null start value shows that a failed create writes null.
    device = reinterpret_cast<LPDIRECTSOUND>(1);
    EXPECT_NE(DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
    EXPECT_EQ(device, nullptr);
}

// ALSA's null PCM takes frames as fast as they come: the clock paces it, and
// the end is held to the sound's length.
TEST(OnsetTable, AlsaNullPcm) { ExpectOnsetTable({"alsa", {}, 0, {}, 0, 200ms}); }

}  // namespace
}  // namespace zarndsnd::engine::testing
