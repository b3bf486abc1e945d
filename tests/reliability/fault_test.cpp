// Platform calls failing, one at a time, while devices open, sounds load,
// play and close: each failure gives its result and error code, and none
// leaves anything held or a thread behind. The failures come from the
// platform's seams (memory, threads) and the engine's (every DirectSound
// call, a lost buffer, the output going away).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api/device_registry.h"
#include "platform/linux/engine/seams.h"
#include "platform/linux/seams.h"
#include "platform/threads.h"
#include "sound/sound.h"
#include "support/ledger.h"
#include "support/registry_fixture.h"
#include "support/temp_file.h"
#include "support/wave_builder.h"
#include "zarndsnd.h"

namespace zarndsnd::testing {
namespace {

namespace engine_seams = engine::seams;
namespace platform_seams = platform::seams;
using Call = engine_seams::Call;

constexpr HRESULT kFailure = DSERR_GENERIC;
constexpr DWORD kPatience = 10000;  // ms; a loose bound for what ends at once

// 100 ms of 16-bit mono: a one-shot ends by itself a few polls after it starts.
Bytes ShortImage() { return WaveBuilder().Format(Pcm(1, 8000, 16)).Data(Pattern(1600)).Build(); }

Sound& AsSound(DSNDSOUND handle) { return *reinterpret_cast<Sound*>(handle); }

// The playback thread of `sound` ended within the patience; its exit code.
// After an immediate stop of a sleeping playback, that is the thread the stop
// dismissed, which leaves with 0.
::testing::AssertionResult Ended(DSNDSOUND handle, DWORD* exit_code = nullptr) {
    Sound& sound = AsSound(handle);
    HANDLE thread = sound.handle != nullptr ? sound.handle : sound.life.state.leaving;
    if (thread == nullptr) return ::testing::AssertionFailure() << "no thread was made";
    if (WaitForSingleObject(thread, kPatience) != WAIT_OBJECT_0)
        return ::testing::AssertionFailure() << "the playback thread did not end";
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    if (exit_code != nullptr) *exit_code = code;
    return ::testing::AssertionSuccess();
}

// The playback thread of `sound` has started its buffer, within the patience.
::testing::AssertionResult Sounding(DSNDSOUND handle) {
    for (DWORD waited = 0; waited < kPatience; waited += 1) {
        DWORD status = 0;
        if (AsSound(handle).buffer->GetStatus(&status) == DS_OK && (status & DSBSTATUS_PLAYING) != 0)
            return ::testing::AssertionSuccess();
        Sleep(1);
    }
    return ::testing::AssertionFailure() << "the buffer never played";
}

void ClearAllFailures() {
    engine_seams::ClearFailures();
    platform_seams::ClearFailures();
}

class Faults : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        ClearAllFailures();
        threads_before = LiveThreads();
    }
    // Everything a test made is gone once its devices are.
    void TearDown() override {
        ClearAllFailures();
        TerminateAllDevices();
        EXPECT_EQ(ledger.Since(), Outstanding{});
        EXPECT_EQ(LiveThreads(), threads_before);
        RegistryTest::TearDown();
    }
    DSNDDEVICE MakeDevice() {
        DSNDDEVICE device = DSoundInitialize(Window(1), nullptr);
        EXPECT_NE(device, nullptr);
        return device;
    }
    DSNDSOUND Open(DSNDDEVICE device, const Bytes& image = ShortImage()) {
        return DSoundOpenMem(device, image.data(), static_cast<int>(image.size()));
    }
    std::int32_t DeviceCode(DSNDDEVICE device) { return reinterpret_cast<SoundDevice*>(device)->last_error; }

    const Ledger ledger;
    std::int64_t threads_before = 0;
};

