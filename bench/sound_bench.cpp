// What sounds cost through the interface: loading a large file beside a plain
// read of it, the delay from DSoundPlay to the first sample the output takes,
// and the CPU a full house of looping sounds uses.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sound/sound.h"
#include "support/temp_file.h"
#include "support/wave_builder.h"
#include "zarndsnd.h"

namespace {

using Clock = std::chrono::steady_clock;

using zarndsnd::testing::Bytes;
using zarndsnd::testing::Pattern;
using zarndsnd::testing::Pcm;
using zarndsnd::testing::TempFile;
using zarndsnd::testing::WaveBuilder;

// 16-bit stereo 48 kHz PCM with `data_bytes` of sample bytes.
Bytes Image(std::uint32_t data_bytes) { return WaveBuilder().Format(Pcm(2, 48000, 16)).Data(Pattern(data_bytes)).Build(); }

// Devices here render to the null output unless ZARNDSND_OUTPUT says otherwise.
void DefaultToNullOutput() { setenv("ZARNDSND_OUTPUT", "null", 0); }

struct Device {
    Device() {
        DefaultToNullOutput();
        handle = DSoundInitialize(&window, nullptr);
    }
    ~Device() { DSoundTerminate(handle); }
    char window = 0;
    DSNDDEVICE handle = nullptr;
};

constexpr std::uint32_t k64MiB = 64u << 20;

const std::string& LargeFile() {
    static const TempFile file(Image(k64MiB));
    return file.path();
}

// The baseline: the whole file into fresh memory with one fread.
void BM_PlainRead64MiB(benchmark::State& state) {
    const std::string& path = LargeFile();
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        std::fseek(file, 0, SEEK_END);
        const long size = std::ftell(file);
        std::fseek(file, 0, SEEK_SET);
        std::unique_ptr<char[]> memory(new char[static_cast<std::size_t>(size)]);
        benchmark::DoNotOptimize(std::fread(memory.get(), 1, static_cast<std::size_t>(size), file));
        std::fclose(file);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(k64MiB));
}
BENCHMARK(BM_PlainRead64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DSoundOpen64MiB(benchmark::State& state) {
    const std::string& path = LargeFile();
    Device device;
    for (auto _ : state) {
        DSNDSOUND sound = DSoundOpen(device.handle, path.c_str());
        if (sound == nullptr) state.SkipWithError("DSoundOpen failed");
        DSoundClose(sound);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(k64MiB));
}
BENCHMARK(BM_DSoundOpen64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// From DSoundPlay until the output has taken the sound's first frames (its
// play cursor has left 0): the fill, the start, and the output's latency.
void BM_PlayToFirstSample(benchmark::State& state) {
    const auto data_bytes = static_cast<std::uint32_t>(state.range(0));
    const Bytes image = Image(data_bytes);
    Device device;
    DSNDSOUND sound = DSoundOpenMem(device.handle, image.data(), static_cast<int>(image.size()));
    if (sound == nullptr) {
        state.SkipWithError("DSoundOpenMem failed");
        return;
    }
    for (auto _ : state) {
        const auto start = Clock::now();
        DSoundPlay(sound, 1);
        // Read after Play: a change of play mode makes a new buffer.
        LPDIRECTSOUNDBUFFER buffer = reinterpret_cast<zarndsnd::Sound*>(sound)->buffer;
        DWORD play = 0, write = 0;
        do {
            std::this_thread::yield();
            buffer->GetCurrentPosition(&play, &write);
        } while (play == 0 && Clock::now() - start < std::chrono::seconds(5));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        DSoundStop(sound, 0);
        while (DSoundIsPlaying(sound)) std::this_thread::yield();
    }
    DSoundClose(sound);
}
BENCHMARK(BM_PlayToFirstSample)
    ->Arg(48000 * 4)  // one second
    ->Arg(k64MiB)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Lets whatever runs go on for `seconds` per iteration and reports the
// process's CPU time in that span as a share of one core.
void MeasureCpuShare(benchmark::State& state, int seconds) {
    for (auto _ : state) {
        const double cpu_before = ProcessCpuSeconds();
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["cpu_share_of_one_core_percent"] = 100.0 * (ProcessCpuSeconds() - cpu_before) / wall;
        state.SetIterationTime(wall);
    }
}

// 32 devices with 32 looping one-second sounds each: 1024 playback threads
// and 32 mixers. Reports the process's CPU time per second of playing, as a
// share of one core.
void BM_FullHouseLooping(benchmark::State& state) {
    const auto seconds = static_cast<int>(state.range(0));
    const Bytes image = Image(48000 * 4);
    DefaultToNullOutput();
    std::vector<char> windows(32);
    std::vector<DSNDDEVICE> devices;
    for (char& window : windows) devices.push_back(DSoundInitialize(&window, nullptr));
    std::vector<DSNDSOUND> sounds;
    for (DSNDDEVICE device : devices)
        for (int i = 0; i < 32; ++i)
            sounds.push_back(DSoundOpenMem(device, image.data(), static_cast<int>(image.size())));
    for (DSNDSOUND sound : sounds)
        if (sound == nullptr || !DSoundPlay(sound, 1)) state.SkipWithError("could not start every sound");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // past the fills
    MeasureCpuShare(state, seconds);
    for (DSNDDEVICE device : devices) DSoundTerminate(device);
}
BENCHMARK(BM_FullHouseLooping)->Arg(10)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

// The floor under the figure above: 1024 bare threads that do nothing but
// wake every 50 ms, as the playback threads do, with no sound and no mixing.
void BM_FullHouseBaselineSleepers(benchmark::State& state) {
    const auto seconds = static_cast<int>(state.range(0));
    std::atomic<bool> stop{false};
    std::vector<std::thread> sleepers;
    for (int i = 0; i < 1024; ++i)
        sleepers.emplace_back([&stop] {
            while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    MeasureCpuShare(state, seconds);
    stop = true;
    for (std::thread& sleeper : sleepers) sleeper.join();
}
BENCHMARK(BM_FullHouseBaselineSleepers)->Arg(10)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
