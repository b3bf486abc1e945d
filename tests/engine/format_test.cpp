// The formats the engine plays and refuses, through CreateSoundBuffer and
// through a sound loaded from a file and from memory; the fixed downmix of
// multichannel buffers to the stereo output; and valid bits in a wider
// container.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine_support.h"
#include "platform/linux/engine/sample_decoding.h"
#include "platform/linux/engine/seams.h"
#include "sound/sound.h"
#include "support/format_cases.h"
#include "support/temp_file.h"
#include "support/wave_builder.h"

namespace zarndsnd::engine::testing {
namespace {

// The WAVE builder's records and the format table shared with the Wine suite.
using namespace zarndsnd::testing;

constexpr std::uint32_t kRate = 48000;
constexpr DWORD kControls = 0xE0;

enum : std::uint32_t { FL = 0x1, FR = 0x2, FC = 0x4, LFE = 0x8, BL = 0x10, BR = 0x20, BC = 0x100, SL = 0x200, SR = 0x400 };
constexpr std::uint32_t k51 = FL | FR | FC | LFE | BL | BR;

// A format record in a heap block of exactly its own size, so that a read
// past it is caught under ASan: the 16 or more bytes of `fields`, with a
// cbSize of 0 after a 16-byte PCM record.
struct Record {
    explicit Record(const FormatFields& fields) {
        Bytes encoded = fields.Encode();
        if (encoded.size() < sizeof(WAVEFORMATEX)) encoded.resize(sizeof(WAVEFORMATEX), 0);
        size = encoded.size();
        bytes.reset(new std::uint8_t[size]);
        std::memcpy(bytes.get(), encoded.data(), size);
    }
    WAVEFORMATEX* get() const { return reinterpret_cast<WAVEFORMATEX*>(bytes.get()); }
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
};

HRESULT CreateFrom(IDirectSound* device, const Record& record, DWORD bytes, LPDIRECTSOUNDBUFFER* buffer) {
    DSBUFFERDESC description{20, kControls, bytes, 0, record.get()};
    return device->CreateSoundBuffer(&description, buffer, nullptr);
}

FormatFields PlainPcm16(std::uint16_t channels) {
    FormatFields fields = Pcm(channels, 22050, 16);
    fields.extension_size = 0;  // the 18-byte record
    return fields;
}

TEST(EngineFormats, AcceptsWhatDirectSoundPlaysAndRefusesTheRestAsABadFormat) {
    std::vector<FormatCase> cases = SharedFormatCases();
    const FormatCase engine_cases[] = {
        {"PCM, 18-byte record", PlainPcm16(1), true},
        {"PCM, 16-byte record", Pcm(2, 22050, 16), true},
        {"float, byte rate 0", WithByteRate(Float(1, 22050, 32), 0), true},
        {"PCM, no channels", Pcm(0, 22050, 16), false},
        {"ADPCM", WithTag(Pcm(1, 22050, 16), 2), false},
        // Wine's DirectSound refuses the first and plays the rest.
        {"extensible, 26-byte extension", WithExtensionSize(Extensible(2, 44100, 16, 16, 3, 1), 26), true},
        {"extensible, valid bits 0", Extensible(2, 44100, 16, 0, 3, 1), false},
        {"extensible, 64-bit container", Extensible(1, 44100, 64, 64, 0, 1), false},
        {"extensible 16-bit float", Extensible(1, 44100, 16, 16, 0, 3), false},
        {"extensible, 9 channels", Extensible(9, 44100, 16, 16, 0, 1), false},
        {"PCM, 9 channels", Pcm(9, 22050, 16), false},
    };
    cases.insert(cases.end(), std::begin(engine_cases), std::end(engine_cases));
    Device device = MakeDevice();
    const auto before = seams::GetCounts();
    int made = 0;
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Record record(c.fields);
        LPDIRECTSOUNDBUFFER buffer = nullptr;
        const DWORD bytes = 64 * std::max<DWORD>(1, record.get()->nBlockAlign);
        EXPECT_EQ(CreateFrom(device.get(), record, bytes, &buffer), c.plays ? DS_OK : DSERR_BADFORMAT);
        EXPECT_EQ(buffer != nullptr, c.plays);
        if (buffer != nullptr) {
            buffer->Release();
            ++made;
        }

        const Bytes image = WaveBuilder().Format(c.fields).Data(Pattern(bytes)).Build();
        const TempFile file(image);
        for (bool from_memory : {false, true}) {
            Sound sound;
            const int loaded = from_memory ? sound.LoadMemory(device.get(), image.data(), static_cast<std::int32_t>(image.size()))
                                           : sound.LoadFile(device.get(), file.path().c_str());
            EXPECT_EQ(loaded, c.plays ? 1 : 0) << (from_memory ? "memory" : "file");
            if (loaded) ++made;
        }
    }
    EXPECT_EQ(seams::GetCounts().buffers_created - before.buffers_created, made);
}

// Formats no buffer takes, which loading makes into ones that it does: the
// buffer refuses them, the sound plays them.
TEST(EngineFormats, LoadingDecodesWhatNoBufferTakes) {
    const FormatCase cases[] = {
        {"12-bit PCM", Pcm(1, 22050, 12), false},
        {"20-bit PCM stereo", Pcm(2, 22050, 20), false},
        {"64-bit float", Float(2, 22050, 64), false},
        {"extensible 64-bit float", Extensible(1, 44100, 64, 64, 0, 3), false},
    };
    Device device = MakeDevice();
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Record record(c.fields);
        LPDIRECTSOUNDBUFFER buffer = nullptr;
        EXPECT_EQ(CreateFrom(device.get(), record, 64 * record.get()->nBlockAlign, &buffer), DSERR_BADFORMAT);
        const Bytes image = WaveBuilder().Format(c.fields).Data(Pattern(64 * record.get()->nBlockAlign)).Build();
        Sound sound;
        EXPECT_EQ(sound.LoadMemory(device.get(), image.data(), static_cast<std::int32_t>(image.size())), 1);
    }
}

