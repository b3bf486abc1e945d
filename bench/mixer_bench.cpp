// Mixing cost per output frame and playing buffer, for 1, 32 and 256 looping
// buffers, at the output's own rate (the fast path) and resampled from
// 22050 and 44100 Hz (up), 50000 Hz (down by less than a whole step) and
// 96000 Hz (down by a whole one), beside a plain float sum of the same samples in
// the same run. Resampled buffers are mixed twice: through the filter
// (cubic:0) and through the cubic interpolation the mixer used before it
// (cubic:1, the baseline). And the 16-bit output's conversion of one period,
// plain and through its limiter. Read "ns_per_frame_buffer".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "engine_buffers.h"
#include "platform/linux/engine/limiter.h"
#include "platform/linux/engine/resampler.h"
#include "platform/linux/engine/sample_encoding.h"
#include "platform/linux/engine/seams.h"

namespace zarndsnd::bench {
namespace {

constexpr std::uint32_t kPeriod = 480;        // 10 ms at 48000 Hz
constexpr std::uint32_t kBufferFrames = 12000;  // a quarter of a second

using Clock = std::chrono::steady_clock;

// Nanoseconds of the timed loop per output frame and buffer.
void Report(benchmark::State& state, Clock::duration elapsed, int buffers) {
    state.counters["ns_per_frame_buffer"] =
        std::chrono::duration<double, std::nano>(elapsed).count() /
        (static_cast<double>(state.iterations()) * kPeriod * buffers);
}

void Mix(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const auto rate = static_cast<DWORD>(state.range(1));
    engine::SetCubicBaseline(state.range(2) != 0);
    IDirectSound* device = MakeNullDevice();
    std::vector<IDirectSoundBuffer*> buffers = MakeNoiseBuffers(device, count, rate, kBufferFrames);
    for (IDirectSoundBuffer* buffer : buffers) buffer->Play(0, 0, DSBPLAY_LOOPING);
    std::vector<std::int16_t> out(2 * kPeriod);
    const auto start = Clock::now();
    for (auto _ : state) {
        engine::seams::RenderDevice(device, out.data(), kPeriod);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Report(state, Clock::now() - start, count);
    for (IDirectSoundBuffer* buffer : buffers) buffer->Release();
    device->Release();
    engine::SetCubicBaseline(false);
}

void MixCases(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"buffers", "rate", "cubic"});
    for (int buffers : {1, 32, 256}) {
        bench->Args({buffers, 48000, 0});
        for (int rate : {22050, 44100, 50000, 96000, 120000, 176400})
            for (int cubic : {0, 1}) bench->Args({buffers, rate, cubic});
    }
}

// The baseline: float samples already in memory, summed, nothing else.
void Sum(const float* __restrict from, float* __restrict sum, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) sum[i] += from[i];
}

void PlainSum(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    IDirectSound* device = MakeNullDevice();
    std::vector<std::vector<float>> samples;
    for (IDirectSoundBuffer* buffer : MakeNoiseBuffers(device, count, 48000, kBufferFrames, &samples)) buffer->Release();
    device->Release();
    std::vector<float> sum(2 * kPeriod);
    std::uint32_t position = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (const std::vector<float>& source : samples)
            Sum(source.data() + 2 * std::size_t{position}, sum.data(), 2 * kPeriod);
        position = (position + kPeriod) % (kBufferFrames - kPeriod);
        benchmark::DoNotOptimize(sum.data());
        benchmark::ClobberMemory();
    }
    Report(state, Clock::now() - start, count);
}

// The 16-bit output's last step for one period of a mix: the plain
// conversion (way:0, the baseline), and the conversion through the limiter
// of a mix below full scale (way:1) and of one three times beyond it
// (way:2), which the limiter turns down frame by frame.
void Convert16(benchmark::State& state) {
    const int way = static_cast<int>(state.range(0));
    std::vector<float> mix(2 * kPeriod);
    std::uint32_t seed = 1;
    for (float& value : mix) {
        seed = seed * 1664525u + 1013904223u;
        value = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * (way == 2 ? 6.0f : 1.9f);
    }
    engine::Limiter limiter(48000);
    std::vector<float> scratch(mix.size());
    std::vector<std::int16_t> out(mix.size());
    const auto start = Clock::now();
    for (auto _ : state) {
        if (way == 0) engine::EncodeS16(mix.data(), out.data(), mix.size());
        else engine::EncodeLimited(limiter, mix.data(), kPeriod, out.data(), scratch.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Report(state, Clock::now() - start, 1);
}

BENCHMARK(Mix)->Apply(MixCases);
BENCHMARK(Convert16)->ArgName("way")->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(PlainSum)->ArgName("buffers")->Arg(1)->Arg(32)->Arg(256);

}  // namespace
}  // namespace zarndsnd::bench
