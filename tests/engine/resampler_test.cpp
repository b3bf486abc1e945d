// Resampling through the render seam: what a sound played at the output's own
// rate sounds like (exactly what the mixer has always rendered), and what a
// sound at any other rate or frequency leaves beside its tone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <numeric>
#include <sstream>
#include <vector>

#include "engine_support.h"
#include "platform/linux/engine/resampler.h"
#include "platform/linux/engine/seams.h"
#include "spectrum.h"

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
// (and every glide at the output's rate) stays bit for bit what it was. The
// three sounds of noise go beyond full scale together, so the 16-bit
// output's limiter is in it too.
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
    EXPECT_EQ(hash, 0xd9fe5743f20cb451ull);
}

// A tone in a looping buffer, played at `multiple` times the buffer's rate.
struct ToneCase {
    DWORD rate;
    DWORD hz;             // the tone in the buffer; whole Hz, so that it and every image fall on a 1 Hz bin
    DWORD multiple = 1;   // the frequency the buffer plays at, in multiples of its rate
    DWORD loop = 0;       // frames of the loop (a whole number of cycles); 0: one second
};

std::string Describe(const ToneCase& c) {
    std::ostringstream text;
    text << c.hz << " Hz at " << c.rate << " Hz played at " << c.multiple * c.rate << " Hz, a loop of "
         << (c.loop == 0 ? c.rate : c.loop) << " frames";
    return text.str();
}

// The whole-Hz tone nearest `fraction` of `lower` that shares no factor with
// the output's rate, so that the output's rounding to 16 bits spreads as
// noise instead of gathering on the tone's harmonics.
DWORD ToneNear(double fraction, DWORD lower) {
    auto hz = static_cast<DWORD>(std::lround(fraction * lower));
    while (std::gcd(hz, kRate) != 1) ++hz;
    return hz;
}

std::vector<ToneCase> ToneCases() {
    std::vector<ToneCase> cases;
    for (DWORD rate : {8000u, 11025u, 22050u, 32000u, 44100u, 50000u, 88200u, 96000u, 120000u, 176400u, 192000u})
        for (double fraction : {0.05, 0.2, 0.4, 0.45}) cases.push_back({rate, ToneNear(fraction, std::min(rate, kRate))});
    // Frequencies raised: at 22050 × 2 the tone still lies below the output's
    // Nyquist; every other one lies above it and must be filtered away.
    for (DWORD multiple : {2u, 4u}) {
        cases.push_back({44100, ToneNear(0.4, 44100), multiple});
        cases.push_back({22050, ToneNear(0.4, 22050), multiple});
    }
    // Short loops (49 a second): the filter reaches across the wrap on every
    // pass. The tones, whole multiples of the loop's rate, share no factor
    // with the output's either.
    cases.push_back({22050, 49 * 23, 1, 450});
    cases.push_back({44100, 49 * 61, 1, 900});
    cases.push_back({11025, 49 * 7, 1, 225});
    return cases;
}

// One second of a steady tone rendered at 48000 Hz: beside the tone, no
// component (image, alias or loop artefact) within 90 dB of it, within
// 100 dB for a tone up to 0.2 of the lower rate; the tone's level within
// 0.1 dB of the source's up to 0.4 of that rate. A tone raised past the
// output's Nyquist leaves nothing within 90 dB of its level in the source.
TEST(Resampling, LeavesNothingAudibleBesideATone) {
    constexpr double kAmplitude = 0.5;
    for (const ToneCase& c : ToneCases()) {
        SCOPED_TRACE(Describe(c));
        Device device = MakeDevice();
        const DWORD frames = c.loop == 0 ? c.rate : c.loop;
        ASSERT_EQ((static_cast<std::uint64_t>(c.hz) * frames) % c.rate, 0u) << "a whole number of cycles";
        Buffer buffer = MakeFilledBuffer(device.get(), SampleKind::F32, 1, c.rate, Sine(c.hz, c.rate, kAmplitude, frames, 1));
        ASSERT_EQ(buffer->SetFrequency(c.rate * c.multiple), DS_OK);
        ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        const std::vector<double> spectrum = Spectrum(Render(device.get(), kRate), 0);

        const DWORD played = c.hz * c.multiple;
        const double lower = std::min(c.rate * c.multiple, kRate);
        const double source_level = kAmplitude * 32768 * kRate / 2;
        const bool passes = played < kRate / 2;
        double worst = 0;
        std::size_t worst_bin = 0;
        for (std::size_t k = 0; k < spectrum.size(); ++k) {
            if (passes && k == played) continue;
            if (spectrum[k] > worst) worst = spectrum[k], worst_bin = k;
        }
        if (!passes) {
            EXPECT_LT(20 * std::log10(worst / source_level), -90.0) << "folded back at " << worst_bin << " Hz";
            continue;
        }
        const double tone = spectrum[played];
        const double fraction = played / lower;
        if (fraction <= 0.4 + 1e-3) {
            EXPECT_NEAR(20 * std::log10(tone / source_level), 0.0, 0.1) << "passband";
        }
        const double limit = fraction <= 0.2 + 1e-3 ? -100.0 : -90.0;
        EXPECT_LT(20 * std::log10(worst / tone), limit) << "at " << worst_bin << " Hz";
    }
}