TEST_F(Faults, DeviceCreationFailingAtEachCallLeavesTheRegistryAsItWas) {
    for (Call call : {Call::DirectSoundCreate, Call::SetCooperativeLevel, Call::CreateSoundBuffer, Call::Play}) {
        SCOPED_TRACE(static_cast<int>(call));
        const Ledger attempt;
        registry().last_error = 7;  // a marker the failure must leave alone
        engine_seams::FailCall(call, kFailure);
        EXPECT_EQ(DSoundInitialize(Window(2), nullptr), nullptr);
        EXPECT_EQ(registry().last_error, 7);
        EXPECT_EQ(registry().devices.At(0), nullptr);
        EXPECT_EQ(attempt.Since(), Outstanding{});
        DSNDDEVICE device = DSoundInitialize(Window(2), nullptr);
        EXPECT_EQ(reinterpret_cast<SoundDevice*>(device), registry().devices.At(0));
        EXPECT_EQ(registry().last_error, DSND_OK);
        DSoundTerminate(device);
    }
}

TEST_F(Faults, LoadingFailingForMemoryOrABufferOpensNothing) {
    const struct {
        const char* name;
        std::function<void()> arm;
    } cases[] = {
        {"the reader's format record", [] { platform_seams::FailGlobalAlloc(0); }},
        {"the sample data", [] { platform_seams::FailGlobalAlloc(1); }},
        {"the secondary buffer", [] { engine_seams::FailCall(Call::CreateSoundBuffer, DSERR_OUTOFMEMORY); }},
    };
    DSNDDEVICE device = MakeDevice();
    const Bytes image = ShortImage();
    const TempFile file(image);
    for (const auto& c : cases) {
        for (bool from_file : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (from_file ? " (file)" : " (memory)"));
            const Ledger attempt;
            c.arm();
            DSNDSOUND sound = from_file ? DSoundOpen(device, file.path().c_str()) : Open(device, image);
            EXPECT_EQ(sound, nullptr);
            EXPECT_EQ(DeviceCode(device), DSND_ERR_FAILED);
            EXPECT_EQ(attempt.Since(), Outstanding{});
            ClearAllFailures();
        }
    }
    // The slot stayed free.
    DSNDSOUND sound = Open(device);
    EXPECT_EQ(reinterpret_cast<Sound*>(sound), reinterpret_cast<SoundDevice*>(device)->sounds.At(0));
}

// A failed thread start gives the buffer up, also one just made for a new
// play mode: the sound then only refuses to play, and closes cleanly.
TEST_F(Faults, ThreadCreationFailingReleasesTheBufferAndLeavesTheSoundOnlyToClose) {
    for (const std::int32_t earlier : {-1, 0, 1}) {
        SCOPED_TRACE(earlier);
        DSNDDEVICE device = MakeDevice();
        const Ledger whole;
        DSNDSOUND sound = Open(device);
        if (earlier >= 0) {
            ASSERT_EQ(DSoundPlay(sound, earlier), 1);
            DSoundStop(sound, 0);
            ASSERT_TRUE(Ended(sound, nullptr));
        }
        platform_seams::FailCreateThread();
        EXPECT_EQ(DSoundPlay(sound, 0), 0);
        EXPECT_EQ(AsSound(sound).buffer, nullptr);
        EXPECT_EQ(DSoundIsPlaying(sound), 0);
        EXPECT_EQ(DSoundSetVolume(sound, -100), 0);
        EXPECT_EQ(DSoundGetFrequency(sound), 0u);
        EXPECT_EQ(DSoundPlay(sound, 0), 0);
        EXPECT_EQ(AsSound(sound).last_error, DSND_ERR_STATE);
        EXPECT_EQ(DSoundPlay(sound, 1), 0);
        DSoundClose(sound);
        EXPECT_EQ(whole.Since().buffers, 0);
        EXPECT_EQ(whole.Since().threads, 0);
    }
}

TEST_F(Faults, ResumeFailingEndsTheThreadAndKeepsTheSoundPlayable) {
    DSNDSOUND sound = Open(MakeDevice());
    platform_seams::FailResumeThread();
    EXPECT_EQ(DSoundPlay(sound, 0), 0);
    EXPECT_EQ(AsSound(sound).last_error, DSND_ERR_FAILED);
    EXPECT_EQ(DSoundIsPlaying(sound), 0);
    EXPECT_NE(AsSound(sound).buffer, nullptr);
    EXPECT_EQ(DSoundPlay(sound, 0), 1);
    DWORD code = 1;
    EXPECT_TRUE(Ended(sound, &code));
    EXPECT_EQ(code, static_cast<DWORD>(DSND_OK));
}

