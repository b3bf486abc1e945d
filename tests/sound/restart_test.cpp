// A play that finds its sound's playback thread asleep starts the new
// playback in place: the call rewinds and starts the buffer itself, and the
// sleeping thread goes on as the new playback's, from every state a thread
// can sleep in. A thread that is busy, or a new play mode, takes a new one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/threads.h"
#include "sound/sound_fixture.h"
#include "zarndsnd.h"

namespace zarndsnd::testing {
namespace {

using Calls = std::vector<BufferCall>;

void Nap(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

using RestartTest = FakeSoundTest;

TEST_F(RestartTest, ASleepingPlaybackRestartsInPlaceFromEveryStateItSleepsIn) {
    const struct {
        const char* what;
        std::int32_t loop;
        // Brings the first playback into the state the restart meets.
        void (*before)(Sound&, FakeBuffer&);
        bool refills;  // the buffer's samples are written again
    } cases[] = {
        {"one-shot, playing", 0, [](Sound&, FakeBuffer&) {}, false},
        {"looped, playing", 1, [](Sound&, FakeBuffer&) {}, false},
        {"one-shot, ended in the buffer before its thread looked", 0,
         [](Sound&, FakeBuffer& b) { b.SetPlaying(false); }, false},
        {"looped, stopped at once (its thread dismissed, still asleep)", 1,
         [](Sound& s, FakeBuffer&) {
             s.Stop(0);
             EXPECT_EQ(s.IsPlaying(), 0);
         },
         false},
        {"looped, between two steps of a fade", 1,
         [](Sound& s, FakeBuffer&) {
             s.Stop(2000);
             Nap(130);
         },
         false},
        {"looped, its buffer lost", 1, [](Sound&, FakeBuffer& b) { b.LoseNextLocks(1); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sound& s = Load(16, 1, 8000, 8000);  // a second
        ASSERT_EQ(s.SetVolume(-700), 1);
        ASSERT_EQ(s.Play(c.loop), 1);
        FakeBuffer& buffer = Buffer();
        ASSERT_TRUE(buffer.WaitForCall("Play"));
        Nap(30);
        const HANDLE thread = s.handle;
        c.before(s, buffer);
        Nap(10);
        const std::size_t before = buffer.Calls().size();

        ASSERT_EQ(s.Play(c.loop), 1);
        const Calls calls = buffer.Calls();
        const Calls restart(calls.begin() + static_cast<long>(before), calls.end());
        // Done within the call, on the same thread and the same buffer.
        EXPECT_EQ(s.handle, thread);
        EXPECT_EQ(s.life.state.leaving, nullptr);
        EXPECT_EQ(s.IsPlaying(), 1);
        EXPECT_EQ(s.life.state.holders, 2);
        EXPECT_EQ(s.fade_total, -1);
        EXPECT_EQ(CountOf(restart, "Stop"), 0);
        EXPECT_EQ(CountOf(restart, "Lock") > 0, c.refills);
        const auto rewind = std::find(restart.begin(), restart.end(), BufferCall{"SetCurrentPosition", 0});
        const auto volume = std::find(rewind, restart.end(), BufferCall{"SetVolume", -700});
        const auto play = std::find(volume, restart.end(), BufferCall{"Play", c.loop != 0 ? DSBPLAY_LOOPING : 0u});
        EXPECT_NE(play, restart.end()) << ::testing::PrintToString(restart);

        // The thread goes on with the new playback: a fade asked for now is
        // carried out from the sound's volume, and the playback ends by it.
        buffer.SetPlaying(true);
        s.Stop(100);
        EXPECT_EQ(Finish(s), static_cast<DWORD>(DSND_OK));
        const std::vector<LONG> volumes = buffer.Volumes();
        ASSERT_GE(volumes.size(), 2u);
        EXPECT_EQ(volumes[volumes.size() - 2], (-700 + 10000) * 50 / 100 - 10000);
        EXPECT_EQ(s.last_error, DSND_OK);
        sound.reset();
    }
}

TEST_F(RestartTest, AStartThatFailsInPlaceEndsThePlaybackAsFailedOnItsThread) {
    Sound& s = Load(16, 1, 8000, 8000);
    ASSERT_EQ(s.Play(1), 1);
    FakeBuffer& buffer = Buffer();
    ASSERT_TRUE(buffer.WaitForCall("Play"));
    Nap(30);
    buffer.FailNext("SetCurrentPosition", DSERR_GENERIC);
    EXPECT_EQ(s.Play(1), 1);
    EXPECT_EQ(Finish(s), static_cast<DWORD>(DSND_ERR_FAILED));
    EXPECT_EQ(s.last_error, DSND_ERR_FAILED);
    const Calls calls = buffer.Calls();
    EXPECT_EQ(calls.back(), BufferCall{"Stop"});
    // Still playable: the next play starts a thread of its own.
    EXPECT_EQ(s.Play(1), 1);
    s.Stop(0);
}

TEST_F(RestartTest, ANewModeOrABusyThreadTakesANewThread) {
    Sound& s = Load(16, 1, 8000, 8000);
    ASSERT_EQ(s.Play(1), 1);
    ASSERT_TRUE(Buffer().WaitForCall("Play"));
    Nap(30);
    const HANDLE looped = s.handle;
    ASSERT_EQ(s.Play(0), 1);  // a new buffer, with the tail
    EXPECT_NE(s.handle, looped);
    ASSERT_TRUE(Buffer().WaitForCall("Play"));
    Nap(30);

    // Held inside a buffer call: the play waits for it to stop the buffer
    // and leave, and a new thread starts the buffer again.
    FakeBuffer& buffer = Buffer();
    buffer.HoldNextGetStatus();
    s.SetFrequency(8000);  // wakes it to look again
    ASSERT_TRUE(buffer.WaitUntilHeld());
    const std::size_t held = buffer.Calls().size();
    std::thread let_go([&] {
        Nap(100);
        buffer.LetHeldCallGo();
    });
    ASSERT_EQ(s.Play(0), 1);
    let_go.join();
    ASSERT_TRUE(buffer.WaitFor([&](const Calls& calls) { return calls.size() > held && calls.back().op == "Play"; }));
    const Calls calls = buffer.Calls();
    const Calls after(calls.begin() + static_cast<long>(held), calls.end());
    const auto stop = std::find(after.begin(), after.end(), BufferCall{"Stop"});
    EXPECT_NE(std::find(stop, after.end(), BufferCall{"SetCurrentPosition", 0}), after.end())
        << ::testing::PrintToString(after);
    s.Stop(0);
}

}  // namespace
}  // namespace zarndsnd::testing