// Extensible images whose extension the image does not hold: the record
// declares 22 bytes, and the `fmt ` chunk (the last thing in the image) is
// cut inside them or right after cbSize. The sound's copy holds what was
// there and zeros after it, so the sub-format is no known one.
TEST(EngineFormats, ExtensionCutShortIsRefusedWithoutAReadPastImageOrCopy) {
    Device device = MakeDevice();
    const FormatFields whole = Extensible(2, 44100, 16, 16, FL | FR, 1);
    for (std::size_t kept : {18u, 20u, 30u, 39u}) {
        SCOPED_TRACE(kept);
        FormatFields cut = whole;
        cut.length = kept;
        // The data chunk comes first so that the cut `fmt ` chunk ends the
        // image; the reader then finds no data after it and fails, which
        // says the image was not read past its end.
        const Bytes image = WaveBuilder().Data(Pattern(64)).Format(cut).Build();
        auto exact = std::make_unique<std::uint8_t[]>(image.size());
        std::memcpy(exact.get(), image.data(), image.size());
        Sound sound;
        EXPECT_EQ(sound.LoadMemory(device.get(), exact.get(), static_cast<std::int32_t>(image.size())), 0);

        // With data after the cut chunk the image opens, and the copy goes
        // to CreateSoundBuffer: refused, its GUID being zeros from `kept`.
        const Bytes opens = WaveBuilder().Format(cut).Data(Pattern(64)).Build();
        Sound loaded;
        EXPECT_EQ(loaded.LoadMemory(device.get(), opens.data(), static_cast<std::int32_t>(opens.size())), 0);
    }
    // A declared extension far larger than the image: the copy is that large
    // and zero past the image, and is refused as an unknown sub-format.
    FormatFields huge = WithExtensionSize(whole, 0xFFFF);
    huge.extension.resize(10);
    huge.length = 18 + 10;
    const Bytes image = WaveBuilder().Format(huge).Data(Pattern(64)).Build();
    Sound sound;
    EXPECT_EQ(sound.LoadMemory(device.get(), image.data(), static_cast<std::int32_t>(image.size())), 0);
}

// RMS of one output channel over `frames` frames.
double Rms(const std::vector<std::int16_t>& out, int channel) {
    double sum = 0;
    const std::size_t frames = out.size() / 2;
    for (std::size_t i = 0; i < frames; ++i) sum += static_cast<double>(out[2 * i + channel]) * out[2 * i + channel];
    return std::sqrt(sum / static_cast<double>(frames)) / 32768.0;
}

double Db(double ratio) { return 20.0 * std::log10(ratio); }

// Renders a buffer of `fields` holding `samples` (interleaved floats).
std::vector<std::int16_t> RenderRecord(const FormatFields& fields, SampleKind kind, const std::vector<float>& samples,
                                       std::uint32_t frames) {
    Device device = MakeDevice();
    EXPECT_EQ(seams::OutputRate(device.get()), kRate);
    const Record record(fields);
    const std::vector<std::uint8_t> bytes = Encode(samples, kind);
    LPDIRECTSOUNDBUFFER raw = nullptr;
    EXPECT_EQ(CreateFrom(device.get(), record, static_cast<DWORD>(bytes.size()), &raw), DS_OK);
    Buffer buffer(raw);
    if (!buffer) return {};
    Fill(buffer.get(), bytes);
    EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    return Render(device.get(), frames);
}

