#include "sequence_capture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace zarnplay::testing {

std::vector<float> Tone(const chime::SampleFormat& format, double seconds, float amplitude) {
    const auto frames = static_cast<std::size_t>(format.rate * seconds);
    std::vector<float> samples(frames * format.channels);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * 440.0 * (i / format.channels) / format.rate));
    return samples;
}

const std::vector<SequenceCase>& SequenceCases() {
    static const chime::SampleFormat at48 = {16, false, 2, 48000, false};
    static const std::vector<SequenceCase> cases = {
        {"three at the output's rate", {at48, at48, at48}, {0.3, 0.5, 0.2}, {}},
        {"ending inside a mixing period", {at48, at48, at48}, {0.3137, 0.2261, 0.25}, {}},
        {"resampled and of other widths",
         {{16, false, 2, 44100, false}, {8, false, 2, 22050, false}, {32, true, 2, 96000, false}},
         {0.4, 0.3, 0.3},
         {}},
        {"from memory", {at48, at48, at48}, {0.25, 0.25, 0.25}, {"--memory"}},
        {"half the rate", {at48, at48}, {0.3, 0.2}, {"--frequency", "24000"}},
        // Its buffer takes a while to fill, and under a sanitizer to load
        // while the second before plays; stopped once it has played a while.
        {"a minute after a second", {at48, at48}, {1.0, 60.0}, {"--seconds", "3"}, true},
    };
    return cases;
}

std::vector<std::string> WriteSequence(const std::string& dir, const SequenceCase& c) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < c.formats.size(); ++i) {
        const chime::SampleFormat& f = c.formats[i];
        std::vector<float> samples = Tone(f, c.seconds[i]);
        for (std::size_t s = i % 2 == 0 ? 1 : 0; s < samples.size(); s += 2) samples[s] = 0.0f;  // one side
        const std::string path = dir + "/part-" + std::to_string(i) + ".wav";
        if (!chime::WriteFile(path, chime::EncodeWave(f, samples))) return {};
        paths.push_back(path);
    }
    return paths;
}

std::vector<HeardSpan> HeardSpans(const WaveFile& wave, std::size_t files) {
    std::vector<HeardSpan> spans;
    if (wave.format.bits != 16 || wave.format.channels != 2 || wave.format.rate == 0) return spans;
    auto sample = [&](std::uint64_t frame, int channel) {
        const unsigned char* p = wave.bytes.data() + wave.data_offset + frame * 4 + channel * 2;
        return std::abs(static_cast<int>(static_cast<std::int16_t>(p[0] | p[1] << 8)));
    };
    constexpr int kAudible = 40;  // above the resampler's ripple around a sound's edges
    const double rate = wave.format.rate;
    std::vector<std::uint64_t> firsts, lasts;
    for (std::size_t i = 0; i < files; ++i) {
        const int side = static_cast<int>(i % 2);
        // The next tone's side is silent from the start of the one before
        // (once the tone before that, on the same side, has ended), however
        // much the two overlap.
        std::uint64_t frame = 0;
        if (i >= 1) frame = firsts[i - 1] + 1;
        if (i >= 2) frame = std::max(frame, lasts[i - 2] + 1);
        while (frame < wave.Frames() && sample(frame, side) < kAudible) ++frame;
        if (frame == wave.Frames()) break;
        const std::uint64_t first = frame;
        // Its end: the last audible frame before 30 ms of silence on its side.
        std::uint64_t last = first;
        for (std::uint64_t quiet = 0; frame < wave.Frames() && quiet < wave.format.rate * 3 / 100; ++frame) {
            quiet = sample(frame, side) >= kAudible ? 0 : quiet + 1;
            if (quiet == 0) last = frame;
        }
        firsts.push_back(first);
        lasts.push_back(last);
        spans.push_back({first / rate, last / rate});
    }
    return spans;
}

std::vector<double> Gaps(const std::vector<HeardSpan>& spans) {
    std::vector<double> gaps;
    for (std::size_t i = 1; i < spans.size(); ++i) gaps.push_back((spans[i].first - spans[i - 1].last) * 1000.0);
    return gaps;
}

}  // namespace zarnplay::testing
