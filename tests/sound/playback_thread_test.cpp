#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/threads.h"
#include "sound/sound.h"
#include "sound_fixture.h"
#include "zarndsnd.h"

namespace zarndsnd::testing {
namespace {

using Calls = std::vector<BufferCall>;

using PlaybackThreadTest = FakeSoundTest;

// Waits for the playback thread to end and gives its exit code: the thread
// held, or the one an immediate stop dismissed (which leaves with 0).
// The calls before the first GetStatus: filling and starting the buffer.
Calls StartCalls(const Calls& calls) {
    auto poll = std::find_if(calls.begin(), calls.end(), [](const BufferCall& c) { return c.op == "GetStatus"; });
    return Calls(calls.begin(), poll);
}

// The volume goes on before the buffer plays: not one period at the old one.
TEST_F(PlaybackThreadTest, OneShotFillsDataThenTailThenSetsTheStoredVolumeBeforeItPlays) {
    for (int bits : {8, 16}) {
        SCOPED_TRACE(bits);
        Sound& s = Load(bits, 1, 8000, 400);  // 8000 or 16000 bytes per second: tail 4000 or 8000
        FakeBuffer& buffer = Buffer();
        const DWORD data = s.data_size;
        const DWORD tail = s.tail_size;
        ASSERT_EQ(buffer.size, data + tail);
        ASSERT_EQ(s.SetVolume(-300), 1);
        buffer.ScriptCursors({data + 1});

        ASSERT_EQ(s.Play(0), 1);
        EXPECT_EQ(Finish(s), static_cast<DWORD>(DSND_OK));
        const Calls expected_start = {{"SetVolume", -300},
                                      {"Lock", 0, data},
                                      {"Unlock", data, 0},
                                      {"Lock", data, tail},
                                      {"Unlock", tail, 0},
                                      {"SetCurrentPosition", 0},
                                      {"SetVolume", -300},
                                      {"Play", 0}};
        EXPECT_EQ(StartCalls(buffer.Calls()), expected_start);
        EXPECT_EQ(buffer.Calls().back().op, "Stop");

        const std::vector<BYTE> memory = buffer.Memory();
        EXPECT_TRUE(std::equal(memory.begin(), memory.begin() + data, s.data));
        const BYTE silence = bits == 8 ? 0x80 : 0x00;
        EXPECT_TRUE(std::all_of(memory.begin() + data, memory.end(), [&](BYTE b) { return b == silence; }));
        sound.reset();
    }
}

TEST_F(PlaybackThreadTest, OneShotEndsOnlyPastTheDataOrWhenTheCursorGoesBack) {
    struct Case {
        const char* name;
        std::vector<DWORD> cursors;  // relative to data_size when `past_end`
        int polls;                   // wake-ups until the playback ends
    };
    Sound& s = Load(16, 1, 8000, 400);
    const DWORD d = s.data_size;
    const Case cases[] = {
        {"exactly at the end goes on", {100, d, d + 2}, 3},
        {"beyond the end stops", {d + 2}, 1},
        {"backwards stops", {400, 800, 600}, 3},
        {"standing still goes on", {400, 400, 400, d + 2}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer().ScriptCursors(c.cursors);
        const auto before = Buffer().Calls().size();
        ASSERT_EQ(s.Play(0), 1);
        EXPECT_EQ(Finish(s), static_cast<DWORD>(DSND_OK));
        const Calls calls = Buffer().Calls();
        const Calls mine(calls.begin() + static_cast<long>(before), calls.end());
        EXPECT_EQ(CountOf(mine, "GetCurrentPosition"), c.polls);
        EXPECT_EQ(mine.back().op, "Stop");
    }
}

TEST_F(PlaybackThreadTest, BufferThatStopsByItselfEndsThePlayback) {
    Sound& s = Load(16, 1, 8000, 400);
    ASSERT_EQ(s.Play(0), 1);
    ASSERT_TRUE(Buffer().WaitForCall("GetStatus"));
    Buffer().SetPlaying(false);
    EXPECT_EQ(Finish(s), static_cast<DWORD>(DSND_OK));
}

// A steady looping playback has nothing to watch: its thread sleeps until a
// request wakes it (or its once-a-second look). An immediate stop of the
// sleeping thread is done by the caller at once: the buffer is stopped, the
// playback is over, and the thread leaves without another look.
TEST_F(PlaybackThreadTest, SteadyLoopMakesNoBufferCallUntilAStopEndsItAtOnce) {
    Sound& s = Load(16, 2, 8000, 400);
    ASSERT_EQ(s.Play(1), 1);
    FakeBuffer& looped = Buffer();  // re-made without the tail
    EXPECT_EQ(looped.size, s.data_size);
    ASSERT_TRUE(looped.WaitForCall("Play"));
    const std::size_t started = looped.Calls().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(looped.Calls().size(), started);
    EXPECT_TRUE(s.IsRunning());
    EXPECT_EQ(s.Stop(0), 0);
    const Calls at_once = looped.Calls();
    EXPECT_EQ(Calls(at_once.begin() + static_cast<long>(started), at_once.end()), (Calls{{"Stop"}}));
    EXPECT_EQ(s.IsPlaying(), 0);
    EXPECT_EQ(s.last_error, DSND_OK);
    EXPECT_EQ(Finish(s), static_cast<DWORD>(DSND_OK));
    const Calls calls = looped.Calls();
    EXPECT_EQ(Calls(calls.begin() + static_cast<long>(started), calls.end()), (Calls{{"Stop"}}));
    EXPECT_EQ(CountOf(calls, "GetCurrentPosition"), 0);
    EXPECT_EQ(CountOf(calls, "Lock"), 1);  // no tail
    // The re-made buffer gets the volume at once, then the thread starts it.
    EXPECT_EQ(Calls(calls.begin(), calls.begin() + static_cast<long>(started)), (Calls{{"SetVolume", 0},
                                        {"Lock", 0, s.data_size},
                                        {"Unlock", s.data_size, 0},
                                        {"SetCurrentPosition", 0},
                                        {"SetVolume", 0},
                                        {"Play", DSBPLAY_LOOPING}}));
}

// The fade's volume steps, in order: the volumes set once the buffer plays.
std::vector<LONG> FadeSteps(FakeBuffer& buffer) {
    const Calls calls = buffer.Calls();
    std::vector<LONG> steps;
    auto play = std::find_if(calls.begin(), calls.end(), [](const BufferCall& c) { return c.op == "Play"; });
    for (auto it = play; it != calls.end(); ++it)
        if (it->op == "SetVolume") steps.push_back(static_cast<LONG>(it->a));
    return steps;
}

TEST_F(PlaybackThreadTest, FadeOf500msFromFullVolumeTakesTenStepsThenEnds) {
    Sound& s = Load(16, 1, 8000, 400);
    ASSERT_EQ(s.Play(1), 1);
    FakeBuffer& buffer = Buffer();
    ASSERT_TRUE(buffer.WaitForCall("Play"));
    EXPECT_EQ(s.Stop(500), 500);
    EXPECT_EQ(Finish(s), static_cast<DWORD>(DSND_OK));
    EXPECT_EQ(FadeSteps(buffer),
              (std::vector<LONG>{-1000, -2000, -3000, -4000, -5000, -6000, -7000, -8000, -9000, -10000}));
    EXPECT_EQ(s.volume, 0);  // the fade only changes the buffer
    EXPECT_EQ(s.fade_total, 0);
    EXPECT_EQ(s.fade_left, 0);
}

TEST_F(PlaybackThreadTest, FadeFromMinus2000Over1000msEndsAtTheTwentyFirstWakeUp) {
    Sound& s = Load(16, 1, 8000, 400);
    ASSERT_EQ(s.SetVolume(-2000), 1);
    ASSERT_EQ(s.Play(1), 1);
    FakeBuffer& buffer = Buffer();
    ASSERT_TRUE(buffer.WaitForCall("Play"));
    s.Stop(1000);
    EXPECT_EQ(Finish(s), static_cast<DWORD>(DSND_OK));
    const std::vector<LONG> steps = FadeSteps(buffer);
    ASSERT_EQ(steps.size(), 20u);
    EXPECT_EQ(steps.front(), -2400);
    EXPECT_EQ(steps.back(), -10000);
    // From the first step on: 20 more wake-ups (steps 2 to 20 and the end).
    const Calls calls = buffer.Calls();
    auto first_step = std::find(calls.begin(), calls.end(), BufferCall{"SetVolume", -2400});
    EXPECT_EQ(CountOf(Calls(first_step, calls.end()), "GetStatus"), 20);
}

TEST_F(PlaybackThreadTest, SecondStopRestartsTheFadeFromTheStoredVolume) {
    Sound& s = Load(16, 1, 8000, 400);
    ASSERT_EQ(s.Play(1), 1);
    FakeBuffer& buffer = Buffer();
    ASSERT_TRUE(buffer.WaitForCall("Play"));
    s.Stop(2000);
    // The re-made buffer's volume, the thread's, then three steps.
    ASSERT_TRUE(buffer.WaitFor([](const Calls& calls) { return CountOf(calls, "SetVolume") >= 5; }));
    s.Stop(500);
    EXPECT_EQ(Finish(s), static_cast<DWORD>(DSND_OK));
    const std::vector<LONG> steps = FadeSteps(buffer);
    // The new fade's steps end the record: -1000 … -10000, computed from 0.
    ASSERT_GE(steps.size(), 13u);
    const std::vector<LONG> tail(steps.end() - 10, steps.end());
    EXPECT_EQ(tail, (std::vector<LONG>{-1000, -2000, -3000, -4000, -5000, -6000, -7000, -8000, -9000, -10000}));
    for (auto it = steps.begin(); it != steps.end() - 10; ++it) EXPECT_GT(*it, -2000);  // first fade's steps
}

TEST_F(PlaybackThreadTest, FailedFadeStepDoesNotEndThePlayback) {
    Sound& s = Load(16, 1, 8000, 400);
    ASSERT_EQ(s.Play(1), 1);
    FakeBuffer& buffer = Buffer();
    buffer.FailSetVolumeCall(2);  // the first fade step, after the re-made buffer's and the thread's
    ASSERT_TRUE(buffer.WaitForCall("Play"));
    s.Stop(200);
    EXPECT_EQ(Finish(s), static_cast<DWORD>(DSND_OK));
    EXPECT_EQ(FadeSteps(buffer), (std::vector<LONG>{-2500, -5000, -7500, -10000}));
}

// A one-shot sleeps until shortly before its end, worked out from its cursor
// and frequency; a new frequency wakes it to aim again, so the end is seen by
// the cursor within the tail, not by the buffer running out.
TEST_F(PlaybackThreadTest, OneShotEndIsSeenInTheTailWithTheFrequencyChangedHalfway) {
    Sound& s = Load(8, 1, 8000, 9600);  // 1.2 s; a 4000-byte tail, 250 ms at twice the rate
    FakeBuffer& buffer = Buffer();
    buffer.RunCursorWithClock();
    ASSERT_EQ(s.Play(0), 1);
    ASSERT_TRUE(buffer.WaitForCall("Play"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Now 650 ms from the start; the thread had aimed 1000 ms ahead.
    ASSERT_EQ(s.SetFrequency(16000), 1);
    EXPECT_EQ(Finish(s), static_cast<DWORD>(DSND_OK));
    const Calls calls = buffer.Calls();
    auto last_status = std::find_if(calls.rbegin(), calls.rend(), [](const BufferCall& c) { return c.op == "GetStatus"; });
    auto last_cursor =
        std::find_if(calls.rbegin(), calls.rend(), [](const BufferCall& c) { return c.op == "GetCurrentPosition"; });
    ASSERT_NE(last_status, calls.rend());
    ASSERT_NE(last_cursor, calls.rend());
    EXPECT_EQ(last_status->a, 1) << "the buffer had run out";
    EXPECT_GT(last_cursor->a, s.data_size);
    // Far fewer looks than a poll every 50 ms would make (about 17).
    EXPECT_LE(CountOf(calls, "GetStatus"), 8);
}

// A cursor that no longer moves (a device gone) is looked at again at least
// once a second; the playback ends as soon as the buffer says it stopped.
TEST_F(PlaybackThreadTest, StalledCursorIsReadAgainAndTheStoppedBufferEndsThePlayback) {
    Sound& s = Load(16, 1, 8000, 16000);  // 2 s
    FakeBuffer& buffer = Buffer();
    buffer.ScriptCursors({400});
    ASSERT_EQ(s.Play(0), 1);
    ASSERT_TRUE(buffer.WaitFor([](const Calls& calls) { return CountOf(calls, "GetCurrentPosition") >= 2; }));
    EXPECT_TRUE(s.IsRunning());
    buffer.SetPlaying(false);
    EXPECT_EQ(Finish(s), static_cast<DWORD>(DSND_OK));
    EXPECT_EQ(buffer.Calls().back().op, "Stop");
}

// The buffer still holds what the last playback wrote: a replay only
// rewinds it, unless it was lost, when it is restored and written again.
TEST_F(PlaybackThreadTest, ReplayWritesTheBufferOnlyAfterItWasLost) {
    Sound& s = Load(16, 1, 8000, 400);
    const DWORD d = s.data_size;
    FakeBuffer& buffer = Buffer();
    buffer.ScriptCursors({d + 1});
    for (int play = 0; play < 2; ++play) {
        ASSERT_EQ(s.Play(0), 1);
        EXPECT_EQ(Finish(s), static_cast<DWORD>(DSND_OK));
    }
    EXPECT_EQ(CountOf(buffer.Calls(), "Lock"), 2);  // data and tail, once
    const std::size_t before = buffer.Calls().size();
    buffer.LoseNextLocks(1);
    ASSERT_EQ(s.Play(0), 1);
    EXPECT_EQ(Finish(s), static_cast<DWORD>(DSND_OK));
    const Calls calls = buffer.Calls();
    const Calls start = StartCalls(Calls(calls.begin() + static_cast<long>(before) + 1, calls.end()));
    const Calls expected = {{"Lock", 0, d},   {"Restore"}, {"Lock", 0, d}, {"Unlock", d, 0},
                            {"Lock", d, s.tail_size}, {"Unlock", s.tail_size, 0},
                            {"SetCurrentPosition", 0}, {"SetVolume", 0}, {"Play", 0}};
    EXPECT_EQ(calls[before], (BufferCall{"GetStatus", 0}));  // the look that found it lost
    EXPECT_EQ(start, expected);

    // That look failing fails the playback, as every buffer call does.
    buffer.FailNext("GetStatus", DSERR_GENERIC);
    ASSERT_EQ(s.Play(0), 1);
    EXPECT_EQ(Finish(s), static_cast<DWORD>(DSND_ERR_FAILED));
    EXPECT_EQ(buffer.Calls().back().op, "Stop");
    EXPECT_EQ(CountOf(buffer.Calls(), "Play"), 3);
}

TEST_F(PlaybackThreadTest, LostBufferIsRestoredOnceAndOnlyTheCurrentRegionRewritten) {
    Sound& s = Load(16, 1, 8000, 400);
    const DWORD d = s.data_size;
    const DWORD t = s.tail_size;
    Buffer().ScriptCursors({d + 1});
    Buffer().LoseNextLocks(1);
    ASSERT_EQ(s.Play(0), 1);
    EXPECT_EQ(Finish(s), static_cast<DWORD>(DSND_OK));
    const Calls start = StartCalls(Buffer().Calls());
    const Calls expected = {{"Lock", 0, d},   {"Restore"},      {"Lock", 0, d},
                            {"Unlock", d, 0}, {"Lock", d, t},   {"Unlock", t, 0},
                            {"SetCurrentPosition", 0}, {"SetVolume", 0}, {"Play", 0}};
    EXPECT_EQ(start, expected);
}

TEST_F(PlaybackThreadTest, EachFailingStepEndsWithFailedAndStopsTheBuffer) {
    struct Case {
        const char* name;
        std::function<void(FakeBuffer&)> arm;
    };
    const Case cases[] = {
        {"lost twice", [](FakeBuffer& b) { b.LoseNextLocks(2); }},
        {"restore fails", [](FakeBuffer& b) { b.LoseNextLocks(1, DSERR_GENERIC); }},
        {"lock fails", [](FakeBuffer& b) { b.FailNext("Lock", DSERR_INVALIDPARAM); }},
        {"unlock fails", [](FakeBuffer& b) { b.FailNext("Unlock", DSERR_INVALIDPARAM); }},
        {"rewind fails", [](FakeBuffer& b) { b.FailNext("SetCurrentPosition", DSERR_GENERIC); }},
        {"play fails", [](FakeBuffer& b) { b.FailNext("Play", DSERR_GENERIC); }},
        {"first volume fails", [](FakeBuffer& b) { b.FailSetVolumeCall(0); }},
        {"status fails", [](FakeBuffer& b) { b.FailNext("GetStatus", DSERR_GENERIC); }},
        {"cursor fails", [](FakeBuffer& b) { b.FailNext("GetCurrentPosition", DSERR_GENERIC); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sound& s = Load(16, 1, 8000, 400);
        c.arm(Buffer());
        ASSERT_EQ(s.Play(0), 1);
        EXPECT_EQ(Finish(s), static_cast<DWORD>(DSND_ERR_FAILED));
        EXPECT_EQ(s.last_error, DSND_ERR_FAILED);
        EXPECT_EQ(Buffer().Calls().back().op, "Stop");
        sound.reset();
    }
}

TEST_F(PlaybackThreadTest, ZeroTailPlaysWithoutATailWrite) {
    // A stated byte rate of 1: half a second is 0 bytes.
    FormatFields fields = Pcm(1, 100, 8);
    fields.avg_bytes_per_sec = 1;
    const Bytes image = WaveBuilder().Format(fields).Data(Pattern(16)).Build();
    sound = std::make_unique<Sound>();
    ASSERT_EQ(sound->LoadMemory(&ds, image.data(), static_cast<std::int32_t>(image.size())), 1);
    Sound& s = *sound;
    ASSERT_EQ(s.tail_size, 0u);
    Buffer().ScriptCursors({s.data_size + 1});
    ASSERT_EQ(s.Play(0), 1);
    EXPECT_EQ(Finish(s), static_cast<DWORD>(DSND_OK));
    EXPECT_EQ(CountOf(Buffer().Calls(), "Lock"), 1);
}

using Clock = std::chrono::steady_clock;

std::int64_t MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Asks as a caller would, every 10 ms, until the playback is over; the
// milliseconds that took, or -1 after 10 s.
std::int64_t AskUntilOver(Sound& sound) {
    const Clock::time_point start = Clock::now();
    while (sound.IsPlaying() != 0) {
        if (MillisecondsSince(start) > 10000) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return MillisecondsSince(start);
}

// A buffer can stop by itself (lost, or its device gone) or its calls can
// start failing while the thread sleeps with nothing due. The caller's next
// question is a moment to look; asked nothing, the thread still looks within
// about a second. The bounds are loose: a thread that waited for a stop
// that never comes would never end.
TEST_F(PlaybackThreadTest, AnEndNobodyAskedForIsSeenSoonAfterTheCallerAsks) {
    const struct {
        const char* what;
        std::int32_t loop;
        bool fail_status;  // else the buffer stops by itself
        bool ask;
        std::int32_t code;
        std::int64_t within_ms;
    } cases[] = {
        {"looping, stops, asked", 1, false, true, DSND_OK, 400},
        {"looping, stops, not asked", 1, false, false, DSND_OK, 2500},
        {"looping, status fails, asked", 1, true, true, DSND_ERR_FAILED, 400},
        {"one-shot, stops, asked", 0, false, true, DSND_OK, 400},
        {"one-shot, status fails, asked", 0, true, true, DSND_ERR_FAILED, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sound& s = Load(16, 1, 8000, 80000);  // 10 s
        FakeBuffer& buffer = Buffer();
        ASSERT_EQ(s.Play(c.loop), 1);
        FakeBuffer& played = Buffer();  // re-made for a loop
        played.ScriptCursors({0, 1600});
        ASSERT_TRUE(played.WaitForCall("Play"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (c.fail_status)
            played.FailNext("GetStatus", DSERR_GENERIC);
        else
            played.SetPlaying(false);
        std::int64_t took = 0;
        if (c.ask) {
            took = AskUntilOver(s);
        } else {
            const Clock::time_point start = Clock::now();
            EXPECT_EQ(WaitForSingleObject(s.handle, 10000), WAIT_OBJECT_0);
            took = MillisecondsSince(start);
        }
        EXPECT_GE(took, 0);
        EXPECT_LT(took, c.within_ms);
        EXPECT_EQ(Finish(s), static_cast<DWORD>(c.code));
        EXPECT_EQ(played.Calls().back().op, "Stop");
        (void)buffer;
        sound.reset();
    }
}

// A frequency lowered near a one-shot's end stretches only what is not yet
// mixed: frames between the play and the write cursor were mixed at the old
// rate, so the end is aimed at from the write cursor, and seen a poll after
// the cursor passes it, not a second later.
TEST_F(PlaybackThreadTest, FrequencyLoweredWhenAllIsMixedStillSeesTheEndWithinAPoll) {
    Sound& s = Load(16, 1, 44100, 441);  // 10 ms
    FakeBuffer& buffer = Buffer();
    buffer.LeadWriteCursor(s.data_size);  // all of it mixed already
    buffer.ScriptCursors({0, s.data_size + 2});
    ASSERT_EQ(s.Play(0), 1);
    ASSERT_TRUE(buffer.WaitForCall("Play"));
    const Clock::time_point lowered = Clock::now();
    ASSERT_EQ(s.SetFrequency(100), 1);
    EXPECT_EQ(Finish(s), static_cast<DWORD>(DSND_OK));
    // Counted from the play cursor, 441 frames at 100 Hz would aim 1000 ms out.
    EXPECT_LT(MillisecondsSince(lowered), 600);
    EXPECT_EQ(CountOf(buffer.Calls(), "GetCurrentPosition"), 2);
}

// No call waits for ever on a thread that does not come back from a buffer
// call. A play gives up after 2 s and changes nothing under it; a close
// returns after 1 s and leaves the sound to the thread, which stops and
// releases the buffer and frees the sound when the call returns.
TEST_F(PlaybackThreadTest, AThreadHeldInsideABufferCallBlocksNeitherPlayNorClose) {
    Sound& s = Load(16, 1, 8000, 16000);  // 2 s; its cursor stays at 0
    FakeBuffer& buffer = Buffer();
    buffer.HoldNextGetStatus();
    ASSERT_EQ(s.Play(0), 1);
    ASSERT_TRUE(buffer.WaitUntilHeld());
    const std::size_t held_at = buffer.Calls().size();

    Clock::time_point start = Clock::now();
    EXPECT_EQ(s.Play(0), 0);
    EXPECT_GE(MillisecondsSince(start), 1900);
    EXPECT_EQ(s.last_error, DSND_ERR_FAILED);
    EXPECT_EQ(s.IsPlaying(), 1);
    EXPECT_EQ(buffer.Calls().size(), held_at);

    start = Clock::now();
    Sound::Discard(sound.release());
    EXPECT_GE(MillisecondsSince(start), 900);
    EXPECT_LT(MillisecondsSince(start), 5000);
    EXPECT_FALSE(buffer.released());
    EXPECT_EQ(buffer.Calls().size(), held_at);

    buffer.LetHeldCallGo();
    ASSERT_TRUE(buffer.WaitForCall("Release"));
    // The DirectSound object the sound kept goes last, once the thread is done
    // with the sound.
    for (int waited = 0; waited < 10000 && ds.releases() == 0; ++waited) Sleep(1);
    EXPECT_EQ(ds.releases(), 1);
    const Calls calls = buffer.Calls();
    // The held look, its cursor, then the thread's own end: stop, release.
    EXPECT_EQ(calls[calls.size() - 2].op, "Stop");
    EXPECT_EQ(calls.back().op, "Release");
}

// A thread asleep with nothing under way is dismissed by the next play: it
// leaves without another look at the buffer, which the caller stops itself.
TEST_F(PlaybackThreadTest, RestartOfASleepingPlaybackIsDoneInPlaceAndItsThreadGoesOn) {
    Sound& s = Load(16, 1, 8000, 400);
    ASSERT_EQ(s.Play(1), 1);
    FakeBuffer& looped = Buffer();
    ASSERT_TRUE(looped.WaitForCall("Play"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const HANDLE thread = s.handle;
    const std::size_t asleep = looped.Calls().size();
    ASSERT_EQ(s.Play(1), 1);
    // Done by the call itself: whether the buffer was lost, the rewind, the
    // volume, the start; the buffer is not stopped in between.
    const Calls calls = looped.Calls();
    EXPECT_EQ(Calls(calls.begin() + static_cast<long>(asleep), calls.end()),
              (Calls{{"GetStatus", DSBSTATUS_PLAYING}, {"SetCurrentPosition", 0}, {"SetVolume", 0}, {"Play", DSBPLAY_LOOPING}}));
    EXPECT_EQ(s.handle, thread);
    EXPECT_EQ(s.IsPlaying(), 1);
    EXPECT_EQ(s.last_error, DSND_OK);
    EXPECT_EQ(s.life.state.holders, 2);  // the table's and the thread's
    s.Stop(0);
    EXPECT_EQ(Finish(s), static_cast<DWORD>(DSND_OK));
}

}  // namespace
}  // namespace zarndsnd::testing
