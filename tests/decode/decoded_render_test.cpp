// Sox's encoded files played through the interface onto the engine's wav
// output, at the output's own rate and full volume, so that nothing is
// resampled or scaled: what the device wrote is sox's own decode, sample for
// sample, over the frames the fact chunk counts, and silence after it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/sox_decodes.h"
#include "support/registry_fixture.h"
#include "support/temp_file.h"
#include "wave/wave_reader.h"
#include "zarndsnd.h"

namespace zarndsnd::testing {
namespace {

using namespace std::chrono_literals;

constexpr DWORD kOutputRate = 48000;

class DecodedRender : public RegistryTest, public ::testing::WithParamInterface<SoxDecode> {};

// Plays `open`'s sound once into a wav output of its own; the stereo frames
// the device wrote, interleaved.
std::vector<std::int16_t> Render(const std::string& capture, DSNDSOUND (*open)(DSNDDEVICE, const std::string&),
                                 const std::string& path) {
    setenv("ZARNDSND_OUTPUT", ("wav:" + capture).c_str(), 1);
    DSNDDEVICE device = DSoundInitialize(Window(9), nullptr);
    setenv("ZARNDSND_OUTPUT", "null", 1);
    std::vector<std::int16_t> frames;
    if (device == nullptr) {
        ADD_FAILURE() << "no wav output";
        return frames;
    }
    DSNDSOUND sound = open(device, path);
    EXPECT_NE(sound, nullptr) << path;
    if (sound != nullptr) {
        EXPECT_EQ(DSoundSetVolume(sound, 0), 1);
        EXPECT_EQ(DSoundSetFrequency(sound, kOutputRate), 1);
        EXPECT_EQ(DSoundPlay(sound, 0), 1);
        for (int i = 0; i < 400 && DSoundIsPlaying(sound); ++i) std::this_thread::sleep_for(10ms);
        EXPECT_EQ(DSoundIsPlaying(sound), 0);
    }
    DSoundTerminate(device);
    WaveReader reader;
    if (reader.OpenFile(capture.c_str()) != 1) {
        ADD_FAILURE() << "no capture";
        return frames;
    }
    EXPECT_EQ(reader.format->nSamplesPerSec, kOutputRate);
    frames.resize(reader.data_size / 2);
    EXPECT_EQ(reader.Read(frames.data(), static_cast<LONG>(reader.data_size)), static_cast<LONG>(reader.data_size));
    return frames;
}

DSNDSOUND OpenFile(DSNDDEVICE device, const std::string& path) { return DSoundOpen(device, path.c_str()); }

DSNDSOUND OpenImage(DSNDDEVICE device, const std::string& path) {
    const std::vector<std::uint8_t> image = ReadBytes(path);
    return DSoundOpenMem(device, image.data(), static_cast<int>(image.size()));
}

#if defined(ZARNDSND_DECODE_SOX_DIR)
TEST_P(DecodedRender, WavOutputHoldsSoxsDecodeSampleForSample) {
    const SoxDecode& sox = GetParam();
    const std::string path = std::string(ZARNDSND_DECODE_SOX_DIR) + "/" + sox.Name() + ".wav";
    const std::vector<std::int16_t> decoded = SoxSamples(ZARNDSND_DECODE_SOX_DIR, sox);
    ASSERT_EQ(decoded.size(), std::size_t{kSoxFrames} * sox.channels);
    // As heard: a mono sound on both sides as it is.
    std::vector<std::int16_t> expected;
    for (std::uint32_t frame = 0; frame < kSoxFrames; ++frame) {
        expected.push_back(decoded[frame * sox.channels]);
        expected.push_back(decoded[frame * sox.channels + sox.channels - 1]);
    }
    std::size_t first_sound = 0;
    while (first_sound < expected.size() && expected[first_sound] == 0) ++first_sound;
    first_sound &= ~std::size_t{1};

    TempDirectory directory;
    for (auto [what, open] : {std::pair{"file", &OpenFile}, std::pair{"memory", &OpenImage}}) {
        SCOPED_TRACE(what);
        const std::vector<std::int16_t> out = Render(directory.File(std::string(what) + ".wav"), open, path);
        // The device's silence before the sound, then the sound.
        std::size_t start = 0;
        while (start < out.size() && out[start] == 0) ++start;
        start &= ~std::size_t{1};
        ASSERT_GE(start, first_sound);
        start -= first_sound;
        ASSERT_GE(out.size(), start + expected.size());
        std::size_t differ = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (out[start + i] != expected[i] && differ++ < 5)
                ADD_FAILURE() << "frame " << i / 2 << (i % 2 ? " right: " : " left: ") << out[start + i] << ", sox "
                              << expected[i];
        }
        EXPECT_EQ(differ, 0u);
        // The padding of the last block is not played.
        for (std::size_t i = start + expected.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DecodedRender, ::testing::ValuesIn(SoxDecodes()),
                         [](const auto& info) { return TestName(info.param); });
#endif

}  // namespace
}  // namespace zarndsnd::testing
