/*
 * Estimates loudness from the file's own samples in two steps: ExpectedFrame turns elapsed time
 * into a frame, and PeakLevelDb scans forward from that frame for the largest magnitude. A
 * one-shot sound past its end yields the frame count itself, which PeakLevelDb answers with no
 * level.
 */
#include "level.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zarnplay {
namespace {

// One sample as -1..1, in the formats the engine plays; the bits below an
// extensible record's valid bits are ignored, as the engine ignores them.
double Sample(const WaveFormat& f, const unsigned char* p) {
    if (f.SampleTag() == kTagFloat && f.bits == 32) {
        float value;
        std::memcpy(&value, p, sizeof value);
        // An infinity or NaN counts as silence, so one bad sample cannot become the peak.
        return std::isfinite(value) ? value : 0.0;
    }
    const int width = f.bits / 8;
    if (width < 1 || width > 4) return 0.0;
    // The container's bytes at the top of 32 bits, its unused low bits cleared.
    std::uint32_t bits = 0;
    // The last byte always lands in the top eight bits, which puts the sign at bit 31 for every
    // width: 16-bit bytes shift by 16 and 24.
    for (int i = 0; i < width; ++i) bits |= static_cast<std::uint32_t>(p[i]) << (8 * (4 - width + i));
    const int valid = f.valid_bits > 0 && f.valid_bits < f.bits ? f.valid_bits : f.bits;
    if (valid < 32) bits &= ~0u << (32 - valid);
    if (f.bits == 8) bits ^= 0x80000000u;  // unsigned: 128 is the middle
    return static_cast<std::int32_t>(bits) / 2147483648.0;
}

}  // namespace

std::uint64_t ExpectedFrame(const WaveFile& wave, double elapsed, double rate, bool looping) {
    const std::uint64_t frames = wave.Frames();
    // Written as negated comparisons so that a NaN is turned away too.
    if (frames == 0 || !(elapsed > 0.0) || !(rate > 0.0)) return 0;
    const double reached = std::floor(elapsed * rate);
    // Wrapped before the conversion to an integer: 2.5 s at 44100 Hz in a loop of 44100 frames is
    // 110250, which gives frame 22050.
    if (looping) return static_cast<std::uint64_t>(std::fmod(reached, static_cast<double>(frames)));
    return reached >= static_cast<double>(frames) ? frames : static_cast<std::uint64_t>(reached);
}

bool EstimatesLevel(const WaveFormat& format) {
    return format.SampleTag() == kTagPcm || format.SampleTag() == kTagFloat;
}

std::optional<double> PeakLevelDb(const WaveFile& wave, std::uint64_t frame, std::uint64_t window, double gain_db) {
    const WaveFormat& f = wave.format;
    const std::uint64_t frames = wave.Frames();
    if (!EstimatesLevel(f) || frame >= frames || f.block_align == 0 || f.channels == 0) return std::nullopt;
    const std::uint64_t end = std::min(frames, frame + std::max<std::uint64_t>(window, 1));
    const std::size_t width = f.block_align / f.channels;
    double peak = 0.0;
    for (std::uint64_t i = frame; i < end; ++i) {
        const unsigned char* p = wave.bytes.data() + wave.data_offset + i * f.block_align;
        for (int c = 0; c < f.channels; ++c) peak = std::max(peak, std::fabs(Sample(f, p + c * width)));
    }
    if (peak <= 0.0) return std::nullopt;
    // A peak of 0.5 is about -6 dB, so a gain of -6 makes it about -12.
    return 20.0 * std::log10(peak) + gain_db;
}

}  // namespace zarnplay
