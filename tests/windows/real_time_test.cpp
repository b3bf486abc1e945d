// A sound of 2 s played once on the default device, watched from the
// caller's thread far more often than the playback thread looks (every
// 50 ms): while the buffer's play cursor has not passed the last sample,
// DSoundIsPlaying answers 1, and it turns 0 soon after. An output that runs
// ahead of real time ends the sound early and fails the first bound.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>

#include "sound/sound.h"
#include "support/registry_fixture.h"
#include "support/wave_builder.h"
#include "zarndsnd.h"

namespace zarndsnd::testing {
namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr std::uint32_t kRate = 22050;
constexpr double kSoundMs = 2000;
// Wide bounds, for a shared machine. An output running ahead of real time
// ends the sound before kStillPlayingAtMs. kNoticedWithinMs stays below the
// half-second silence tail: had the end of the data been missed, the buffer
// would have played on into the tail until it stopped by itself.
constexpr double kStillPlayingAtMs = 1800;
constexpr double kEndedByMs = kSoundMs + 1000;
constexpr double kNoticedWithinMs = 300;

using RealTime = RegistryTest;

TEST_F(RealTime, OneShotTakesItsLengthAndEndsSoonAfterItsLastSample) {
    const Bytes image = WaveBuilder()
                            .Format(Pcm(1, kRate, 16))
                            .Data(Pattern(static_cast<std::size_t>(kRate * 2 * kSoundMs / 1000)))
                            .Build();
    DSNDDEVICE device = DSoundInitialize(Window(1), nullptr);
    ASSERT_NE(device, nullptr);
    DSNDSOUND handle = DSoundOpenMem(device, image.data(), static_cast<int>(image.size()));
    ASSERT_NE(handle, nullptr);
    const Sound& sound = *reinterpret_cast<const Sound*>(handle);
    // The buffer stays while the sound is open; DirectSound answers from any thread.
    const auto cursor_past_end = [&sound] {
        DWORD play = 0;
        DWORD write = 0;
        return sound.buffer->GetCurrentPosition(&play, &write) == DS_OK && play >= sound.data_size;
    };

    const Clock::time_point start = Clock::now();
    ASSERT_EQ(DSoundPlay(handle, 0), 1);
    std::optional<double> last_sample;
    std::optional<double> ended;
    for (double now = 0; now < 10 * kSoundMs; now = Milliseconds(Clock::now() - start).count()) {
        // The cursor before the state: a sound seen playing had not ended
        // when its cursor was read.
        if (!last_sample && cursor_past_end()) last_sample = now;
        if (!DSoundIsPlaying(handle)) {
            ended = now;
            break;
        }
        Sleep(2);
    }
    ASSERT_TRUE(ended) << "the sound did not end by itself";
    // Ended between two looks: the cursor must be past the end by now.
    if (!last_sample && cursor_past_end()) last_sample = ended;
    ASSERT_TRUE(last_sample) << "the sound ended before its cursor passed its last sample";

    std::printf("a sound of %.0f ms: its last sample at %.0f ms, DSoundIsPlaying 0 at %.0f ms (%.0f ms later)\n",
                kSoundMs, *last_sample, *ended, *ended - *last_sample);
    EXPECT_GE(*ended, kStillPlayingAtMs) << "the output runs ahead of real time";
    EXPECT_LE(*ended, kEndedByMs);
    EXPECT_LE(*ended - *last_sample, kNoticedWithinMs) << "the end of the data was noticed late";
}

}  // namespace
}  // namespace zarndsnd::testing
