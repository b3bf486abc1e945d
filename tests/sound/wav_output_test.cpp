// Whole playbacks through the interface onto the engine's wav output: what a
// listener would hear, read back from the file the device wrote.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/registry_fixture.h"
#include "support/temp_file.h"
#include "support/wave_builder.h"
#include "wave/wave_reader.h"
#include "zarndsnd.h"

namespace zarndsnd::testing {
namespace {

using namespace std::chrono_literals;

struct Stereo {
    std::vector<std::int16_t> left;
    std::vector<std::int16_t> right;
};

// 16-bit mono PCM at `rate` holding `samples`.
Bytes MonoImage(std::uint32_t rate, const std::vector<std::int16_t>& samples) {
    Bytes data(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        data[2 * i] = static_cast<std::uint8_t>(samples[i] & 0xFF);
        data[2 * i + 1] = static_cast<std::uint8_t>((samples[i] >> 8) & 0xFF);
    }
    return WaveBuilder().Format(Pcm(1, rate, 16)).Data(data).Build();
}

std::vector<std::int16_t> Tone(std::uint32_t rate, double hz, double seconds, double amplitude) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(rate * seconds));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
    return samples;
}

class WavOutputTest : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        path = directory.File("out.wav");
        setenv("ZARNDSND_OUTPUT", ("wav:" + path).c_str(), 1);
        device = DSoundInitialize(Window(7), nullptr);
        setenv("ZARNDSND_OUTPUT", "null", 1);
        ASSERT_NE(device, nullptr);
    }
    DSNDSOUND Open(const Bytes& image) { return DSoundOpenMem(device, image.data(), static_cast<int>(image.size())); }
    static void WaitWhilePlaying(DSNDSOUND sound) {
        for (int i = 0; i < 400 && DSoundIsPlaying(sound); ++i) std::this_thread::sleep_for(25ms);
        ASSERT_EQ(DSoundIsPlaying(sound), 0);
    }
    // Ends the device, which finishes the file, and reads it back.
    Stereo Recorded() {
        DSoundTerminate(device);
        WaveReader reader;
        Stereo out;
        EXPECT_EQ(reader.OpenFile(path.c_str()), 1);
        WAVEFORMATEX format{};
        EXPECT_EQ(reader.GetFormat(&format, sizeof format), 1);
        EXPECT_EQ(format.nChannels, 2);
        EXPECT_EQ(format.wBitsPerSample, 16);
        rate = format.nSamplesPerSec;
        std::vector<std::int16_t> frames(reader.data_size / 2);
        EXPECT_EQ(reader.Read(frames.data(), static_cast<LONG>(reader.data_size)), static_cast<LONG>(reader.data_size));
        for (std::size_t i = 0; i + 1 < frames.size(); i += 2) {
            out.left.push_back(frames[i]);
            out.right.push_back(frames[i + 1]);
        }
        return out;
    }
    static std::size_t FirstSound(const std::vector<std::int16_t>& channel) {
        std::size_t i = 0;
        while (i < channel.size() && std::abs(channel[i]) < 64) ++i;
        return i;
    }
    static std::size_t LastSound(const std::vector<std::int16_t>& channel, int threshold = 64) {
        std::size_t i = channel.size();
        while (i > 0 && std::abs(channel[i - 1]) < threshold) --i;
        return i;
    }
    static double Rms(const std::vector<std::int16_t>& channel, std::size_t from, std::size_t count) {
        double sum = 0;
        for (std::size_t i = from; i < from + count && i < channel.size(); ++i) sum += double(channel[i]) * channel[i];
        return std::sqrt(sum / double(count));
    }

    TempDirectory directory;
    std::string path;
    DSNDDEVICE device = nullptr;
    std::uint32_t rate = 0;
};

TEST_F(WavOutputTest, OneShotSamplesReachTheFileFollowedBySilence) {
    const std::vector<std::int16_t> tone = Tone(48000, 500, 0.2, 12000);
    DSNDSOUND sound = Open(MonoImage(48000, tone));
    ASSERT_EQ(DSoundPlay(sound, 0), 1);
    WaitWhilePlaying(sound);
    std::this_thread::sleep_for(100ms);
    const Stereo out = Recorded();
    ASSERT_EQ(rate, 48000u);

    const std::size_t start = FirstSound(out.left);
    ASSERT_LT(start, out.left.size());
    // The tone itself, on both channels, from its first loud sample.
    std::size_t tone_start = 0;
    while (std::abs(tone[tone_start]) < 64) ++tone_start;
    std::size_t matched = 0;
    for (std::size_t i = tone_start; i < tone.size() && start + i - tone_start < out.left.size(); ++i) {
        const std::size_t at = start + i - tone_start;
        if (std::abs(out.left[at] - tone[i]) <= 2 && std::abs(out.right[at] - tone[i]) <= 2) ++matched;
    }
    EXPECT_GE(matched, tone.size() - tone_start - 2);
    // Then nothing but silence: the tail, and the device's quiet after it.
    const std::size_t end = LastSound(out.left);
    EXPECT_NEAR(double(end - start), double(tone.size() - tone_start), 200.0);
    for (std::size_t i = end; i < out.left.size(); ++i) ASSERT_EQ(out.left[i], 0) << i;
}