// A buffer with a tone in one channel only, rendered at the output's rate:
// the tone comes out on its own side(s) at the standard downmix level
// (ITU-R BS.775: fronts at unity, centre and surrounds 3 dB down, the LFE
// left out), and the other side stays silent.
TEST(EngineFormats, DownmixTakesEachChannelToItsSidesAtTheStandardLevels) {
    constexpr double kFront = 0.0;
    constexpr double kDown3 = -3.0103;
    constexpr double kNone = -INFINITY;
    struct Channel {
        const char* name;
        double left_db, right_db;
    };
    const Channel fl{"FL", kFront, kNone}, fr{"FR", kNone, kFront}, fc{"FC", kDown3, kDown3}, lfe{"LFE", kNone, kNone},
        bl{"BL", kDown3, kNone}, br{"BR", kNone, kDown3}, sl{"SL", kDown3, kNone}, sr{"SR", kNone, kDown3};
    struct Layout {
        const char* name;
        std::uint32_t mask;
        std::vector<Channel> channels;
    };
    const Layout layouts[] = {
        {"quad", FL | FR | BL | BR, {fl, fr, bl, br}},
        {"5.1", k51, {fl, fr, fc, lfe, bl, br}},
        {"7.1", k51 | SL | SR, {fl, fr, fc, lfe, bl, br, sl, sr}},
    };
    constexpr std::uint32_t kFrames = 4800;  // 100 periods of 480 Hz
    const std::vector<float> tone = Sine(480, kRate, 0.5, kFrames, 1);
    const double tone_rms = 0.5 / std::numbers::sqrt2;
    for (const Layout& layout : layouts) {
        const auto count = static_cast<std::uint16_t>(layout.channels.size());
        for (std::size_t channel = 0; channel < count; ++channel) {
            const Channel& c = layout.channels[channel];
            SCOPED_TRACE(::testing::Message() << layout.name << " " << c.name);
            std::vector<float> samples(count * std::size_t{kFrames}, 0.0f);
            for (std::uint32_t i = 0; i < kFrames; ++i) samples[count * i + channel] = tone[i];
            const auto out = RenderRecord(Extensible(count, kRate, 16, 16, layout.mask, 1), SampleKind::S16, samples,
                                          kFrames);
            ASSERT_FALSE(out.empty());
            const double left = Rms(out, 0) / tone_rms;
            const double right = Rms(out, 1) / tone_rms;
            std::printf("    %-4s %-3s  left %7.2f dB  right %7.2f dB\n", layout.name, c.name,
                        left > 0 ? Db(left) : -INFINITY, right > 0 ? Db(right) : -INFINITY);
            if (c.left_db > kNone) EXPECT_NEAR(Db(left), c.left_db, 0.05);
            else EXPECT_EQ(left, 0.0);
            if (c.right_db > kNone) EXPECT_NEAR(Db(right), c.right_db, 0.05);
            else EXPECT_EQ(right, 0.0);
        }
    }
}

TEST(EngineFormats, ChannelMaskPlacesSidesAndBackCentre) {
    // 6.1 in its usual order (mask 0): FL FR FC LFE BC SL SR. BC is heard on
    // both sides at -6 dB, SL on the left at -3 dB, before the common scale.
    constexpr std::uint32_t kFrames = 4800;
    const std::vector<float> tone = Sine(480, kRate, 0.5, kFrames, 1);
    auto levels = [&](int channel) {
        std::vector<float> samples(7 * std::size_t{kFrames}, 0.0f);
        for (std::uint32_t i = 0; i < kFrames; ++i) samples[7 * i + channel] = tone[i];
        const auto out = RenderRecord(Extensible(7, kRate, 16, 16, 0, 1), SampleKind::S16, samples, kFrames);
        return std::pair{Rms(out, 0), Rms(out, 1)};
    };
    const auto [fl_left, fl_right] = levels(0);
    const auto [bc_left, bc_right] = levels(4);
    const auto [sl_left, sl_right] = levels(5);
    EXPECT_EQ(fl_right, 0.0);
    EXPECT_NEAR(Db(bc_left / fl_left), -6.02, 0.1);
    EXPECT_NEAR(Db(bc_right / fl_left), -6.02, 0.1);
    EXPECT_NEAR(Db(sl_left / fl_left), -3.01, 0.1);
    EXPECT_EQ(sl_right, 0.0);
}