// A frequency change while a loud tone plays: the position goes on where it
// was and the filter follows the new step, across the output's rate too.
TEST(Resampling, AFrequencyChangeAddsNoStep) {
    for (DWORD frequency : {30000u, 96000u, 44100u * 4}) {
        SCOPED_TRACE(frequency);
        Device device = MakeDevice();
        Buffer buffer = MakeFilledBuffer(device.get(), SampleKind::S16, 2, 44100, Sine(1000, 44100, 0.9, 44100, 2));
        ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        std::vector<std::int16_t> out = Render(device.get(), 4800 + 7);
        const std::size_t change_at = out.size() / 2;
        ASSERT_EQ(buffer->SetFrequency(frequency), DS_OK);
        const std::vector<std::int16_t> after = Render(device.get(), 3 * kPeriod);
        out.insert(out.end(), after.begin(), after.end());
        // The tone's own largest step, at the old frequency or the new one.
        const std::vector<std::int16_t> before(out.begin(), out.begin() + 2 * change_at);
        const int tone_step = std::max(LargestStep(before, 0), LargestStep(after, 0, kPeriod));
        ASSERT_GT(tone_step, 3000);
        for (int channel : {0, 1}) EXPECT_LE(LargestStep(out, channel, change_at - 1), tone_step + 1) << channel;
    }
}