TEST_F(WavOutputTest, LoopedSoundKeepsGoingUntilStopped) {
    DSNDSOUND sound = Open(MonoImage(48000, Tone(48000, 1000, 0.05, 10000)));
    ASSERT_EQ(DSoundPlay(sound, 1), 1);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(DSoundIsPlaying(sound), 1);
    DSoundStop(sound, 0);
    WaitWhilePlaying(sound);
    std::this_thread::sleep_for(50ms);
    const Stereo out = Recorded();
    const std::size_t start = FirstSound(out.left);
    const std::size_t end = LastSound(out.left);
    // At least 0.3 s of tone from a 0.05 s sound, loud all the way through.
    ASSERT_GT(end - start, std::size_t(0.3 * rate));
    for (std::size_t at = start; at + 480 < end; at += 480) EXPECT_GT(Rms(out.left, at, 480), 5000.0) << at;
}

TEST_F(WavOutputTest, FadeOf500msFallsInStepsToSilence) {
    DSNDSOUND sound = Open(MonoImage(48000, Tone(48000, 1000, 0.1, 30000)));
    ASSERT_EQ(DSoundPlay(sound, 1), 1);
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(DSoundStop(sound, 500), 500);
    WaitWhilePlaying(sound);
    const Stereo out = Recorded();
    // Levels in 5 ms blocks, in dB; a step is a drop of 5 dB or more from one
    // block to the next, the glide of a few milliseconds included.
    const std::size_t block = rate / 200;
    const std::size_t start = FirstSound(out.left);
    const std::size_t end = LastSound(out.left, 1);
    std::vector<double> levels;
    for (std::size_t at = start; at + block <= end; at += block)
        levels.push_back(20 * std::log10(std::max(Rms(out.left, at, block), 1e-3)));
    ASSERT_GT(levels.size(), 60u);
    int steps = 0;
    double plateau = levels.front();
    for (double level : levels) {
        EXPECT_LE(level, plateau + 3.0);  // it only ever falls
        if (level < plateau - 5.0) {
            ++steps;
            plateau = level;
        } else if (level < plateau) {
            plateau = std::min(plateau, level + 1.0);
        }
    }
    // -10 dB a step; the last steps sink below a 16-bit sample.
    EXPECT_GE(steps, 7);
    EXPECT_LE(steps, 11);
    // The fade took about half a second, well before the file ends.
    const double fade_seconds = double(end - start) / rate - 0.2;
    EXPECT_GT(fade_seconds, 0.3);
    EXPECT_LT(fade_seconds, 1.5);
}

TEST_F(WavOutputTest, PanAndFrequencyChangeWhatIsHeard) {
    // Panned hard right: the left channel hears nothing.
    DSNDSOUND right = Open(MonoImage(24000, Tone(24000, 300, 0.2, 12000)));
    ASSERT_EQ(DSoundSetPan(right, 10000), 1);
    ASSERT_EQ(DSoundPlay(right, 0), 1);
    WaitWhilePlaying(right);
    // Twice its own rate: the same sound in half the time.
    DSNDSOUND fast = Open(MonoImage(24000, Tone(24000, 300, 0.2, 12000)));
    ASSERT_EQ(DSoundSetFrequency(fast, 48000), 1);
    EXPECT_EQ(DSoundGetFrequency(fast), 48000u);
    ASSERT_EQ(DSoundPlay(fast, 0), 1);
    WaitWhilePlaying(fast);
    std::this_thread::sleep_for(50ms);
    const Stereo out = Recorded();

    const std::size_t panned_start = FirstSound(out.right);
    const std::size_t panned_end = panned_start + std::size_t(0.2 * rate);
    EXPECT_GT(Rms(out.right, panned_start, panned_end - panned_start), 5000.0);
    EXPECT_LT(Rms(out.left, panned_start, panned_end - panned_start), 2.0);

    // The second sound: where the left channel first sounds.
    const std::size_t fast_start = FirstSound(out.left);
    ASSERT_GT(fast_start, panned_end);
    const std::size_t fast_end = LastSound(out.left);
    EXPECT_NEAR(double(fast_end - fast_start) / rate, 0.1, 0.01);
}

}  // namespace
}  // namespace zarndsnd::testing
