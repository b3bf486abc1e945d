// Resampling through the render seam: what a sound played at the output's own
// rate sounds like (exactly what the mixer has always rendered), and what a
// sound at any other rate or frequency leaves beside its tone.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine_support.h"
#include "platform/linux/engine/seams.h"

namespace zarndsnd::engine::testing {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kPeriod = kRate / 100;

// Noise from a fixed generator, the same on every platform.
std::vector<float> Noise(std::uint32_t count, std::uint32_t seed) {
    std::vector<float> samples(count);
    for (float& sample : samples) {
        seed = seed * 1664525u + 1013904223u;
        sample = static_cast<float>(static_cast<std::int32_t>(seed) >> 8) / 8388608.0f * 0.6f;
    }
    return samples;
}

std::uint64_t Fnv(const std::vector<std::int16_t>& frames, std::uint64_t hash) {
    for (std::int16_t value : frames) {
        for (int shift : {0, 8}) {
            hash ^= static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> shift);
            hash *= 0x100000001b3ull;
        }
    }
    return hash;
}

// Sounds at the output's rate, through gain glides, pan, a fade-out, a loop
// wrap, a one-shot end and a new position. The checksum is the one the
// engine's mixer rendered before it resampled with a filter; the fast path
// (and every glide at the output's rate) stays bit for bit what it was.
TEST(MatchingRate, RendersBitForBitWhatItAlwaysHas) {
    Device device = MakeDevice();
    ASSERT_EQ(seams::OutputRate(device.get()), kRate);
    Buffer looped = MakeFilledBuffer(device.get(), SampleKind::S16, 2, kRate, Noise(2 * 1000, 1));
    Buffer once = MakeFilledBuffer(device.get(), SampleKind::F32, 1, kRate, Noise(1700, 2));
    Buffer mono = MakeFilledBuffer(device.get(), SampleKind::S16, 1, kRate, Noise(900, 3));
    ASSERT_EQ(looped->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    ASSERT_EQ(once->SetVolume(-600), DS_OK);
    ASSERT_EQ(once->Play(0, 0, 0), DS_OK);
    ASSERT_EQ(mono->SetPan(-2500), DS_OK);
    ASSERT_EQ(mono->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::uint64_t hash = 0xcbf29ce484222325ull;
    hash = Fnv(Render(device.get(), 700), hash);
    ASSERT_EQ(looped->SetVolume(-1500), DS_OK);
    hash = Fnv(Render(device.get(), kPeriod + 13), hash);
    ASSERT_EQ(looped->SetPan(3000), DS_OK);
    ASSERT_EQ(mono->SetCurrentPosition(2 * 123), DS_OK);
    hash = Fnv(Render(device.get(), 1111), hash);
    ASSERT_EQ(mono->Stop(), DS_OK);
    hash = Fnv(Render(device.get(), 3 * kPeriod), hash);
    EXPECT_EQ(hash, 0x2cd47373f58ceca1ull);
}

}  // namespace
}  // namespace zarndsnd::engine::testing
