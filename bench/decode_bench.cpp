// The mixer's direct path for one buffer: one period of frames decoded from
// each sample format and added, times constant gains, to the stereo mix,
// beside a plain float sum of as many stereo frames in the same run.
// Read "ns_per_frame"; the formats past stereo go through the downmix.
#include <benchmark/benchmark.h>

#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "platform/linux/engine/buffer_format.h"
#include "platform/linux/engine/sample_decoding.h"

namespace zarndsnd::bench {
namespace {

constexpr std::uint32_t kPeriod = 480;  // 10 ms at 48000 Hz

struct Shape {
    WORD tag;         // 1 PCM, 3 float, 0xFFFE extensible
    WORD channels;
    WORD bits;        // container
    WORD valid_bits;  // extensible only
    WORD sub_format;  // extensible only
};

// The record as a file holds it, extension included.
std::vector<std::uint8_t> Record(const Shape& shape) {
    std::vector<std::uint8_t> bytes(18 + (shape.tag == 0xFFFE ? 22 : 0));
    WAVEFORMATEX format{};
    format.wFormatTag = shape.tag;
    format.nChannels = shape.channels;
    format.nSamplesPerSec = 48000;
    format.nBlockAlign = static_cast<WORD>(shape.channels * shape.bits / 8);
    format.nAvgBytesPerSec = 48000u * format.nBlockAlign;
    format.wBitsPerSample = shape.bits;
    format.cbSize = static_cast<WORD>(bytes.size() - 18);
    std::memcpy(bytes.data(), &format, 18);
    if (shape.tag == 0xFFFE) {
        std::memcpy(&bytes[18], &shape.valid_bits, 2);
        // Channel mask 0: the usual order for the count.
        std::memcpy(&bytes[24], &shape.sub_format, 2);
        const std::uint8_t rest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                       0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        std::memcpy(&bytes[26], rest, sizeof rest);
    }
    return bytes;
}

void Mix(benchmark::State& state, Shape shape) {
    const std::vector<std::uint8_t> record = Record(shape);
    const std::optional<engine::BufferFormat> format =
        engine::ReadBufferFormat(*reinterpret_cast<const WAVEFORMATEX*>(record.data()));
    if (!format) {
        state.SkipWithError("format not played");
        for (auto _ : state) {}
        return;
    }
    std::vector<std::uint8_t> samples(std::size_t{kPeriod} * format->block_align);
    std::mt19937 random(1234);
    for (std::uint8_t& byte : samples) byte = static_cast<std::uint8_t>(random() & 0x3F);
    std::vector<float> mix(2 * kPeriod);
    for (auto _ : state) {
        engine::MixFrames(*format, samples.data(), kPeriod, 0.5f, 0.75f, mix.data());
        benchmark::DoNotOptimize(mix.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_frame"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kPeriod, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The baseline: stereo float frames already in memory, summed.
void Sum(const float* __restrict from, float* __restrict sum, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) sum[i] += from[i];
}

void PlainSum(benchmark::State& state) {
    std::vector<float> from(2 * kPeriod, 0.25f);
    std::vector<float> mix(2 * kPeriod);
    for (auto _ : state) {
        Sum(from.data(), mix.data(), mix.size());
        benchmark::DoNotOptimize(mix.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_frame"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kPeriod, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(PlainSum);
BENCHMARK_CAPTURE(Mix, u8_mono, Shape{1, 1, 8, 0, 0});
BENCHMARK_CAPTURE(Mix, s16_mono, Shape{1, 1, 16, 0, 0});
BENCHMARK_CAPTURE(Mix, s16_stereo, Shape{1, 2, 16, 0, 0});
BENCHMARK_CAPTURE(Mix, s24_stereo, Shape{1, 2, 24, 0, 0});
BENCHMARK_CAPTURE(Mix, s32_stereo, Shape{1, 2, 32, 0, 0});
BENCHMARK_CAPTURE(Mix, f32_stereo, Shape{3, 2, 32, 0, 0});
BENCHMARK_CAPTURE(Mix, ext_s16_stereo, Shape{0xFFFE, 2, 16, 16, 1});
BENCHMARK_CAPTURE(Mix, ext_s24in32_stereo, Shape{0xFFFE, 2, 32, 24, 1});
BENCHMARK_CAPTURE(Mix, ext_s16_5_1, Shape{0xFFFE, 6, 16, 16, 1});
BENCHMARK_CAPTURE(Mix, ext_f32_quad, Shape{0xFFFE, 4, 32, 32, 3});
BENCHMARK_CAPTURE(Mix, ext_s24_7_1, Shape{0xFFFE, 8, 24, 24, 1});

}  // namespace
}  // namespace zarndsnd::bench
