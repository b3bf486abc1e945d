// Loading a 60 s stereo 44100 Hz file in each encoding decoded at load
// (µ-law, A-law, IMA ADPCM, Microsoft ADPCM) beside the same sound as 16-bit
// PCM, which is read as it stands: DSoundOpen and DSoundClose on the null
// output, the files written by sox into a temporary directory at the start.
// After the run, each load's time as a multiple of the PCM load's.
//
//     load_decoded_bench [benchmark options]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "support/temp_file.h"
#include "zarndsnd.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kEncodings[] = {"pcm16", "u-law", "a-law", "ima-adpcm", "ms-adpcm"};

const zarndsnd::testing::TempDirectory& Directory() {
    static const zarndsnd::testing::TempDirectory directory;
    return directory;
}

std::string PathOf(const std::string& encoding) { return Directory().File(encoding + ".wav"); }

bool WriteFiles() {
    const std::string pcm = PathOf("pcm16");
    std::string command = "sox -n -r 44100 -c 2 -b 16 '" + pcm + "' synth 60 pinknoise vol 0.5";
    if (std::system(command.c_str()) != 0) return false;
    for (const char* encoding : kEncodings) {
        if (std::string(encoding) == "pcm16") continue;
        command = "sox '" + pcm + "' -e " + encoding + " '" + PathOf(encoding) + "'";
        if (std::system(command.c_str()) != 0) return false;
    }
    return true;
}

// Mean wall time of one load, per encoding, from the last run of each.
std::map<std::string, double>& Means() {
    static std::map<std::string, double> means;
    return means;
}

void BM_Load(benchmark::State& state, const char* encoding) {
    char window = 0;
    DSNDDEVICE device = DSoundInitialize(&window, nullptr);
    if (device == nullptr) {
        state.SkipWithError("no device");
        return;
    }
    const std::string path = PathOf(encoding);
    Clock::duration total{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        DSNDSOUND sound = DSoundOpen(device, path.c_str());
        if (sound == nullptr) {
            state.SkipWithError("DSoundOpen failed");
            break;
        }
        DSoundClose(sound);
        total += Clock::now() - start;
    }
    DSoundTerminate(device);
    if (state.iterations() > 0)
        Means()[encoding] = std::chrono::duration<double, std::milli>(total).count() / double(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
    setenv("ZARNDSND_OUTPUT", "null", 0);
    if (!WriteFiles()) {
        std::fprintf(stderr, "load_decoded_bench: sox could not write the files\n");
        return 1;
    }
    for (const char* encoding : kEncodings)
        benchmark::RegisterBenchmark((std::string("BM_Load/") + encoding).c_str(), BM_Load, encoding)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto pcm = Means().find("pcm16");
    if (pcm == Means().end() || pcm->second <= 0) return 0;
    std::printf("\nload time against 16-bit PCM of the same 60 s stereo sound, this run:\n");
    for (const char* encoding : kEncodings) {
        const auto mean = Means().find(encoding);
        if (mean != Means().end())
            std::printf("  %-10s %8.2f ms  %6.2fx\n", encoding, mean->second, mean->second / pcm->second);
    }
    return 0;
}