TEST_F(Faults, RemakingTheBufferFailingKeepsTheOldOneAndEndsTheOldPlayback) {
    DSNDSOUND sound = Open(MakeDevice());
    ASSERT_EQ(DSoundPlay(sound, 0), 1);
    LPDIRECTSOUNDBUFFER before = AsSound(sound).buffer;
    engine_seams::FailCall(Call::CreateSoundBuffer, DSERR_OUTOFMEMORY);
    EXPECT_EQ(DSoundPlay(sound, 1), 0);
    EXPECT_EQ(AsSound(sound).last_error, DSND_ERR_FAILED);
    EXPECT_EQ(AsSound(sound).buffer, before);
    EXPECT_EQ(AsSound(sound).looping, 0);
    EXPECT_EQ(DSoundIsPlaying(sound), 0);
    EXPECT_EQ(DSoundPlay(sound, 0), 1);
}

// A buffer call failing inside the playback thread ends that playback with
// DSND_ERR_FAILED as its code and exit code; Play has already said 1. The
// calls whose outcome the thread does not look at change nothing.
TEST_F(Faults, PlaybackThreadFailingAtEachBufferCall) {
    const struct {
        const char* name;
        Call call;
        HRESULT status;
        std::uint32_t skip;
        std::int32_t loop;
        std::int32_t code;
        std::int32_t fade;  // a fade asked for once the playback runs
        bool replay = false;  // played to its end once first, so the buffer is full
    } cases[] = {
        {"Lock of the data", Call::Lock, kFailure, 0, 0, DSND_ERR_FAILED, -1},
        {"Lock of the tail", Call::Lock, kFailure, 1, 0, DSND_ERR_FAILED, -1},
        {"Unlock of the data", Call::Unlock, kFailure, 0, 0, DSND_ERR_FAILED, -1},
        {"Unlock of the tail", Call::Unlock, kFailure, 1, 0, DSND_ERR_FAILED, -1},
        {"Lock of a looped buffer", Call::Lock, kFailure, 0, 1, DSND_ERR_FAILED, -1},
        {"a lost buffer restored", Call::Lock, DSERR_BUFFERLOST, 0, 0, DSND_OK, -1},
        {"SetCurrentPosition", Call::SetCurrentPosition, kFailure, 0, 0, DSND_ERR_FAILED, -1},
        {"Play", Call::Play, kFailure, 0, 0, DSND_ERR_FAILED, -1},
        {"the first SetVolume", Call::SetVolume, kFailure, 0, 0, DSND_ERR_FAILED, -1},
        {"GetStatus", Call::GetStatus, kFailure, 0, 0, DSND_ERR_FAILED, -1},
        {"GetStatus of a full buffer at the start", Call::GetStatus, kFailure, 0, 0, DSND_ERR_FAILED, -1, true},
        {"GetCurrentPosition", Call::GetCurrentPosition, kFailure, 0, 0, DSND_ERR_FAILED, -1},
        // A steady loop looks at its buffer when a fade wakes it (an
        // immediate stop of a sleeping loop is done by the caller).
        {"GetStatus of a looped buffer", Call::GetStatus, kFailure, 0, 1, DSND_ERR_FAILED, 100},
        // After the re-made buffer's volume and the thread's own.
        {"a fade step's SetVolume", Call::SetVolume, kFailure, 2, 1, DSND_OK, 150},
        {"the final Stop", Call::Stop, kFailure, 0, 0, DSND_OK, -1},
    };
    DSNDDEVICE device = MakeDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Ledger attempt;
        // A sound of its own: a new buffer is written at its first play only.
        DSNDSOUND sound = Open(device);
        if (c.replay) {
            ASSERT_EQ(DSoundPlay(sound, 0), 1);
            ASSERT_TRUE(Ended(sound));
        }
        engine_seams::FailCall(c.call, c.status, c.skip);
        ASSERT_EQ(DSoundPlay(sound, c.loop), 1);
        if (c.fade >= 0) DSoundStop(sound, c.fade);
        DWORD exit_code = 1;
        ASSERT_TRUE(Ended(sound, &exit_code));
        EXPECT_EQ(AsSound(sound).last_error, c.code);
        EXPECT_EQ(exit_code, static_cast<DWORD>(c.code));
        ClearAllFailures();
        // A looped case remade the buffer; one more play puts it back.
        ASSERT_EQ(DSoundPlay(sound, 0), 1);
        ASSERT_TRUE(Ended(sound, &exit_code));
        EXPECT_EQ(exit_code, static_cast<DWORD>(DSND_OK));
        DSoundClose(sound);
        EXPECT_EQ(attempt.Since().threads, 0);
    }
}

