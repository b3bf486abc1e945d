// The integer outputs' limiter on its own, frame by frame: what it leaves
// alone, how far and how fast it turns a mix down, and how it comes back.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "platform/linux/engine/limiter.h"

namespace zarndsnd::engine {
namespace {

constexpr std::uint32_t kRate = 48000;

std::vector<float> Constant(float left, float right, std::uint32_t frames) {
    std::vector<float> out;
    for (std::uint32_t i = 0; i < frames; ++i) out.insert(out.end(), {left, right});
    return out;
}

TEST(Limiter, AMixWithinFullScaleIsLeftWhereItIs) {
    Limiter limiter(kRate);
    std::vector<float> frames = Constant(1.0f, -1.0f, 480);
    frames[10] = 0.25f;
    std::vector<float> scratch(frames.size(), 7.0f);
    EXPECT_EQ(limiter.Apply(frames.data(), 480, scratch.data()), frames.data());
    EXPECT_EQ(scratch[0], 7.0f);  // not even copied
    EXPECT_EQ(limiter.gain(), 1.0f);
}

// No look-ahead: what comes before an overload is untouched, the frame that
// goes over comes out at full scale, and both channels share one gain.
TEST(Limiter, TheFrameThatGoesOverIsBroughtToFullScaleOnBothSidesAlike) {
    Limiter limiter(kRate);
    std::vector<float> frames = Constant(0.5f, 0.25f, 100);
    frames[2 * 40] = 2.0f;
    frames[2 * 40 + 1] = -1.0f;
    std::vector<float> out(frames.size());
    const float* limited = limiter.Apply(frames.data(), 100, out.data());
    ASSERT_EQ(limited, out.data());
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(out[2 * i], 0.5f) << i;
        ASSERT_EQ(out[2 * i + 1], 0.25f) << i;
    }
    EXPECT_EQ(out[80], 1.0f);
    EXPECT_EQ(out[81], -0.5f);
    // Held at the gain the peak asked for.
    for (int i = 41; i < 100; ++i) {
        ASSERT_EQ(out[2 * i], 0.25f) << i;
        ASSERT_EQ(out[2 * i + 1], 0.125f) << i;
    }
}

TEST(Limiter, NothingLeavesBeyondFullScaleWhateverComesIn) {
    Limiter limiter(kRate);
    std::mt19937 random(27);
    std::uniform_real_distribution<float> level(-8.0f, 8.0f);
    for (int block = 0; block < 50; ++block) {
        std::vector<float> frames(2 * 480);
        for (float& value : frames) value = level(random) * (block % 3 == 0 ? 0.1f : 1.0f);
        std::vector<float> out(frames.size());
        const float* limited = limiter.Apply(frames.data(), 480, out.data());
        for (std::size_t i = 0; i < frames.size(); ++i) ASSERT_LE(std::fabs(limited[i]), 1.0f) << block << "/" << i;
    }
}

// After one peak: the gain holds for a while, then climbs back without a
// step, and comes to rest at exactly 1, where the mix is its own again.
TEST(Limiter, RecoversSmoothlyAndComesToRestAtUnity) {
    Limiter limiter(kRate);
    std::vector<float> peak = Constant(0.5f, 0.5f, 10);
    peak[0] = 4.0f;
    std::vector<float> scratch(peak.size());
    limiter.Apply(peak.data(), 10, scratch.data());
    ASSERT_EQ(limiter.gain(), 0.25f);

    const std::vector<float> quiet = Constant(0.5f, 0.5f, 480);
    std::vector<float> out(quiet.size());
    std::vector<float> gains;
    for (int block = 0; block < 400 && limiter.gain() < 1.0f; ++block) {
        const float* limited = limiter.Apply(quiet.data(), 480, out.data());
        for (std::uint32_t i = 0; i < 480; ++i) gains.push_back(limited[2 * i] / 0.5f);
    }
    ASSERT_EQ(limiter.gain(), 1.0f);
    // Held for 20 ms, then never down and never by a step a listener hears.
    for (std::size_t i = 0; i < 950; ++i) ASSERT_EQ(gains[i], 0.25f) << i;
    for (std::size_t i = 1; i < gains.size(); ++i) {
        ASSERT_GE(gains[i], gains[i - 1]) << i;
        ASSERT_LT(gains[i] - gains[i - 1], 1.2e-4f) << i;  // the first and largest: 0.75 / 7200
    }
    // From 12 dB down, at rest within a second and a half.
    const double seconds = static_cast<double>(gains.size()) / kRate;
    std::printf("    12 dB of gain reduction recovered in %.2f s\n", seconds);
    EXPECT_LT(seconds, 1.5);
    EXPECT_GT(seconds, 0.3);
    EXPECT_EQ(limiter.Apply(quiet.data(), 480, out.data()), quiet.data());
}

// Each stream keeps its own: one limiter's overload does not turn another
// stream down.
TEST(Limiter, EachStreamHasItsOwnState) {
    Limiter loud(kRate);
    Limiter quiet(kRate);
    const std::vector<float> over = Constant(3.0f, 3.0f, 48);
    const std::vector<float> under = Constant(0.5f, 0.5f, 48);
    std::vector<float> scratch(over.size());
    loud.Apply(over.data(), 48, scratch.data());
    EXPECT_LT(loud.gain(), 0.34f);
    EXPECT_EQ(quiet.Apply(under.data(), 48, scratch.data()), under.data());
    EXPECT_EQ(quiet.gain(), 1.0f);
}

}  // namespace
}  // namespace zarndsnd::engine
