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

// PCM that no buffer takes as it stands, made at load into what one does:
// 64-bit float into 32-bit float, samples of 12 or 20 bits into their 16-
// and 24-bit containers with the bits below them cleared.
TEST_F(DecodedLoading, WideFloatAndPaddedPcmLoadAsTheFormatsBuffersTake) {
    // Values a 32-bit float holds exactly, one rounded, and beyond full scale.
    const double values[] = {0.0, 0.5, -1.0, 1.75, -3.0, 0.1, 1e-3, -0.25};
    Bytes float64;
    std::vector<float> as_float;
    for (double v : values) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        Put32(float64, static_cast<std::uint32_t>(bits));
        Put32(float64, static_cast<std::uint32_t>(bits >> 32));
        as_float.push_back(static_cast<float>(v));
    }
    // 16-bit containers of 12-bit samples and 24-bit ones of 20-bit samples,
    // their low bits not clear.
    const Bytes padded16 = {0x0F, 0x10, 0xFF, 0x7F, 0x01, 0x80, 0x08, 0x00};
    const Bytes cleared16 = {0x00, 0x10, 0xF0, 0x7F, 0x00, 0x80, 0x00, 0x00};
    const Bytes padded24 = {0x0F, 0x10, 0x20, 0xFF, 0xFF, 0x7F};
    const Bytes cleared24 = {0x00, 0x10, 0x20, 0xF0, 0xFF, 0x7F};
    const Bytes floats(reinterpret_cast<const std::uint8_t*>(as_float.data()),
                       reinterpret_cast<const std::uint8_t*>(as_float.data() + as_float.size()));
    struct Case {
        const char* what;
        FormatFields fields;
        Bytes data;
        Bytes kept;  // empty: refused
        WORD tag, bits;
    };
    const Case cases[] = {
        {"64-bit float mono", Float(1, 22050, 64), float64, floats, WAVE_FORMAT_IEEE_FLOAT, 32},
        {"64-bit float stereo", Float(2, 44100, 64), float64, floats, WAVE_FORMAT_IEEE_FLOAT, 32},
        {"extensible 64-bit float stereo", Extensible(2, 48000, 64, 64, 0x3, 3), float64, floats, 0xFFFE, 32},
        {"12-bit PCM mono", Pcm(1, 8000, 12), padded16, cleared16, WAVE_FORMAT_PCM, 16},
        {"12-bit PCM stereo", Pcm(2, 8000, 12), padded16, cleared16, WAVE_FORMAT_PCM, 16},
        {"20-bit PCM mono", Pcm(1, 44100, 20), padded24, cleared24, WAVE_FORMAT_PCM, 24},
        {"12-bit PCM, a partial frame dropped", Pcm(2, 8000, 12), [&] { Bytes d = padded16; d.push_back(1); return d; }(),
         cleared16, WAVE_FORMAT_PCM, 16},
        {"12-bit PCM packed, 3 bytes a stereo frame", [] { FormatFields f = Pcm(2, 8000, 12); f.block_align = 3; return f; }(),
         padded24, {}, 0, 0},
        {"64-bit float, block align 4", [] { FormatFields f = Float(1, 8000, 64); f.block_align = 4; return f; }(), float64,
         {}, 0, 0},
        {"extensible 64-bit float, 32 valid bits", Extensible(1, 48000, 64, 32, 0x4, 3), float64, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes image = WaveBuilder().Format(c.fields).Data(c.data).Build();
        const TempFile file(image);
        for (bool from_memory : {false, true}) {
            SCOPED_TRACE(from_memory ? "memory" : "file");
            DSNDSOUND sound = from_memory ? DSoundOpenMem(device, image.data(), static_cast<int>(image.size()))
                                          : DSoundOpen(device, file.path().c_str());
            if (c.kept.empty()) {
                EXPECT_EQ(sound, nullptr);
                EXPECT_EQ(Device().last_error, DSND_ERR_FAILED);
                continue;
            }
            ASSERT_NE(sound, nullptr);
            Sound& s = *reinterpret_cast<Sound*>(sound);
            EXPECT_EQ(s.format->wFormatTag, c.tag);
            EXPECT_EQ(s.format->wBitsPerSample, c.bits);
            EXPECT_EQ(s.format->nChannels, c.fields.channels);
            EXPECT_EQ(s.format->nBlockAlign, c.fields.channels * c.bits / 8);
            EXPECT_EQ(s.format->nAvgBytesPerSec, c.fields.samples_per_sec * s.format->nBlockAlign);
            if (c.tag == 0xFFFE) {
                // Every bit valid, the source's mask, the float sub-format.
                const auto* extension = reinterpret_cast<const std::uint8_t*>(s.format) + sizeof(WAVEFORMATEX);
                EXPECT_EQ(s.format->cbSize, 22);
                EXPECT_EQ(extension[0] | (extension[1] << 8), 32);
                EXPECT_EQ(extension[2], 0x3);
                EXPECT_EQ(extension[6], WAVE_FORMAT_IEEE_FLOAT);
            }
            ASSERT_EQ(s.data_size, c.kept.size());
            EXPECT_EQ(std::memcmp(s.data, c.kept.data(), c.kept.size()), 0);
            const std::vector<std::uint8_t> held = BufferContents(s);
            ASSERT_EQ(held.size(), c.kept.size());
            EXPECT_EQ(std::memcmp(held.data(), c.kept.data(), held.size()), 0) << "the buffer holds other samples";
            DSoundClose(sound);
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
