// The mixer's arithmetic, rendered on demand (no thread, no clock): gains and
// pan, overload, looping and one-shot play, resampling, sample formats, and
// the glides and ramps that keep changes from clicking.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <thread>

#include "engine_support.h"
#include "spectrum.h"
#include "support/sox_decodes.h"
#include "support/temp_file.h"
#include "platform/linux/engine/sample_encoding.h"
#include "platform/linux/engine/seams.h"

namespace zarndsnd::engine::testing {
namespace {

constexpr std::uint32_t kRate = 48000;
// 480 frames, or 10 ms: the time within which the tests expect a glide or fade to be over.
constexpr std::uint32_t kPeriod = kRate / 100;

std::vector<float> Constant(float value, std::uint32_t frames, int channels) {
    return std::vector<float>(std::size_t{frames} * channels, value);
}

// Values k/128, which every sample format holds exactly.
std::vector<float> Ramp(std::uint32_t frames) {
    std::vector<float> samples;
    // Frame 0 is -1.0 and frame 255 is 127/128, then the ramp starts again. It never reaches +1.0,
    // so the upper caps in Encode do not alter a value.
    for (std::uint32_t i = 0; i < frames; ++i) samples.push_back(static_cast<float>(static_cast<int>(i % 256) - 128) / 128);
    return samples;
}

class MixerTest : public ::testing::Test {
protected:
    // Buffers at kRate must match the output rate for the sample-exact comparisons below to hold.
    // A fatal failure here keeps the test body from running.
    void SetUp() override { ASSERT_EQ(seams::OutputRate(device_.get()), kRate); }
    // A member, so it outlives the buffers that are local to a test body.
    Device device_ = MakeDevice();
};

TEST_F(MixerTest, VolumeAndPanFollowTheDecibelLaw) {
    struct Case {
        LONG volume, pan;
        double left_db, right_db;  // attenuation in dB; -1 for silence
    };
    // Volume and pan are in hundredths of a decibel, and pan only attenuates the far side. With
    // volume -300 and pan 500 the left side gets -3 - 5 = -8 dB, the right stays at -3 dB. A
    // setting of -10000, or a pan of 10000 either way, counts as full silence.
    const Case cases[] = {{0, 0, 0, 0},         {-600, 0, -6, -6},     {0, 1000, -10, 0},  {0, -2000, 0, -20},
                          {-300, 500, -8, -3},  {-10000, 0, -1, -1},   {0, 10000, -1, 0},  {0, -10000, 0, -1}};
    for (const Case& c : cases) {
        // A new device for each case, so no earlier buffer is still sounding in the mix.
        Device device = MakeDevice();
        Buffer buffer = MakeFilledBuffer(device.get(), SampleKind::S16, 2, kRate, Constant(0.5f, 480, 2));
        ASSERT_EQ(buffer->SetVolume(c.volume), DS_OK);
        ASSERT_EQ(buffer->SetPan(c.pan), DS_OK);
        ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        const std::vector<std::int16_t> out = Render(device.get(), kPeriod);
        // 0.5 is 16384 in 16 bits, so -6 dB is expected at about 8211. The check starts at frame
        // 0: settings made before Play apply at once, without a glide.
        auto expected = [](double db) { return db < 0 && db == -1 ? 0.0 : 16384.0 * std::pow(10.0, db / 20); };
        for (std::uint32_t i = 0; i < kPeriod; ++i) {
            ASSERT_NEAR(out[2 * i], expected(c.left_db), 1.0) << c.volume << "/" << c.pan << " left at " << i;
            ASSERT_NEAR(out[2 * i + 1], expected(c.right_db), 1.0) << c.volume << "/" << c.pan << " right at " << i;
        }
    }
}

TEST_F(MixerTest, AVolumeChangeGlidesOverOnePeriod) {
    Buffer buffer = MakeFilledBuffer(device_.get(), SampleKind::S16, 1, kRate, Constant(0.5f, 4800, 1));
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // The buffer must already be sounding at its old level, since a volume set before the first
    // frame would not glide.
    Render(device_.get(), kPeriod);
    ASSERT_EQ(buffer->SetVolume(-2000), DS_OK);
    const std::vector<std::int16_t> glide = Render(device_.get(), kPeriod);
    EXPECT_GT(glide[0], 16000);
    // The level may hold or fall from frame to frame but not rise, so the glide cannot overshoot
    // and come back.
    for (std::uint32_t i = 1; i < kPeriod; ++i) ASSERT_LE(glide[2 * i], glide[2 * (i - 1)]) << i;
    // -2000 is -20 dB, a tenth of 16384. The glide has arrived by the last frame of the period,
    // and the next period has to stay there.
    EXPECT_NEAR(glide[2 * (kPeriod - 1)], 1638, 1);
    for (std::int16_t value : Render(device_.get(), kPeriod)) ASSERT_NEAR(value, 1638, 1);
}

// What a loud mix comes out as. The float output carries the sum as it
// stands; the 16-bit output passes it through its limiter, which holds every
// frame within full scale and leaves a mix that never reaches it as the
// plain conversion makes it.
TEST_F(MixerTest, OverloadCarriedByFloatAndLimitedIn16Bits) {
    struct Case {
        const char* what;
        std::vector<float> levels;  // one looping buffer of float samples each
        float sum;
    };
    const Case cases[] = {
        {"eight voices at 0.9", std::vector<float>(8, 0.9f), 7.2f},
        {"a float file at 1.5, unity gain", {1.5f}, 1.5f},
        {"two at 0.9", {0.9f, 0.9f}, 1.8f},
        {"two at -0.9", {-0.9f, -0.9f}, -1.8f},
        {"three that cancel to 0.9", {0.9f, 0.9f, -0.9f}, 0.9f},
        {"full scale exactly", {0.5f, 0.5f}, 1.0f},
    };
    std::printf("    %-34s %12s %12s\n", "", "float", "16-bit");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto play = [&](Device& device, std::vector<Buffer>& buffers) {
            for (float level : c.levels) {
                buffers.push_back(MakeFilledBuffer(device.get(), SampleKind::F32, 2, kRate, Constant(level, 480, 2)));
                ASSERT_EQ(buffers.back()->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
            }
        };
        Device float_device = MakeDevice();
        std::vector<Buffer> float_buffers;
        play(float_device, float_buffers);
        std::vector<float> as_float(2 * kPeriod);
        ASSERT_TRUE(seams::RenderDeviceFloat(float_device.get(), as_float.data(), kPeriod));
        for (float value : as_float) ASSERT_NEAR(value, c.sum, 1e-5f);

        Device int_device = MakeDevice();
        std::vector<Buffer> int_buffers;
        play(int_device, int_buffers);
        const std::vector<std::int16_t> as_int = Render(int_device.get(), kPeriod);
        const std::int16_t expected = std::fabs(c.sum) < 1.0f ? static_cast<std::int16_t>(std::lround(c.sum * 32768))
                                      : c.sum > 0                ? std::int16_t{32767}
                                                                 : std::int16_t{-32768};
        for (std::int16_t value : as_int) ASSERT_EQ(value, expected);
        std::printf("    %-34s %12.4f %12d\n", c.what, as_float[0], as_int[0]);
    }
}

// A mix below full scale is the plain conversion of the float mix, bit for
// bit, whatever went before it: a loud burst first, once the limiter has
// recovered.
TEST_F(MixerTest, BelowFullScaleTheSixteenBitOutputIsThePlainConversion) {
    const std::vector<float> tone = Sine(997, kRate, 0.99, 4 * kRate / 10, 2);
    for (bool burst_first : {false, true}) {
        SCOPED_TRACE(burst_first ? "after a burst" : "from the first frame");
        Device float_device = MakeDevice();
        Device int_device = MakeDevice();
        Buffer a = MakeFilledBuffer(float_device.get(), SampleKind::F32, 2, kRate, tone);
        Buffer b = MakeFilledBuffer(int_device.get(), SampleKind::F32, 2, kRate, tone);
        Buffer loud = MakeFilledBuffer(int_device.get(), SampleKind::F32, 2, kRate, Constant(0.9f, 480, 2));
        if (burst_first) {
            ASSERT_EQ(loud->Play(0, 0, 0), DS_OK);
            ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
            // The burst, and two seconds for the limiter to come back to rest.
            Render(int_device.get(), 2 * kRate);
            ASSERT_EQ(b->SetCurrentPosition(0), DS_OK);
            ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
        } else {
            ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
        }
        ASSERT_EQ(a->Play(0, 0, 0), DS_OK);
        constexpr std::uint32_t kFrames = 4 * kPeriod;
        std::vector<float> mix(2 * kFrames);
        ASSERT_TRUE(seams::RenderDeviceFloat(float_device.get(), mix.data(), kFrames));
        std::vector<std::int16_t> plain(2 * kFrames);
        EncodeS16(mix.data(), plain.data(), plain.size());
        EXPECT_EQ(Render(int_device.get(), kFrames), plain);
    }
}

// The same through the outputs themselves, from the device's first sound: a
// float file above full scale at unity gain, written by the mixing thread
// into a float WAVE file (where it stands as it is) and a 16-bit one (where
// it is held at full scale, no sample wrapped round).
TEST(OutputOverload, TheFloatFileCarriesItAndTheSixteenBitFileHoldsFullScale) {
    for (const auto kind : {OutputChoice::Kind::WavFloat, OutputChoice::Kind::Wav}) {
        const bool as_float = kind == OutputChoice::Kind::WavFloat;
        SCOPED_TRACE(as_float ? "wav-float" : "wav");
        const zarndsnd::testing::TempDirectory directory;
        const std::string path = directory.File("out.wav");
        {
            Device device = MakeDevice(OutputChoice{kind, path});
            Buffer sound = MakeFilledBuffer(device.get(), SampleKind::F32, 2, kRate, Constant(1.5f, 4800, 2));
            ASSERT_EQ(sound->Play(0, 0, 0), DS_OK);
            DSBUFFERDESC description{20, DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
            LPDIRECTSOUNDBUFFER raw = nullptr;
            ASSERT_EQ(device->CreateSoundBuffer(&description, &raw, nullptr), DS_OK);
            Buffer primary(raw);
            ASSERT_EQ(primary->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
            // Played out, as the mixing thread reports it (a bounded wait).
            for (int i = 0; i < 1000 && Status(sound.get()) != 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_EQ(Status(sound.get()), 0u);
        }
        const std::vector<std::uint8_t> file = zarndsnd::testing::ReadBytes(path);
        // The data follow their chunk header at the end of the header the
        // output writes: 44 bytes for PCM, 58 for float with its fact chunk.
        const std::size_t start = as_float ? 58 : 44;
        ASSERT_GT(file.size(), start);
        std::size_t loud = 0;
        if (as_float) {
            for (std::size_t at = start; at + 4 <= file.size(); at += 4) {
                float value;
                std::memcpy(&value, &file[at], 4);
                ASSERT_GE(value, 0.0f);
                ASSERT_LE(value, 1.5f);
                if (value == 1.5f) ++loud;
            }
        } else {
            for (std::size_t at = start; at + 2 <= file.size(); at += 2) {
                const auto value = static_cast<std::int16_t>(file[at] | (file[at + 1] << 8));
                ASSERT_GE(value, 0);
                if (value == 32767) ++loud;
            }
        }
        // The sound's 4800 frames, both sides, at the top of what each holds.
        EXPECT_EQ(loud, 2u * 4800);
    }
}

TEST_F(MixerTest, LoopingWrapsAndOneShotEndsAtZero) {
    const std::vector<float> ramp = Ramp(100);
    Buffer looping = MakeFilledBuffer(device_.get(), SampleKind::S16, 1, kRate, ramp);
    ASSERT_EQ(looping->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::vector<std::int16_t> out = Render(device_.get(), 250);
    for (std::uint32_t i = 0; i < 250; ++i) ASSERT_EQ(out[2 * i], std::lround(ramp[i % 100] * 32768)) << i;
    // 250 frames are two full loops and 50 frames more, at 2 bytes a frame.
    EXPECT_EQ(PlayCursor(looping.get()), 100u);
    EXPECT_EQ(Status(looping.get()), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    ASSERT_EQ(looping->Stop(), DS_OK);
    // Lets the sound of the stopped buffer run out, so that only the next buffer is heard in the
    // exact comparisons.
    Render(device_.get(), kPeriod);

    Buffer once = MakeFilledBuffer(device_.get(), SampleKind::S16, 1, kRate, ramp);
    ASSERT_EQ(once->Play(0, 0, 0), DS_OK);
    Render(device_.get(), 60);
    EXPECT_EQ(PlayCursor(once.get()), 120u);
    EXPECT_EQ(Status(once.get()), DSBSTATUS_PLAYING);
    out = Render(device_.get(), kPeriod);
    // The last 40 frames keep their full level and the next output is exactly 0. A one-shot end is
    // not faded: the ramp stops at -29/128, or -7424, and drops to silence from there. Status and
    // cursor both return to 0.
    for (std::uint32_t i = 0; i < 40; ++i) ASSERT_EQ(out[2 * i], std::lround(ramp[60 + i] * 32768)) << i;
    for (std::uint32_t i = 40; i < kPeriod; ++i) ASSERT_EQ(out[2 * i], 0) << i;
    EXPECT_EQ(Status(once.get()), 0u);
    EXPECT_EQ(PlayCursor(once.get()), 0u);
}

TEST_F(MixerTest, StopKeepsThePositionAndPlayGoesOnFromIt) {
    const std::vector<float> ramp = Ramp(1000);
    Buffer buffer = MakeFilledBuffer(device_.get(), SampleKind::S16, 1, kRate, ramp);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    Render(device_.get(), 300);
    ASSERT_EQ(buffer->Stop(), DS_OK);
    Render(device_.get(), kPeriod);
    // 300 frames at 2 bytes each. The period rendered after Stop must not move the cursor.
    EXPECT_EQ(PlayCursor(buffer.get()), 600u);
    EXPECT_EQ(Status(buffer.get()), 0u);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    const std::vector<std::int16_t> out = Render(device_.get(), 10);
    // Play resumes at frame 300 with its exact value, so there is no fade-in either.
    for (std::uint32_t i = 0; i < 10; ++i) ASSERT_EQ(out[2 * i], std::lround(ramp[300 + i] * 32768)) << i;
    ASSERT_EQ(buffer->SetCurrentPosition(0), DS_OK);
    // The new position is heard from the very next frame, at -32768, with no blend from the old
    // one.
    EXPECT_EQ(Render(device_.get(), 1)[0], std::lround(ramp[0] * 32768)) << "a new position while playing";
}

TEST_F(MixerTest, TheCursorCountsTheBuffersOwnFramesAtAnyFrequency) {
    Buffer buffer = MakeFilledBuffer(device_.get(), SampleKind::S16, 2, 22050, Constant(0.1f, 22050, 2));
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    Render(device_.get(), kRate / 10);
    // A tenth of a second is 4800 output frames but 2205 of the buffer's own, at 4 bytes each.
    EXPECT_NEAR(PlayCursor(buffer.get()) / 4.0, 2205, 1);
    ASSERT_EQ(buffer->SetFrequency(44100), DS_OK);
    Render(device_.get(), kRate / 10);
    // The doubled frequency adds 4410 frames to the 2205 already played. The sum of 6615 stays
    // below the 22050 in the buffer, so no wrap has to be counted.
    EXPECT_NEAR(PlayCursor(buffer.get()) / 4.0, 2205 + 4410, 1);
    EXPECT_EQ(PlayCursor(buffer.get()) % 4, 0u) << "frame-aligned";
}

TEST_F(MixerTest, ResamplingKeepsEverySpuriousComponent60dBBelowTheTone) {
    // A 1 kHz tone at 22050 Hz, looped seamlessly (441 frames are 20 cycles).
    Buffer buffer = MakeFilledBuffer(device_.get(), SampleKind::S16, 1, 22050, Sine(1000, 22050, 0.5, 4410, 1));
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // Thrown away, so that nothing from the start of play falls into the measured window.
    Render(device_.get(), 4800);
    // 4800 frames at 48000 Hz: 10 Hz bins, the tone in bin 100 and every
    // image and alias on a bin of its own.
    const std::vector<std::int16_t> out = Render(device_.get(), 4800);
    for (std::size_t i = 0; i < 4800; ++i) ASSERT_EQ(out[2 * i], out[2 * i + 1]) << "mono on both channels";
    const std::vector<double> spectrum = Spectrum(out, 0);
    const double tone = spectrum[100];
    // Dividing by half the frame count turns the bin into a peak amplitude, expected at 16384 with
    // about 328 allowed either way.
    EXPECT_NEAR(tone / (4800 / 2.0), 0.5 * 32768, 0.01 * 32768);
    double worst = 0;
    std::size_t worst_bin = 0;
    // Bin 0 is included, so a constant offset counts as a spurious component too.
    for (std::size_t k = 0; k < spectrum.size(); ++k) {
        if (k == 100) continue;
        if (spectrum[k] > worst) worst = spectrum[k], worst_bin = k;
    }
    // -60 dB is a thousandth of the tone, about 16 steps of the 16-bit output.
    EXPECT_LT(20 * std::log10(worst / tone), -60.0) << "at " << worst_bin * 10 << " Hz";
}

TEST_F(MixerTest, EverySampleFormatMixesTheSameSignalAlike) {
    std::vector<float> signal = Ramp(2 * 960);
    // Breaks up the smooth ramp. It works in place, so some reads find values already replaced (i
    // = 52 reads index 4) and the result is no true permutation. What matters is that each value
    // is still k/128 and therefore exact in all formats.
    for (std::size_t i = 0; i < signal.size(); ++i) signal[i] = signal[(i * 37) % signal.size()];
    // The first rate equals the output's and needs no resampling; the second sends the formats
    // through the resampler.
    for (DWORD rate : {kRate, 32000u}) {
        // Reset for each rate, because resampled output differs from unresampled. Stereo S16 comes
        // first in the lists and becomes the reference for the other kinds.
        std::vector<std::int16_t> reference;
        for (SampleKind kind : {SampleKind::S16, SampleKind::U8, SampleKind::S24, SampleKind::S32, SampleKind::F32}) {
            for (WORD channels : {WORD{2}, WORD{1}}) {
                Device device = MakeDevice();
                std::vector<float> samples = signal;
                // Halved so that mono also has 960 frames, the length rendered.
                if (channels == 1) samples.resize(samples.size() / 2);
                Buffer buffer = MakeFilledBuffer(device.get(), kind, channels, rate, samples);
                ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
                std::vector<std::int16_t> out = Render(device.get(), 960);
                // Mono is checked for equal sides only. Its samples are laid out differently from
                // the stereo signal, so it cannot be held against the reference.
                if (channels == 1) {
                    for (std::size_t i = 0; i < 960; ++i) ASSERT_EQ(out[2 * i], out[2 * i + 1]);
                    continue;
                }
                if (reference.empty()) reference = out;
                EXPECT_EQ(out, reference) << "kind " << static_cast<int>(kind) << " at " << rate;
            }
        }
    }
}

// A change made in the middle of a loud tone.
struct ClickCase {
    // Also the name of the test instance, so it must be unique and contain no spaces.
    const char* what;
    // Takes the owning pointer by reference so that a case can release the buffer, after which the
    // pointer is null.
    std::function<void(Buffer&)> change;
};

// Found by gtest when it prints the parameter, which would otherwise show as raw bytes.
void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.what; }

// Adds only the parameter interface, because MixerTest already derives from Test and a second Test
// base would make the class ambiguous.
class ClickTest : public MixerTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ClickTest, NoStepLargerThanTheTonesOwn) {
    Buffer buffer = MakeFilledBuffer(device_.get(), SampleKind::S16, 2, kRate, Sine(1000, kRate, 0.9, 4800, 2));
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // The 7 extra frames put the change off the period boundary and off the zero crossing. A cycle
    // is 48 frames, so the last frame stands at 6/48 of one, near 20850, and a hard cut to 0 would
    // be a step several times the tone's own of about 3860.
    std::vector<std::int16_t> out = Render(device_.get(), 4800 + 7);
    const int tone_step = std::max(LargestStep(out, 0), LargestStep(out, 1));
    // Shows that the tone was really heard; with silent output the later limits would mean
    // nothing.
    ASSERT_GT(tone_step, 3000);
    const std::size_t change_at = out.size() / 2;
    GetParam().change(buffer);
    // One period for the fade and two that must be silent.
    for (int period = 0; period < 3; ++period) {
        const std::vector<std::int16_t> more = Render(device_.get(), kPeriod);
        out.insert(out.end(), more.begin(), more.end());
    }
    // Starting one frame early makes the first pair span the change itself. The extra 1 allows for
    // rounding.
    for (int channel : {0, 1}) EXPECT_LE(LargestStep(out, channel, change_at - 1), tone_step + 1) << channel;
    // Silent from the second period after the change on.
    for (std::size_t i = change_at + kPeriod; i < out.size() / 2; ++i) {
        ASSERT_EQ(out[2 * i], 0) << "frame " << i - change_at << " after the change";
        ASSERT_EQ(out[2 * i + 1], 0) << "frame " << i - change_at << " after the change";
    }
}

void Rewrite(Buffer& buffer) {
    void* data = nullptr;
    DWORD bytes = 0;
    ASSERT_EQ(buffer->Lock(0, 4800 * 4, &data, &bytes, nullptr, nullptr, 0), DS_OK);
    // Gives samples of 0x7F7F, or 32639, close to full scale. If the fade after Stop read the
    // buffer's new contents, the jump would show up as a large step.
    std::memset(data, 0x7F, bytes);
    ASSERT_EQ(buffer->Unlock(data, bytes, nullptr, 0), DS_OK);
}

// Six ways for a loud buffer to fall silent, all held to the same limits. After Release there is
// no buffer left to call, yet the fade must still come out of the device.
INSTANTIATE_TEST_SUITE_P(
    Changes, ClickTest,
    ::testing::Values(ClickCase{"Stop", [](Buffer& b) { ASSERT_EQ(b->Stop(), DS_OK); }},
                      ClickCase{"SilentVolume", [](Buffer& b) { ASSERT_EQ(b->SetVolume(-10000), DS_OK); }},
                      ClickCase{"Release", [](Buffer& b) { b.reset(); }},
                      ClickCase{"StopAndRewrite",
                                [](Buffer& b) {
                                    ASSERT_EQ(b->Stop(), DS_OK);
                                    Rewrite(b);
                                }},
                      ClickCase{"LockWhilePlaying",
                                [](Buffer& b) {
                                    void* data = nullptr;
                                    DWORD bytes = 0;
                                    // Locks one frame and keeps the lock through Stop and the
                                    // renders that follow, so the fade has to work while a lock is
                                    // held.
                                    ASSERT_EQ(b->Lock(0, 4, &data, &bytes, nullptr, nullptr, 0), DS_OK);
                                    ASSERT_EQ(b->Stop(), DS_OK);
                                }},
                      ClickCase{"Lost", [](Buffer& b) { seams::MarkBufferLost(b.get()); }}),
    [](const ::testing::TestParamInfo<ClickCase>& info) { return info.param.what; });

TEST_F(MixerTest, PanGlidesToTheNewSide) {
    Buffer buffer = MakeFilledBuffer(device_.get(), SampleKind::S16, 2, kRate, Sine(1000, kRate, 0.9, 4800, 2));
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::vector<std::int16_t> out = Render(device_.get(), 4800);
    const int tone_step = LargestStep(out, 0);
    // Full right: the left side goes to silence while the right stays at 0 dB.
    ASSERT_EQ(buffer->SetPan(10000), DS_OK);
    const std::vector<std::int16_t> after = Render(device_.get(), 2 * kPeriod);
    out.insert(out.end(), after.begin(), after.end());
    EXPECT_LE(LargestStep(out, 0, 4799), tone_step + 1);
    for (std::size_t i = 4800 + kPeriod; i < out.size() / 2; ++i) ASSERT_EQ(out[2 * i], 0) << i;
    // Exact equality is possible because the second period holds ten whole cycles of 48 frames, so
    // the steepest step of the tone occurs in it.
    EXPECT_EQ(LargestStep(out, 1, 4800 + kPeriod), tone_step) << "the right channel keeps its level";
}

}  // namespace
}  // namespace zarndsnd::engine::testing