TEST_F(Faults, ALostBufferIsRestoredByTheNextPlayUnlessRestoreFails) {
    // A second of sound: lost while it plays, not after its end.
    DSNDSOUND sound = Open(MakeDevice(), WaveBuilder().Format(Pcm(1, 8000, 16)).Data(Pattern(16000)).Build());
    ASSERT_EQ(DSoundPlay(sound, 0), 1);
    // Lost once it sounds: a loss before the thread's fill is restored by it.
    ASSERT_TRUE(Sounding(sound));
    engine_seams::MarkBufferLost(AsSound(sound).buffer);
    // A lost buffer stops playing: the playback ends when it next looks.
    DWORD code = 1;
    ASSERT_TRUE(Ended(sound, &code));
    EXPECT_EQ(code, static_cast<DWORD>(DSND_OK));

    engine_seams::FailCall(Call::Restore, kFailure);
    ASSERT_EQ(DSoundPlay(sound, 0), 1);
    ASSERT_TRUE(Ended(sound, &code));
    EXPECT_EQ(code, static_cast<DWORD>(DSND_ERR_FAILED));

    ASSERT_EQ(DSoundPlay(sound, 0), 1);
    ASSERT_TRUE(Sounding(sound));
    EXPECT_EQ(DSoundIsPlaying(sound), 1);
    DSoundStop(sound, 0);
    ASSERT_TRUE(Ended(sound, &code));
    EXPECT_EQ(code, static_cast<DWORD>(DSND_OK));
}

TEST_F(Faults, OutputFailingMidPlayLetsTheSoundEndAsItWould) {
    for (auto failure : {engine_seams::OutputFailure::Underrun, engine_seams::OutputFailure::Gone}) {
        SCOPED_TRACE(static_cast<int>(failure));
        const auto before = engine_seams::GetCounts();
        DSNDDEVICE device = MakeDevice();
        DSNDSOUND sound = Open(device);
        engine_seams::FailOutput(failure, 2);
        ASSERT_EQ(DSoundPlay(sound, 0), 1);
        DWORD code = 1;
        ASSERT_TRUE(Ended(sound, &code));
        EXPECT_EQ(code, static_cast<DWORD>(DSND_OK));
        const auto after = engine_seams::GetCounts();
        if (failure == engine_seams::OutputFailure::Underrun)
            EXPECT_EQ(after.output_recoveries - before.output_recoveries, 1);
        else
            EXPECT_EQ(after.outputs_lost - before.outputs_lost, 1);
        DSoundTerminate(device);
    }
}

