#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/threads.h"
#if !defined(_WIN32)
#include "platform/linux/seams.h"
#endif
#include "sound/sound.h"
#include "sound_fixture.h"
#include "zarndsnd.h"

namespace zarndsnd::testing {
namespace {

using Calls = std::vector<BufferCall>;
using PlaybackControlTest = FakeSoundTest;

TEST_F(PlaybackControlTest, StopTakesOnlyFadesFrom0To65535) {
    Sound& s = Load(16, 1, 8000, 400);
    const struct {
        std::int32_t asked;
        std::int32_t taken;
    } cases[] = {{-5, 0}, {70000, 0}, {65535, 65535}, {65536, 0}, {0, 0}, {1, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(s.Stop(c.asked), c.taken) << c.asked;
        EXPECT_EQ(s.fade_total, c.taken);
        EXPECT_EQ(s.fade_left, c.taken);
    }
}

TEST_F(PlaybackControlTest, PlayOnAPlayingSoundEndsTheOldThreadAndRestartsFromTheFirstSample) {
    Sound& s = Load(16, 1, 8000, 400);
    ASSERT_EQ(s.Play(1), 1);
    FakeBuffer& buffer = Buffer();
    ASSERT_TRUE(buffer.WaitForCall("Play"));
    ASSERT_EQ(s.Play(1), 1);
    ASSERT_TRUE(buffer.WaitFor([](const Calls& calls) { return CountOf(calls, "Play") == 2; }));
    const Calls calls = buffer.Calls();
    // Rewound after the first start, and started again; the samples it
    // holds are not written again.
    auto started = std::find(calls.begin(), calls.end(), BufferCall{"Play", DSBPLAY_LOOPING});
    auto rewind = std::find(started, calls.end(), BufferCall{"SetCurrentPosition", 0});
    EXPECT_NE(rewind, calls.end());
    EXPECT_NE(std::find(rewind, calls.end(), BufferCall{"Play", DSBPLAY_LOOPING}), calls.end());
    EXPECT_EQ(CountOf(calls, "Lock"), 1);
    EXPECT_EQ(ds.buffers().size(), 2u);  // one-shot, then looped once
}

// The mode is the value given, compared as it stands: 1 and 2 (or -1) are
// different modes, and each change makes the buffer anew.
TEST_F(PlaybackControlTest, BufferIsRemadeWheneverTheLoopValueChanges) {
    Sound& s = Load(16, 1, 8000, 400);
    const DWORD d = s.data_size;
    const DWORD t = s.tail_size;
    const struct {
        std::int32_t loop;
        std::size_t buffers;
        DWORD size;
    } steps[] = {{1, 2, d}, {0, 3, d + t}, {1, 4, d}, {1, 4, d}, {2, 5, d}, {2, 5, d}, {-1, 6, d}, {0, 7, d + t}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.loop);
        ASSERT_EQ(s.Play(step.loop), 1);
        EXPECT_EQ(ds.buffers().size(), step.buffers);
        EXPECT_EQ(Buffer().size, step.size);
        EXPECT_EQ(s.looping, step.loop);
        for (std::size_t i = 0; i + 1 < ds.buffers().size(); ++i) EXPECT_TRUE(ds.buffers()[i]->released());
        EXPECT_FALSE(Buffer().released());
        s.Stop(0);
    }
}

TEST_F(PlaybackControlTest, PanAndFrequencyOfAFreshBufferAfterTwoFollowsOne) {
    Sound& s = Load(16, 1, 8000, 400);
    ASSERT_EQ(s.Play(1), 1);
    ASSERT_EQ(s.SetPan(-2500), 1);
    ASSERT_EQ(s.SetFrequency(16000), 1);
    ASSERT_EQ(s.Play(2), 1);
    EXPECT_EQ(s.GetPan(), 0);
    EXPECT_EQ(s.GetFrequency(), 8000u);  // the file's rate, as a fresh buffer has it
    s.Stop(0);
}

TEST_F(PlaybackControlTest, RemadeBufferLosesPanAndFrequencyButGetsTheVolumeBack) {
    Sound& s = Load(16, 1, 8000, 400);
    ASSERT_EQ(s.SetVolume(-700), 1);
    ASSERT_EQ(s.SetPan(1200), 1);
    ASSERT_EQ(s.SetFrequency(11025), 1);
    EXPECT_EQ(s.GetPan(), 1200);
    EXPECT_EQ(s.GetFrequency(), 11025u);
    ASSERT_EQ(s.Play(1), 1);
    // Right away, whether or not the new thread has run yet.
    EXPECT_EQ(s.GetVolume(), -700);
    EXPECT_EQ(s.GetPan(), 0);
    EXPECT_EQ(s.GetFrequency(), 8000u);
    s.Stop(0);
}

TEST_F(PlaybackControlTest, SettersReportTheBuffersVerdictAndOnlyAnAcceptedVolumeIsKept) {
    Sound& s = Load(16, 1, 8000, 400);
    Buffer().FailNext("SetVolume", DSERR_INVALIDPARAM);
    EXPECT_EQ(s.SetVolume(-20000), 0);
    EXPECT_EQ(s.volume, 0);
    Buffer().FailNext("SetPan", DSERR_INVALIDPARAM);
    EXPECT_EQ(s.SetPan(20000), 0);
    Buffer().FailNext("SetFrequency", DSERR_INVALIDPARAM);
    EXPECT_EQ(s.SetFrequency(5), 0);
    EXPECT_EQ(s.SetVolume(-100), 1);
    EXPECT_EQ(s.volume, -100);
}

TEST_F(PlaybackControlTest, VolumeGetterReadsTheFadedBufferValue) {
    Sound& s = Load(16, 1, 8000, 400);
    ASSERT_EQ(s.Play(1), 1);
    ASSERT_TRUE(Buffer().WaitForCall("Play"));
    s.Stop(100);
    ASSERT_EQ(WaitForSingleObject(s.handle, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(s.GetVolume(), -10000);
    EXPECT_EQ(s.volume, 0);
}

TEST_F(PlaybackControlTest, IsRunningBeforeDuringAndAfter) {
    Sound& s = Load(16, 1, 8000, 400);
    EXPECT_FALSE(s.IsRunning());
    Buffer().ScriptCursors({10, 20, s.data_size + 1});
    ASSERT_EQ(s.Play(0), 1);
    EXPECT_TRUE(s.IsRunning());
    ASSERT_EQ(WaitForSingleObject(s.handle, 10000), WAIT_OBJECT_0);
    EXPECT_FALSE(s.IsRunning());
}

TEST_F(PlaybackControlTest, StopRightAfterPlayIsNotLost) {
    Sound& s = Load(16, 1, 8000, 400);
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(s.Play(1), 1);
        s.Stop(0);
        // A looping buffer never ends by itself: only the stop can end it
        // (here, or in its thread if the stop came before it slept).
        ASSERT_EQ(WaitForSingleObject(LastPlaybackThread(s), 10000), WAIT_OBJECT_0) << round;
        EXPECT_EQ(s.IsPlaying(), 0);
    }
}

TEST_F(PlaybackControlTest, FailedRemakeKeepsTheOldBufferAndMode) {
    Sound& s = Load(16, 1, 8000, 400);
    FakeBuffer* original = &Buffer();
    ds.FailNextCreation();
    EXPECT_EQ(s.Play(1), 0);
    EXPECT_EQ(s.last_error, DSND_ERR_FAILED);
    EXPECT_EQ(s.buffer, original);
    EXPECT_EQ(s.looping, 0);
    EXPECT_FALSE(s.IsRunning());
    original->ScriptCursors({s.data_size + 1});
    EXPECT_EQ(s.Play(0), 1);
}

TEST_F(PlaybackControlTest, PlayWithoutABufferFailsWithState) {
    Sound& s = Load(16, 1, 8000, 400);
    s.buffer->Release();
    s.buffer = nullptr;
    EXPECT_EQ(s.Play(0), 0);
    EXPECT_EQ(s.last_error, DSND_ERR_STATE);
    EXPECT_EQ(s.SetVolume(0), 0);
    EXPECT_EQ(s.GetFrequency(), 0u);
}

TEST_F(PlaybackControlTest, DestroyingAPlayingSoundLetsItsThreadStopTheBufferBeforeTheRelease) {
    Sound& s = Load(16, 1, 8000, 400);
    ASSERT_EQ(s.Play(1), 1);
    FakeBuffer& buffer = Buffer();
    ASSERT_TRUE(buffer.WaitForCall("Play"));
    sound.reset();
    const Calls calls = buffer.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2].op, "Stop");
    EXPECT_EQ(calls.back().op, "Release");
}

// A playback thread still inside a slow buffer call when its sound is
// destroyed is waited for beyond the 1000 ms a stop normally takes, never cut
// off inside the call: it finishes it, stops the buffer itself, and only then
// is the buffer released.
TEST_F(PlaybackControlTest, DestroyingWaitsForAThreadHeldInsideABufferCall) {
    Sound& s = Load(16, 1, 8000, 400);
    ASSERT_EQ(s.Play(0), 1);  // its cursor stays at 0: it looks again every poll
    FakeBuffer& buffer = Buffer();
    buffer.HoldNextGetStatus();
    ASSERT_TRUE(buffer.WaitUntilHeld());
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        sound.reset();
        destroyed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(destroyed);
    EXPECT_FALSE(buffer.released());
    buffer.LetHeldCallGo();
    destroyer.join();
    const Calls calls = buffer.Calls();
    ASSERT_GE(calls.size(), 4u);
    // The held look, its cursor read, then the stop.
    EXPECT_EQ(calls[calls.size() - 4].op, "GetStatus");
    EXPECT_EQ(calls[calls.size() - 2].op, "Stop");
    EXPECT_EQ(calls.back().op, "Release");
}

#if !defined(_WIN32)
// Thread creation and resumption made to fail by the Linux platform layer.
TEST_F(PlaybackControlTest, FailedThreadStartReleasesTheBufferAndTheNextPlayFailsWithState) {
    Sound& s = Load(16, 1, 8000, 400);
    FakeBuffer& buffer = Buffer();
    platform::seams::FailCreateThread();
    EXPECT_EQ(s.Play(0), 0);
    EXPECT_EQ(s.last_error, DSND_OK);  // nothing is recorded for the failed start
    EXPECT_TRUE(buffer.released());
    EXPECT_EQ(s.buffer, nullptr);
    EXPECT_FALSE(s.IsRunning());
    EXPECT_EQ(s.Play(0), 0);
    EXPECT_EQ(s.last_error, DSND_ERR_STATE);
}

TEST_F(PlaybackControlTest, FailedResumeEndsTheNewThreadAndKeepsTheBuffer) {
    Sound& s = Load(16, 1, 8000, 400);
    FakeBuffer& buffer = Buffer();
    platform::seams::FailResumeThread();
    EXPECT_EQ(s.Play(0), 0);
    EXPECT_FALSE(s.IsRunning());
    EXPECT_EQ(s.buffer, &buffer);
    EXPECT_FALSE(buffer.released());
    EXPECT_EQ(CountOf(buffer.Calls(), "Lock"), 0);  // the thread never ran
    buffer.ScriptCursors({s.data_size + 1});
    EXPECT_EQ(s.Play(0), 1);
}
#endif

}  // namespace
}  // namespace zarndsnd::testing
