// Reading a 64 MiB WAVE file whole through WaveReader, beside the baseline of
// a plain fread of the same file into fresh memory. Both take fresh memory
// each time, so both pay the same page faults; the file is in the page
// cache after the first round.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/memory.h"
#include "support/temp_file.h"
#include "support/wave_builder.h"
#include "wave/wave_reader.h"

namespace {

using zarndsnd::testing::Pattern;
using zarndsnd::testing::Pcm;
using zarndsnd::testing::TempFile;
using zarndsnd::testing::WaveBuilder;

constexpr std::size_t kDataBytes = 64u << 20;

const TempFile& WaveFile() {
    static const TempFile file(WaveBuilder().Format(Pcm(2, 44100, 16)).Data(Pattern(kDataBytes)).Build());
    return file;
}

void ReaderWhole(benchmark::State& state) {
    const char* path = WaveFile().path().c_str();
    for (auto _ : state) {
        zarndsnd::WaveReader reader;
        if (!reader.OpenFile(path)) {
            state.SkipWithError("open failed");
            break;
        }
        void* data = GlobalAlloc(GMEM_FIXED, reader.data_size);
        const LONG read = reader.Read(data, static_cast<LONG>(reader.data_size));
        if (read != static_cast<LONG>(kDataBytes)) state.SkipWithError("short read");
        benchmark::DoNotOptimize(data);
        reader.Close();
        GlobalFree(data);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kDataBytes);
}

void FreadWhole(benchmark::State& state) {
    const char* path = WaveFile().path().c_str();
    for (auto _ : state) {
        std::FILE* file = std::fopen(path, "rb");
        if (file == nullptr) {
            state.SkipWithError("open failed");
            break;
        }
        std::fseek(file, 0, SEEK_END);
        const long size = std::ftell(file);
        std::fseek(file, 0, SEEK_SET);
        void* data = std::malloc(static_cast<std::size_t>(size));
        const std::size_t read = std::fread(data, 1, static_cast<std::size_t>(size), file);
        if (read != static_cast<std::size_t>(size)) state.SkipWithError("short read");
        benchmark::DoNotOptimize(data);
        std::fclose(file);
        std::free(data);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kDataBytes);
}

}  // namespace

BENCHMARK(FreadWhole)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReaderWhole)->Unit(benchmark::kMillisecond)->UseRealTime();