TEST_F(Faults, SettersAndGettersFailingAnswer0AndStoreNothing) {
    DSNDSOUND sound = Open(MakeDevice());
    ASSERT_EQ(DSoundSetVolume(sound, -300), 1);
    const struct {
        Call call;
        std::function<int()> use;
    } cases[] = {
        {Call::SetVolume, [&] { return DSoundSetVolume(sound, -900); }},
        {Call::SetPan, [&] { return DSoundSetPan(sound, 500); }},
        {Call::SetFrequency, [&] { return DSoundSetFrequency(sound, 11025); }},
        {Call::GetVolume, [&] { return DSoundGetVolume(sound); }},
        {Call::GetPan, [&] { return DSoundSetPan(sound, 700) + DSoundGetPan(sound) - 1; }},
        {Call::GetFrequency, [&] { return static_cast<int>(DSoundGetFrequency(sound)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.call));
        engine_seams::FailCall(c.call, kFailure);
        EXPECT_EQ(c.use(), 0);
        ClearAllFailures();
    }
    EXPECT_EQ(AsSound(sound).volume, -300);
    EXPECT_EQ(DSoundGetVolume(sound), -300);
    EXPECT_EQ(DSoundGetFrequency(sound), 8000u);
}

TEST_F(Faults, ClosingAndTerminatingWhileTheBufferRefusesToStop) {
    DSNDDEVICE device = MakeDevice();
    DSNDSOUND first = Open(device);
    DSNDSOUND second = Open(device);
    ASSERT_EQ(DSoundPlay(first, 1), 1);
    ASSERT_EQ(DSoundPlay(second, 1), 1);
    engine_seams::FailCall(Call::Stop, kFailure);
    DSoundClose(first);
    engine_seams::FailCall(Call::Stop, kFailure);
    DSoundTerminate(device);
    EXPECT_EQ(DSoundIsPlaying(second), 0);
}

// One program's life (a device, a sound from memory and one from a file,
// set and get, play once and looped, fades, close, terminate) with one
// failure armed: each platform call in turn, at each of its first uses.
// Whatever fails, every call answers within its range, every thread ends,
// and nothing is held afterwards.
TEST_F(Faults, EveryCallFailingAtEachUseInAWholeSession) {
    const Bytes image = WaveBuilder().Format(Pcm(1, 8000, 8)).Data(Pattern(200)).Build();
    const TempFile file(WaveBuilder().Format(Pcm(2, 22050, 16)).Data(Pattern(800)).Build());
    auto session = [&] {
        DSNDDEVICE device = DSoundInitialize(Window(3), nullptr);
        if (device == nullptr) return;
        DSNDSOUND a = DSoundOpenMem(device, image.data(), static_cast<int>(image.size()));
        DSNDSOUND b = DSoundOpen(device, file.path().c_str());
        for (DSNDSOUND s : {a, b}) {
            EXPECT_LE(DSoundSetVolume(s, -500) + DSoundSetPan(s, 300) + DSoundSetFrequency(s, 0), 3);
            EXPECT_LE(DSoundGetVolume(s), 0);
            EXPECT_LE(DSoundGetFrequency(s), 200000u);
        }
        for (auto [s, loop] : {std::pair{a, 0}, std::pair{b, 1}, std::pair{b, 0}, std::pair{a, 1}}) {
            const int started = DSoundPlay(s, loop);
            EXPECT_TRUE(started == 0 || started == 1);
            DSoundStop(s, loop != 0 ? 60 : -1);
        }
        if (a != nullptr && AsSound(a).handle != nullptr) {
            DSoundStop(a, 0);
            EXPECT_TRUE(Ended(a));
        }
        DSoundClose(a);
        DSoundPlay(b, 1);
        DSoundTerminate(device);
        EXPECT_EQ(DSoundIsPlaying(b), 0);
    };
    std::vector<std::pair<std::string, std::function<void(std::uint32_t)>>> seams;
    for (int call = 0; call < static_cast<int>(Call::Count); ++call) {
        seams.emplace_back("engine call " + std::to_string(call),
                           [call](std::uint32_t skip) { engine_seams::FailCall(static_cast<Call>(call), kFailure, skip); });
    }
    seams.emplace_back("a lost buffer", [](std::uint32_t skip) { engine_seams::FailCall(Call::Lock, DSERR_BUFFERLOST, skip); });
    seams.emplace_back("GlobalAlloc", [](std::uint32_t skip) { platform_seams::FailGlobalAlloc(skip); });
    seams.emplace_back("CreateThread", [](std::uint32_t skip) { platform_seams::FailCreateThread(skip); });
    seams.emplace_back("ResumeThread", [](std::uint32_t skip) { platform_seams::FailResumeThread(skip); });
    seams.emplace_back("the output gone",
                       [](std::uint32_t skip) { engine_seams::FailOutput(engine_seams::OutputFailure::Gone, skip); });
    for (const auto& [name, arm] : seams) {
        for (std::uint32_t skip = 0; skip < 6; ++skip) {
            SCOPED_TRACE(name + " after " + std::to_string(skip));
            const Ledger attempt;
            arm(skip);
            session();
            ClearAllFailures();
            EXPECT_EQ(attempt.Since(), Outstanding{});
            if (HasFailure()) return;
        }
    }
}

}  // namespace
using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// 16-bit mono at `rate` of `frames` frames.
Bytes ToneImage(std::uint32_t rate, std::uint32_t frames) {
    return WaveBuilder().Format(Pcm(1, rate, 16)).Data(Pattern(frames * 2)).Build();
}

