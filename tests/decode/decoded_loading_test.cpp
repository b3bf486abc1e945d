// Encoded sounds through loading, on the platform's own DirectSound (the
// engine on Linux, Wine's under Wine): what a decoded sound keeps and hands
// its buffer, and what is refused before any buffer is made, from a file and
// from memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "device/sound_device.h"
#if !defined(_WIN32)
#include "platform/linux/engine/seams.h"
#endif
#include "sound/sound.h"
#include "support/decode_cases.h"
#include "support/registry_fixture.h"
#include "support/sox_decodes.h"
#include "support/temp_file.h"
#include "zarndsnd.h"

namespace zarndsnd::testing {
namespace {

class DecodedLoading : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        device = DSoundInitialize(Window(3), nullptr);
        ASSERT_NE(device, nullptr);
    }
    SoundDevice& Device() { return *reinterpret_cast<SoundDevice*>(device); }

    // The format record of a sound holding 16-bit PCM.
    static void ExpectPcm16(const Sound& sound, std::uint16_t channels, std::uint32_t rate) {
        ASSERT_NE(sound.format, nullptr);
        const WORD tag = sound.format->wFormatTag;
        EXPECT_TRUE(tag == WAVE_FORMAT_PCM || tag == 0xFFFE) << tag;
        EXPECT_EQ(sound.format->wBitsPerSample, 16);
        EXPECT_EQ(sound.format->nChannels, channels);
        EXPECT_EQ(sound.format->nSamplesPerSec, rate);
        EXPECT_EQ(sound.format->nBlockAlign, 2 * channels);
        EXPECT_EQ(sound.format->nAvgBytesPerSec, 2u * channels * rate);
        EXPECT_EQ(sound.tail_size, channels * rate);  // half a second of 16-bit frames
    }

    // What the buffer holds from its start after the sound's samples went in
    // as a playback puts them there.
    static std::vector<std::uint8_t> BufferContents(Sound& sound) {
        std::vector<std::uint8_t> contents;
        if (sound.FillData(sound.data, sound.data_size) != 1) return contents;
        LPVOID first = nullptr;
        LPVOID second = nullptr;
        DWORD first_bytes = 0;
        DWORD second_bytes = 0;
        if (sound.buffer->Lock(0, sound.data_size, &first, &first_bytes, &second, &second_bytes, 0) != DS_OK)
            return contents;
        const auto* bytes = static_cast<const std::uint8_t*>(first);
        contents.assign(bytes, bytes + first_bytes);
        sound.buffer->Unlock(first, first_bytes, second, second_bytes);
        return contents;
    }

    DSNDDEVICE device = nullptr;
};

TEST_F(DecodedLoading, EncodedImagesLoadAsPcmOrAreRefusedBeforeAnyBuffer) {
    for (const DecodeCase& c : DecodeCases()) {
        SCOPED_TRACE(c.what);
        const TempFile file(c.image);
        for (bool from_memory : {false, true}) {
            SCOPED_TRACE(from_memory ? "memory" : "file");
#if !defined(_WIN32)
            const auto before = engine::seams::GetCounts();
#endif
            Device().last_error = 1;
            DSNDSOUND sound = from_memory ? DSoundOpenMem(device, c.image.data(), static_cast<int>(c.image.size()))
                                          : DSoundOpen(device, file.path().c_str());
            if (c.reason == nullptr) {
                ASSERT_NE(sound, nullptr);
                Sound& s = *reinterpret_cast<Sound*>(sound);
                EXPECT_EQ(s.data_size, c.frames * c.channels * 2u);
                ExpectPcm16(s, c.channels, c.rate);
                EXPECT_EQ(DSoundGetFrequency(sound), c.rate);
                EXPECT_EQ(s.load_failure, nullptr);
                DSoundClose(sound);
                continue;
            }
            EXPECT_EQ(sound, nullptr);
            EXPECT_EQ(Device().last_error, DSND_ERR_FAILED);
            for (int i = 0; i < 32; ++i) EXPECT_EQ(Device().sounds.At(i), nullptr);
#if !defined(_WIN32)
            EXPECT_EQ(engine::seams::GetCounts().buffers_created, before.buffers_created);
#endif
            // The reason stays with the loader's code.
            Sound refused;
            EXPECT_EQ(from_memory ? refused.LoadMemory(Device().direct_sound, c.image.data(),
                                                       static_cast<std::int32_t>(c.image.size()))
                                  : refused.LoadFile(Device().direct_sound, file.path().c_str()),
                      0);
            EXPECT_EQ(refused.last_error, DSND_ERR_FAILED);
            EXPECT_EQ(refused.data, nullptr);
            EXPECT_EQ(refused.format, nullptr);
            ASSERT_NE(refused.load_failure, nullptr);
            EXPECT_NE(std::string(refused.load_failure).find(c.reason), std::string::npos) << refused.load_failure;
        }
    }
}

class SoxDecoded : public DecodedLoading, public ::testing::WithParamInterface<SoxDecode> {};

#if defined(ZARNDSND_DECODE_SOX_DIR)
// Sox's files hold the frames their fact chunk counts, decoded as sox
// decodes them, and the buffer is given exactly those samples.
TEST_P(SoxDecoded, SamplesAreSoxsOwnDecodeAndGoToTheBuffer) {
    const SoxDecode& sox = GetParam();
    const std::string path = std::string(ZARNDSND_DECODE_SOX_DIR) + "/" + sox.Name() + ".wav";
    const std::vector<std::int16_t> expected = SoxSamples(ZARNDSND_DECODE_SOX_DIR, sox);
    ASSERT_EQ(expected.size(), std::size_t{kSoxFrames} * sox.channels) << path;
    const std::vector<std::uint8_t> image = ReadBytes(path);
    for (bool from_memory : {false, true}) {
        SCOPED_TRACE(from_memory ? "memory" : "file");
        Sound sound;
        ASSERT_EQ(from_memory ? sound.LoadMemory(Device().direct_sound, image.data(),
                                                 static_cast<std::int32_t>(image.size()))
                              : sound.LoadFile(Device().direct_sound, path.c_str()),
                  1);
        ExpectPcm16(sound, sox.channels, sox.rate);
        ASSERT_EQ(sound.data_size, expected.size() * 2);
        EXPECT_EQ(std::memcmp(sound.data, expected.data(), sound.data_size), 0) << "the samples differ from sox's";
        const std::vector<std::uint8_t> held = BufferContents(sound);
        ASSERT_EQ(held.size(), sound.data_size);
        EXPECT_EQ(std::memcmp(held.data(), expected.data(), held.size()), 0) << "the buffer holds other samples";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SoxDecoded, ::testing::ValuesIn(SoxDecodes()),
                         [](const auto& info) { return TestName(info.param); });
#endif

}  // namespace
}  // namespace zarndsnd::testing