TEST(EngineFormats, EveryChannelLoudAtOnceGoesBeyondFullScaleAndIsLimitedInIntegers) {
    // Every channel of a 7.1 buffer near full scale and in phase: each side
    // sums to FL + (FC + BL + SL)·√½ = 3.12 times it. The float output
    // carries that; the 16-bit output holds it at full scale, no wrap.
    constexpr std::uint32_t kFrames = 960;
    constexpr double kSum = 1.0 + 3.0 * std::numbers::sqrt2 / 2.0;
    const std::vector<float> samples = Sine(480, kRate, 0.99, kFrames, 8);
    const Record record(Extensible(8, kRate, 32, 32, 0, 3));
    const std::vector<std::uint8_t> bytes = Encode(samples, SampleKind::F32);
    for (bool as_float : {true, false}) {
        SCOPED_TRACE(as_float ? "float" : "16-bit");
        Device device = MakeDevice();
        LPDIRECTSOUNDBUFFER raw = nullptr;
        ASSERT_EQ(CreateFrom(device.get(), record, static_cast<DWORD>(bytes.size()), &raw), DS_OK);
        Buffer buffer(raw);
        Fill(buffer.get(), bytes);
        ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        double peak = 0;
        bool sides_alike = true;
        if (as_float) {
            std::vector<float> out(2 * std::size_t{kFrames});
            ASSERT_TRUE(seams::RenderDeviceFloat(device.get(), out.data(), kFrames));
            for (std::uint32_t i = 0; i < kFrames; ++i) {
                peak = std::max(peak, static_cast<double>(std::fabs(out[2 * i])));
                sides_alike = sides_alike && out[2 * i] == out[2 * i + 1];
            }
            EXPECT_NEAR(peak, 0.99 * kSum, 0.01);
        } else {
            const std::vector<std::int16_t> out = Render(device.get(), kFrames);
            for (std::uint32_t i = 0; i < kFrames; ++i) {
                peak = std::max(peak, std::fabs(static_cast<double>(out[2 * i])));
                sides_alike = sides_alike && out[2 * i] == out[2 * i + 1];
            }
            EXPECT_GE(peak, 32767);
            EXPECT_LE(peak, 32768);
        }
        EXPECT_TRUE(sides_alike);
    }
}

TEST(EngineFormats, TwentyFourBitsInThirtyTwoRenderAsTheirTwentyFourBitTwin) {
    constexpr std::uint32_t kFrames = 960;
    std::vector<float> signal;
    for (std::uint32_t i = 0; i < 2 * kFrames; ++i)
        signal.push_back(static_cast<float>(static_cast<int>((i * 7919) % 16777216) - 8388608) / 8388608.0f);
    // The 24-bit twin: three bytes a sample. The 24-in-32 buffer: the same
    // three bytes at the top of each container, the unused low byte noise.
    const std::vector<std::uint8_t> packed = Encode(signal, SampleKind::S24);
    std::vector<std::uint8_t> wide;
    for (std::size_t s = 0; s < signal.size(); ++s) {
        wide.push_back(static_cast<std::uint8_t>(s * 37 + 11));
        wide.insert(wide.end(), packed.begin() + 3 * s, packed.begin() + 3 * s + 3);
    }
    auto render = [&](const FormatFields& fields, const std::vector<std::uint8_t>& bytes) {
        Device device = MakeDevice();
        const Record record(fields);
        LPDIRECTSOUNDBUFFER raw = nullptr;
        EXPECT_EQ(CreateFrom(device.get(), record, static_cast<DWORD>(bytes.size()), &raw), DS_OK);
        Buffer buffer(raw);
        Fill(buffer.get(), bytes);
        EXPECT_EQ(buffer->SetVolume(-600), DS_OK);
        EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        return Render(device.get(), kFrames);
    };
    const auto twin = render(Pcm(2, kRate, 24), packed);
    const auto contained = render(Extensible(2, kRate, 32, 24, FL | FR, 1), wide);
    ASSERT_EQ(twin.size(), 2 * std::size_t{kFrames});
    EXPECT_EQ(contained, twin);

    // And before the 16-bit output rounds anything away: the same floats.
    auto decode = [&](const FormatFields& fields, const std::vector<std::uint8_t>& bytes) {
        const Record record(fields);
        const std::optional<BufferFormat> format = ReadBufferFormat(*record.get());
        EXPECT_TRUE(format.has_value());
        std::vector<float> left(kFrames), right(kFrames);
        if (format) DecodeFrames(*format, bytes.data(), kFrames, left.data(), right.data());
        left.insert(left.end(), right.begin(), right.end());
        return left;
    };
    EXPECT_EQ(decode(Extensible(2, kRate, 32, 24, FL | FR, 1), wide), decode(Pcm(2, kRate, 24), packed));
    EXPECT_NE(decode(Extensible(2, kRate, 32, 32, FL | FR, 1), wide), decode(Pcm(2, kRate, 24), packed));
}

}  // namespace
}  // namespace zarndsnd::engine::testing
