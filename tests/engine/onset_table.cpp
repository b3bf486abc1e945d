#include "onset_table.h"

#include <gtest/gtest.h>
#include <zarndsnd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "support/wave_builder.h"

namespace zarndsnd::engine::testing {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kFrames = kRate / 10;
constexpr auto kLength = 100ms;
// How long after its last frame is heard a one-shot may be seen ended: the
// playback thread's 50 ms look, a period, and room for a busy machine.
constexpr std::uint32_t kMostEndLag = kRate / 10;
constexpr float kFloor = 1e-4f;

// A float tone on one side, the other silent. Sampled between the sine's
// zeros, so that its first and last frames are loud.
std::vector<float> Tone(int side, double hz) {
    std::vector<float> samples(2 * std::size_t{kFrames}, 0.0f);
    for (std::uint32_t i = 0; i < kFrames; ++i)
        samples[2 * i + side] = static_cast<float>(0.5 * std::sin(2 * M_PI * hz * (i + 0.5) / kRate));
    return samples;
}

zarndsnd::testing::Bytes FloatImage(const std::vector<float>& samples) {
    std::vector<std::uint8_t> bytes(samples.size() * sizeof(float));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return zarndsnd::testing::WaveBuilder().Format(zarndsnd::testing::Float(2, kRate, 32)).Data(bytes).Build();
}

struct Played {
    const char* name = "";
    int side = 0;
    std::vector<float> tone;
    std::size_t search_from = 0;  // where the heard frames are searched for it
    Clock::time_point play{};
    Clock::time_point end{};
    std::size_t clock_at_play = 0;
    std::size_t clock_at_end = 0;
};

void PlayToItsEnd(DSNDSOUND sound, const OutputUnderTest& output, Played& played) {
    if (output.clock) played.clock_at_play = output.clock();
    played.play = Clock::now();
    ASSERT_EQ(DSoundPlay(sound, 0), 1);
    while (DSoundIsPlaying(sound) != 0) {
        ASSERT_LT(Clock::now() - played.play, 10s) << played.name << ": never seen ended";
        std::this_thread::sleep_for(1ms);
    }
    played.end = Clock::now();
    if (output.clock) played.clock_at_end = output.clock();
}

std::size_t FirstLoud(const std::vector<float>& samples, int side, std::size_t from) {
    for (std::size_t i = from; i < samples.size() / 2; ++i) {
        if (std::fabs(samples[2 * i + side]) > kFloor) return i;
    }
    return std::string::npos;
}

void ExpectHeard(const OutputUnderTest& output, const std::vector<float>& samples, const Played& played) {
    SCOPED_TRACE(played.name);
    const std::size_t onset = FirstLoud(samples, played.side, played.search_from);
    ASSERT_NE(onset, std::string::npos) << "never heard";
    ASSERT_GE(samples.size() / 2, onset + kFrames) << "heard to its end";
    std::size_t differing = 0;
    for (std::size_t i = 0; i < kFrames; ++i) {
        std::uint32_t want, got;
        std::memcpy(&want, &played.tone[2 * i + played.side], 4);
        std::memcpy(&got, &samples[2 * (onset + i) + played.side], 4);
        differing += want != got;
    }
    EXPECT_EQ(differing, 0u) << "of the sound's " << kFrames << " frames differ from its first heard on";
    if (!output.clock) return;
    // Frames by the output's clock. The clock lags what is heard, never
    // leads it: read at Play it is at most where the output was.
    const std::size_t end = onset + kFrames;
    EXPECT_GE(onset, played.clock_at_play) << "heard before it was played?";
    EXPECT_LE(onset - std::min(onset, played.clock_at_play), output.most_onset)
        << "frames from DSoundPlay to the first frame heard";
    EXPECT_LE(end, played.clock_at_end + output.clock_lag)
        << "seen ended " << (end - played.clock_at_end) << " frames before its last frame was heard";
    EXPECT_LE(played.clock_at_end, end + kMostEndLag) << "seen ended long after it was heard";
}

}  // namespace

void ExpectOnsetTable(const OutputUnderTest& output) {
    SCOPED_TRACE(output.output);
    ::setenv("ZARNDSND_OUTPUT", output.output.c_str(), 1);
    Played played[3];
    played[0].name = "the first sound after DSoundInitialize";
    played[0].tone = Tone(0, 1000);
    played[1].name = "a sound right after another ended";
    played[1].side = 1;
    played[1].tone = Tone(1, 750);
    played[2].name = "a sound while the device plays";
    played[2].tone = Tone(0, 1500);
    std::vector<zarndsnd::testing::Bytes> images;
    for (const Played& p : played) images.push_back(FloatImage(p.tone));
    const zarndsnd::testing::Bytes quiet = FloatImage(std::vector<float>(2 * std::size_t{kFrames}, 0.0f));

    // The first sound is the device's first: nothing plays before it.
    DSNDDEVICE device = DSoundInitialize(reinterpret_cast<void*>(0x25), nullptr);
    ASSERT_NE(device, nullptr);
    DSNDSOUND sounds[3];
    for (int i = 0; i < 3; ++i) {
        sounds[i] = DSoundOpenMem(device, images[i].data(), static_cast<int>(images[i].size()));
        ASSERT_NE(sounds[i], nullptr);
    }
    DSNDSOUND keeper = DSoundOpenMem(device, quiet.data(), static_cast<int>(quiet.size()));
    ASSERT_NE(keeper, nullptr);

    PlayToItsEnd(sounds[0], output, played[0]);
    PlayToItsEnd(sounds[1], output, played[1]);
    ASSERT_EQ(DSoundPlay(keeper, 1), 1);
    std::this_thread::sleep_for(100ms);
    PlayToItsEnd(sounds[2], output, played[2]);
    DSoundStop(keeper, 0);
    DSoundTerminate(device);
    ::unsetenv("ZARNDSND_OUTPUT");

    for (const Played& p : played) {
        SCOPED_TRACE(p.name);
        const auto seen = p.end - p.play;
        EXPECT_GE(seen, kLength) << "seen ended before it could have been heard whole";
        if (!output.clock && output.most_beyond_length > 0ms) {
            EXPECT_LE(seen, kLength + output.most_beyond_length) << "seen ended long after its length";
        }
    }
    if (!output.heard) return;
    const std::vector<float> samples = output.heard();
    ExpectHeard(output, samples, played[0]);
    ExpectHeard(output, samples, played[1]);
    // The third on the first one's side, after it.
    const std::size_t first = FirstLoud(samples, 0, 0);
    if (first != std::string::npos) played[2].search_from = first + kFrames;
    ExpectHeard(output, samples, played[2]);
}

}  // namespace zarndsnd::engine::testing