// The plain loop and each vector loop this processor runs give the same
// values within float rounding, at unit scale and scaled, mono and stereo,
// and none reads a frame outside the span the caller gathered: the frames
// past either end of it are NaN, which any read would carry to an output.
TEST(Resampling, EveryVectorLoopMatchesThePlainOne) {
    constexpr std::size_t kGuard = 64;
    // Each short kernel of the way down has loops of its own: at the first
    // and the last step it takes (past 1, 1.1, 1.5, 2, just below 2 and 3,
    // 4.5, just past it, 6, just below 8 and 8) and between them (whole
    // steps, 120000, 176400 and 200000 Hz to 48000, 200000 to 44100); past
    // the widest stretch one loop serves every processor.
    // Odd counts of frames reach the loops' tails, past their groups, and
    // the longest count more than one block of scratch; on the way up the
    // source frames a count reads reach every size of the doubling's groups.
    const std::uint64_t steps[] = {kPositionOne * 11025 / 48000, kPositionOne * 44100 / 48000, kPositionOne,
                                   kPositionOne + 12345, kPositionOne * 50000 / 48000, kPositionOne * 11 / 10,
                                   kPositionOne * 11 / 10 + 1, kPositionOne * 3 / 2, kPositionOne * 88200 / 48000,
                                   kPositionOne * 2 - 1, kPositionOne * 2, kPositionOne * 2 + 1,
                                   kPositionOne * 5 / 2, kPositionOne * 120000 / 48000, kPositionOne * 3 - 1,
                                   kPositionOne * 3, kPositionOne * 176400 / 48000, kPositionOne * 200000 / 48000,
                                   kPositionOne * 9 / 2, kPositionOne * 9 / 2 + 1, kPositionOne * 200000 / 44100,
                                   kPositionOne * 6, kPositionOne * 6 + 1, kPositionOne * 192000 / 48000,
                                   kPositionOne * kMaxStretch - 1, kPositionOne * kMaxStretch, kPositionOne * 20};
    for (std::uint64_t step : steps) {
        for (std::uint32_t frames : {1u, 9u, 30u, 303u, 1100u}) {
            const std::uint64_t fraction = 0x9E3779B9u;
            const std::uint64_t span = SincSpan(ReachAt(step), fraction, step, frames);
            std::vector<float> left(span + 2 * kGuard, NAN), right(span + 2 * kGuard, NAN);
            for (std::size_t i = 0; i < span; ++i) {
                left[kGuard + i] = static_cast<float>(std::sin(0.05 * i) * 0.8);
                right[kGuard + i] = static_cast<float>(std::cos(0.31 * i) * 0.5);
            }
            for (bool stereo : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "step " << step << ", " << frames << " frames, "
                                                  << (stereo ? "stereo" : "mono"));
                std::vector<float> plain[2], vector[2];
                auto run = [&](Vector v, std::vector<float>* out) {
                    out[0].assign(frames, 0.0f);
                    out[1].assign(frames, 0.0f);
                    ResampleSinc(left.data() + kGuard, stereo ? right.data() + kGuard : nullptr, fraction, step,
                                 out[0].data(), out[1].data(), frames, v);
                };
                run(Vector::Plain, plain);
                for (Vector v : {Vector::Plain, Vector::Sse2, Vector::Avx2}) {
                    if (!Runs(v)) continue;
                    run(v, vector);
                    for (int channel = 0; channel < (stereo ? 2 : 1); ++channel)
                        for (std::uint32_t i = 0; i < frames; ++i) {
                            ASSERT_TRUE(std::isfinite(vector[channel][i]))
                                << "vector " << static_cast<int>(v) << " channel " << channel << " at " << i;
                            ASSERT_NEAR(vector[channel][i], plain[channel][i], 1e-5f)
                                << "vector " << static_cast<int>(v) << " channel " << channel << " at " << i;
                        }
                }
                EXPECT_NE(plain[0][frames / 2], 0.0f);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The filter on its own, on float samples, as the mixer calls it: a period
// at a time, each call starting where the last one's position ended.

// A tone computed at every source frame the filter may read.
class Tone {
public:
    Tone(double hz, double rate, double amplitude, std::size_t frames) : samples_(frames + 2 * kMargin) {
        for (std::size_t i = 0; i < samples_.size(); ++i) {
            const double n = static_cast<double>(i) - kMargin;
            samples_[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * n / rate));
        }
    }
    // Source frame `frame` (which may lie before 0).
    const float* At(std::int64_t frame) const { return samples_.data() + kMargin + frame; }

private:
    static constexpr std::int64_t kMargin = 4096;
    std::vector<float> samples_;
};

// `count` output frames from position 0, `chunk` at a time, the step for
// each chunk given by `step_at(chunk index)`.
template <typename StepAt>
std::vector<float> Resample(const Tone& tone, std::uint32_t count, std::uint32_t chunk, StepAt step_at,
                            Vector vector = BestVector()) {
    std::vector<float> out(count), unused(chunk);
    std::uint64_t position = 0;
    for (std::uint32_t done = 0, index = 0; done < count; done += chunk, ++index) {
        const std::uint64_t step = step_at(index);
        const std::uint32_t frames = std::min(chunk, count - done);
        const SincReach reach = ReachAt(step);
        const auto frame = static_cast<std::int64_t>(position >> 32);
        ResampleSinc(tone.At(frame - reach.before), nullptr, position & (kPositionOne - 1), step, out.data() + done,
                     unused.data(), frames, vector);
        position += step * frames;
    }
    return out;
}

std::uint64_t StepFor(double rate) { return static_cast<std::uint64_t>(rate * 4294967296.0 / kRate); }

double Db(double ratio) { return 20 * std::log10(ratio); }

// One second at 48000 Hz of a whole-Hz tone: every component falls on a bin.
struct Measured {
    double tone_db;   // the tone against its level in the source
    double worst_db;  // the strongest other bin against the source's tone
    std::size_t worst_bin;
};

Measured Measure(double rate, DWORD hz, Vector vector = BestVector()) {
    constexpr double kAmplitude = 0.5;
    const std::uint64_t step = StepFor(rate);
    // The step is rounded to 32.32: the source's tone is moved by as much,
    // so that the output's is `hz` exactly and leaks into no other bin.
    const double exact = rate * 4294967296.0 / kRate;
    const Tone tone(hz * exact / static_cast<double>(step), rate, kAmplitude, static_cast<std::size_t>(rate * 1.1));
    const std::vector<double> spectrum =
        Spectrum(Resample(tone, kRate, kPeriod, [&](std::uint32_t) { return step; }, vector));
    const double level = kAmplitude * kRate / 2;
    Measured measured{-999.0, -999.0, 0};
    for (std::size_t k = 0; k < spectrum.size(); ++k) {
        const double db = Db(spectrum[k] / level);
        if (k == hz) measured.tone_db = db;
        else if (db > measured.worst_db) measured.worst_db = db, measured.worst_bin = k;
    }
    return measured;
}

// Down, each short kernel at the last step it takes (52800, 72000, 144000,
// 216000, 288000, 384000 Hz) and within its steps (50000, 88200, 96000,
// 120000, 176400, 192000, 200000 Hz).
const std::vector<DWORD> kRates = {8000,   11025,  22050,  32000,  44100,  50000,  52800,  72000,  88200,  96000,
                                   120000, 144000, 176400, 192000, 200000, 216000, 288000, 384000};

// Beside a tone anywhere in the passband, nothing (image, alias, the
// tables' own error, rounding) within 120 dB of it, by every loop this
// processor runs.
TEST(Filter, LeavesNoSpurWithin120DbOfATone) {
    for (Vector vector : {Vector::Plain, Vector::Sse2, Vector::Avx2}) {
        if (!Runs(vector)) continue;
        for (DWORD rate : kRates) {
            const double lower = std::min(rate, kRate);
            for (double fraction : {0.01, 0.1, 0.25, 0.4, 0.45}) {
                const auto hz = static_cast<DWORD>(std::lround(fraction * lower)) | 1;
                SCOPED_TRACE(::testing::Message() << hz << " Hz at " << rate << " Hz, vector " << static_cast<int>(vector));
                const Measured m = Measure(rate, hz, vector);
                EXPECT_LT(m.worst_db - m.tone_db, -120.0) << "at " << m.worst_bin << " Hz";
            }
        }
    }
}

// Flat to 0.45 of the lower rate, within 0.1 dB, up and down.
TEST(Filter, PassesUpTo045OfTheLowerRateWithin01Db) {
    for (DWORD rate : kRates) {
        const double lower = std::min(rate, kRate);
        for (double fraction : {0.001, 0.2, 0.4, 0.45}) {
            const auto hz = static_cast<DWORD>(std::lround(fraction * lower));
            SCOPED_TRACE(::testing::Message() << hz << " Hz at " << rate << " Hz");
            EXPECT_NEAR(Measure(rate, hz).tone_db, 0.0, 0.1);
        }
    }
}

// What lies above the output's Nyquist, from its edge on, folds back at
// least 90 dB down.
TEST(Filter, FoldsNothingFromAboveTheOutputsNyquistWithin90Db) {
    const struct {
        DWORD rate;
        DWORD hz;
    } cases[] = {{96000, 24000}, {96000, 24500}, {96000, 25000}, {96000, 26000}, {96000, 30000}, {96000, 47000},
                 {192000, 25000}, {192000, 60000}, {192000, 95000}, {50000, 24001}, {50000, 24999},
                 {52800, 24100},  {52800, 26399},  {72000, 24500},  {72000, 35999}, {88200, 24200}, {88200, 44099},
                 // Past twice: at the output's edge, near the source's, and
                 // where twice the output's rate would fold a tone onto 0.45
                 // of it (74400 Hz) or onto its edge (72000 Hz).
                 {120000, 24001}, {120000, 59999}, {176400, 24100}, {176400, 72000}, {176400, 74400},
                 {176400, 88199}, {200000, 24500}, {200000, 74400}, {200000, 99999}, {288000, 74400}, {384000, 74400},
                 {384000, 191999}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.hz << " Hz at " << c.rate << " Hz");
        const Measured m = Measure(c.rate, c.hz);
        // The tone's own bin is the alias of the one at 24000 Hz.
        EXPECT_LT(std::max(m.tone_db, m.worst_db), -90.0) << "at " << m.worst_bin << " Hz";
    }
}

// The step changes between calls, across the output's rate, across every
// bound between two short kernels of the way down, and back: the output
// goes on following the tone where the position lies, with no jump at any
// change.
TEST(Filter, FollowsAToneThroughEveryStepChange) {
    constexpr double kRate0 = 22050;
    constexpr double kHz = 441;  // low in every passband the steps give
    constexpr double kAmplitude = 0.9;
    const Tone tone(kHz, kRate0, kAmplitude, 200000);
    const std::vector<double> rates = {22050,  30000,  47999,  48000,  48001,  50000,  60000,  90000,
                                       96000,  96001,  120000, 143999, 144001, 176400, 200000, 216001,
                                       288001, 383999, 200000, 44100,  8000,   22050};
    constexpr std::uint32_t kChunk = 487;
    const auto steps = [&](std::uint32_t index) { return StepFor(rates[index % rates.size()]); };
    const std::uint32_t count = kChunk * static_cast<std::uint32_t>(rates.size());
    for (Vector vector : {Vector::Plain, Vector::Sse2, Vector::Avx2}) {
        if (!Runs(vector)) continue;
        SCOPED_TRACE(static_cast<int>(vector));
        const std::vector<float> out = Resample(tone, count, kChunk, steps, vector);
        std::uint64_t position = 0;
        double worst = 0;
        std::uint32_t worst_at = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            const double expected =
                kAmplitude * std::sin(2 * std::numbers::pi * kHz * (static_cast<double>(position) / 4294967296.0) / kRate0);
            if (std::abs(out[i] - expected) > worst) worst = std::abs(out[i] - expected), worst_at = i;
            position += steps(i / kChunk);
        }
        EXPECT_LT(Db(worst / kAmplitude), -100.0) << "at output frame " << worst_at;
    }
}

}  // namespace
}  // namespace zarndsnd::engine::testing