// The engine's own ways for a buffer to end behind the thread's back: lost
// (it stops), or its status calls failing. Each is seen soon after the
// caller asks; the loose bound is far below "never" (a loop) and the 700 ms
// a one-shot waiting for its estimated end took.
TEST_F(Faults, ABufferEndingBehindTheThreadsBackIsSeenWhenTheCallerAsks) {
    const struct {
        const char* what;
        std::int32_t loop;
        bool lose;  // else GetStatus fails from now on
        DWORD code;
    } cases[] = {
        {"looping, lost", 1, true, DSND_OK},
        {"one-shot, lost", 0, true, DSND_OK},
        {"looping, status failing", 1, false, static_cast<DWORD>(DSND_ERR_FAILED)},
    };
    DSNDDEVICE device = MakeDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DSNDSOUND sound = Open(device, ToneImage(48000, 96000));  // 2 s
        ASSERT_EQ(DSoundPlay(sound, c.loop), 1);
        ASSERT_TRUE(Sounding(sound));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (c.lose)
            engine_seams::MarkBufferLost(AsSound(sound).buffer);
        else
            engine_seams::FailCall(Call::GetStatus, kFailure);
        const Clock::time_point since = Clock::now();
        while (DSoundIsPlaying(sound) != 0 && MillisecondsSince(since) < kPatience)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_LT(MillisecondsSince(since), 400.0);
        DWORD code = 1;
        EXPECT_TRUE(Ended(sound, &code));
        EXPECT_EQ(code, c.code);
        ClearAllFailures();
        DSoundClose(sound);
    }
}

// A looped playback on a buffer that tells it of a stop never looks on its
// own; a loss still ends it, with nobody asking.
TEST_F(Faults, ALoopThatNobodyAsksAboutSleepsUntilItsBufferStops) {
    DSNDDEVICE device = MakeDevice();
    DSNDSOUND sound = Open(device, ToneImage(48000, 4800));
    Sound& s = AsSound(sound);
    ASSERT_EQ(DSoundPlay(sound, 1), 1);
    ASSERT_TRUE(Sounding(sound));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::uint32_t looked = s.life.state.last_look;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(s.life.state.last_look, looked) << "the thread looked at its buffer by itself";
    const HANDLE thread = s.handle;
    engine_seams::MarkBufferLost(s.buffer);
    ASSERT_EQ(WaitForSingleObject(thread, kPatience), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, static_cast<DWORD>(DSND_OK));
    DSoundClose(sound);
}

// A frequency lowered once the mixer has taken every sample plays nothing
// slower: the end is seen about a poll after the last sample, not a second
// later. Watched by the thread's handle, since asking would wake it.
TEST_F(Faults, AFrequencyLoweredAtTheEndDelaysTheEndByNoMoreThanAPoll) {
    const struct {
        std::uint32_t frames;
        DWORD lowered_to;
    } cases[] = {{441, 100}, {4410, 2000}};  // 10 ms and 100 ms at 44.1 kHz
    DSNDDEVICE device = MakeDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lowered_to);
        DSNDSOUND sound = Open(device, ToneImage(44100, c.frames));
        Sound& s = AsSound(sound);
        ASSERT_EQ(DSoundPlay(sound, 0), 1);
        ASSERT_TRUE(Sounding(sound));
        // Every sample mixed: the write cursor has reached the tail.
        DWORD play = 0;
        DWORD write = 0;
        for (int waited = 0; waited < 10000 && write < s.data_size; ++waited) {
            s.buffer->GetCurrentPosition(&play, &write);
            Sleep(1);
        }
        ASSERT_GE(write, s.data_size);
        const Clock::time_point lowered = Clock::now();
        ASSERT_EQ(DSoundSetFrequency(sound, c.lowered_to), 1);
        ASSERT_EQ(WaitForSingleObject(s.handle, kPatience), WAIT_OBJECT_0);
        EXPECT_LT(MillisecondsSince(lowered), 150.0);
        DSoundClose(sound);
    }
}

}  // namespace zarndsnd::testing
