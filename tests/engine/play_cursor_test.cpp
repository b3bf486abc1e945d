// The play cursor is what the listener has heard, not what the mixer has
// mixed: each period's report holds once the output says that period is
// heard, the output's latency and all. Mixed by hand, with no thread and no
// output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/linux/engine/buffer_state.h"
#include "platform/linux/engine/mixer.h"

namespace zarndsnd::engine::testing {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kPeriod = kRate / 100;
constexpr std::uint32_t kFrameBytes = 4;  // 16-bit stereo

std::shared_ptr<BufferState> OneShot(std::uint32_t frames) {
    SecondaryLayout layout;
    layout.format.kind = SampleKind::S16;
    layout.format.channels = 2;
    layout.format.rate = kRate;
    layout.format.block_align = kFrameBytes;
    layout.controls = kSecondaryControls;
    layout.bytes = frames * kFrameBytes;
    SampleStorage samples(static_cast<std::uint8_t*>(std::calloc(layout.bytes, 1)));
    return std::make_shared<BufferState>(layout, std::move(samples));
}

void Play(BufferState& state) {
    const SettledLock lock(state);
    state.playing = true;
    ++state.generation;
}

// A mixer playing one one-shot buffer of `frames` frames from its start.
class Playing {
public:
    explicit Playing(std::uint32_t frames) : state(OneShot(frames)) {
        EXPECT_TRUE(mixer.Add(state));
        Play(*state);
    }
    // Mixes `periods` periods, the output holding `unheard` frames after each.
    void Mix(std::uint32_t periods, std::uint32_t unheard) {
        for (std::uint32_t i = 0; i < periods; ++i) {
            mixer.Render(frames_.data(), kPeriod);
            mixer.Taken(unheard);
        }
    }

    Mixer mixer{kRate};
    std::shared_ptr<BufferState> state;

private:
    std::vector<float> frames_ = std::vector<float>(2 * kPeriod);
};

struct Seen {
    DWORD cursor;
    bool playing;
};

Seen Look(BufferState& state) {
    const SettledLock lock(state);
    return {state.play_position, state.playing};
}

TEST(PlayCursor, FollowsWhatIsHeardAndEndsAOneShotOnceItsLastFrameIs) {
    Playing playing(10 * kPeriod);
    BufferState& state = *playing.state;
    // The output holds three periods it has not played yet.
    constexpr std::uint32_t kHeld = 3;
    for (std::uint32_t mixed = 1; mixed <= 10; ++mixed) {
        playing.Mix(1, std::min(mixed, kHeld) * kPeriod);
        const Seen seen = Look(state);
        SCOPED_TRACE(::testing::Message() << mixed << " periods mixed");
        EXPECT_EQ(seen.cursor, (mixed - std::min(mixed, kHeld)) * kPeriod * kFrameBytes);
        EXPECT_TRUE(seen.playing) << "its last frames are not heard yet";
    }
    // The mixer is idle; the device plays out what it holds.
    EXPECT_TRUE(playing.mixer.Idle());
    playing.mixer.Taken(kPeriod);
    EXPECT_EQ(Look(state).cursor, 9 * kPeriod * kFrameBytes);
    EXPECT_TRUE(Look(state).playing);
    playing.mixer.Taken(0);
    EXPECT_FALSE(Look(state).playing) << "heard to its end";
    EXPECT_EQ(Look(state).cursor, 0u);
}

// A stop, a new position or a new play since a period wins over what that
// period reported, however late it is heard.
TEST(PlayCursor, ACallersChangeWinsOverPeriodsHeardAfterIt) {
    Playing playing(100 * kPeriod);
    BufferState& state = *playing.state;
    playing.Mix(4, 2 * kPeriod);
    EXPECT_EQ(Look(state).cursor, 2 * kPeriod * kFrameBytes);
    {
        const SettledLock lock(state);
        state.playing = false;
        ++state.generation;
    }
    playing.mixer.Taken(0);
    const Seen seen = Look(state);
    EXPECT_FALSE(seen.playing);
    EXPECT_EQ(seen.cursor, 2 * kPeriod * kFrameBytes) << "stopped where it was heard";
}

// An output that holds more than the buffers keep reports for counts as
// holding that much: the cursor still moves, never more than that behind.
TEST(PlayCursor, AnOutputHoldingMoreThanTheReportsKeepStillMovesTheCursor) {
    Playing playing(1000 * kPeriod);
    constexpr std::uint32_t kMixed = 3 * BufferState::kReports;
    playing.Mix(kMixed, 100 * kRate);
    EXPECT_EQ(Look(*playing.state).cursor, (kMixed - (BufferState::kReports - 1)) * kPeriod * kFrameBytes);
}

}  // namespace
}  // namespace zarndsnd::engine::testing
