// chime [--bits 8|16|24|32] [--float] [--channels 1|2] [--rate HZ]
//       [--seconds S] [--extensible] OUT.wav
//
// Writes a short two-note bell chime. The defaults (16-bit stereo, 44100 Hz,
// 1.2 s) are what the build plays; the options make the same sound in other
// sample formats, among them ones the engine does not play.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "wave_writer.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Strike {
    double start;     // seconds
    double pitch;     // Hz of the fundamental
    double position;  // -1 left .. 1 right
};

// A struck bell: a few inharmonic partials, the higher ones dying sooner.
double Bell(double pitch, double t) {
    struct Partial {
        double ratio, gain, decay;
    };
    static constexpr Partial kPartials[] = {{1.0, 0.6, 1.6}, {2.76, 0.25, 3.5}, {5.40, 0.12, 6.0}, {8.93, 0.05, 9.0}};
    const double attack = std::min(1.0, t / 0.002);  // 2 ms, so the strike does not click
    double sum = 0.0;
    for (const Partial& p : kPartials) sum += p.gain * std::exp(-p.decay * t) * std::sin(2.0 * kPi * pitch * p.ratio * t);
    return attack * sum;
}

std::vector<float> Render(int channels, double rate, double seconds) {
    static constexpr Strike kStrikes[] = {{0.00, 880.0, -0.4}, {0.25, 1318.5, 0.4}};
    const auto frames = static_cast<std::size_t>(std::llround(rate * seconds));
    std::vector<float> samples(frames * channels, 0.0f);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const double t = frame / rate;
        const double fade = std::min(1.0, (seconds - t) / 0.05);  // end on silence
        for (const Strike& s : kStrikes) {
            if (t < s.start) continue;
            const double value = 0.45 * fade * Bell(s.pitch, t - s.start);
            if (channels == 1) {
                samples[frame] += static_cast<float>(value);
            } else {
                samples[frame * 2] += static_cast<float>(value * std::sqrt((1.0 - s.position) / 2.0));
                samples[frame * 2 + 1] += static_cast<float>(value * std::sqrt((1.0 + s.position) / 2.0));
            }
        }
    }
    return samples;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: chime [--bits 8|16|24|32] [--float] [--channels 1|2] [--rate HZ] [--seconds S] "
                 "[--extensible] OUT.wav\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    chime::SampleFormat format;
    double seconds = 1.2;
    const char* out = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--bits" && has_value) {
            format.bits = std::atoi(argv[++i]);
        } else if (arg == "--float") {
            format.is_float = true;
            format.bits = 32;
        } else if (arg == "--channels" && has_value) {
            format.channels = std::atoi(argv[++i]);
        } else if (arg == "--rate" && has_value) {
            format.rate = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--seconds" && has_value) {
            seconds = std::atof(argv[++i]);
        } else if (arg == "--extensible") {
            format.extensible = true;
        } else if (!arg.starts_with("--") && out == nullptr) {
            out = argv[i];
        } else {
            return Usage();
        }
    }
    const bool bits_ok = format.is_float ? format.bits == 32
                                         : format.bits == 8 || format.bits == 16 || format.bits == 24 || format.bits == 32;
    if (out == nullptr || !bits_ok || format.channels < 1 || format.channels > 2 || format.rate == 0 ||
        !(seconds > 0.0 && seconds <= 60.0))
        return Usage();

    const std::vector<unsigned char> image =
        chime::EncodeWave(format, Render(format.channels, static_cast<double>(format.rate), seconds));
    if (!chime::WriteFile(out, image)) {
        std::fprintf(stderr, "chime: %s: %s\n", out, std::strerror(errno));
        return 1;
    }
    return 0;
}
