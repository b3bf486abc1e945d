// What each cheap exported call costs, for each zarndsnd shared library named
// on the command line (the landed code's build beside this one, say), each
// loaded with dlopen into this process under its own handle, and the ratio of
// every library's time to the first one's.
//   call_cost [benchmark options] LIBRARY...
// The output is the null output; ZARNDSND_LOG stays as the caller set it
// (unset: the log is off, which is what this compares).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "silent_wave.h"
#include "zarndsnd.h"

namespace {

struct Library {
    std::string path;
    decltype(&DSoundInitialize) initialize;
    decltype(&DSoundTerminate) terminate;
    decltype(&DSoundOpenMem) open_mem;
    decltype(&DSoundClose) close;
    decltype(&DSoundIsPlaying) is_playing;
    decltype(&DSoundSetVolume) set_volume;
    decltype(&DSoundGetVolume) get_volume;
    decltype(&DSoundSetPan) set_pan;
    decltype(&DSoundPlay) play;
};

template <typename F>
bool Take(void* handle, const char* name, F& into) {
    into = reinterpret_cast<F>(dlsym(handle, name));
    return into != nullptr;
}

bool Load(const std::string& path, Library& library) {
    // Each copy must have its own registry: RTLD_LOCAL, and a second copy of
    // the same file is loaded through a path of its own by the caller.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "call_cost: %s\n", dlerror());
        return false;
    }
    library.path = path;
    return Take(handle, "DSoundInitialize", library.initialize) && Take(handle, "DSoundTerminate", library.terminate) &&
           Take(handle, "DSoundOpenMem", library.open_mem) && Take(handle, "DSoundClose", library.close) &&
           Take(handle, "DSoundIsPlaying", library.is_playing) && Take(handle, "DSoundSetVolume", library.set_volume) &&
           Take(handle, "DSoundGetVolume", library.get_volume) && Take(handle, "DSoundSetPan", library.set_pan) &&
           Take(handle, "DSoundPlay", library.play);
}

// A hundredth of a second of mono silence at 8000 Hz.
const std::vector<std::uint8_t> kImage = SilentWave(8000, 1, 80);

// Sets up a device with one sound on `library` for one benchmark.
struct Setup {
    explicit Setup(const Library& library) : library(library) {
        device = library.initialize(reinterpret_cast<void*>(0x4000), nullptr);
        sound = library.open_mem(device, kImage.data(), static_cast<int>(kImage.size()));
    }
    ~Setup() { library.terminate(device); }
    const Library& library;
    DSNDDEVICE device;
    DSNDSOUND sound;
};

void GetVolume(benchmark::State& state, const Library* library) {
    Setup set(*library);
    for (auto _ : state) benchmark::DoNotOptimize(library->get_volume(set.sound));
}

void SetVolume(benchmark::State& state, const Library* library) {
    Setup set(*library);
    int volume = 0;
    for (auto _ : state) benchmark::DoNotOptimize(library->set_volume(set.sound, volume = -100 - volume));
}

void IsPlaying(benchmark::State& state, const Library* library) {
    Setup set(*library);
    for (auto _ : state) benchmark::DoNotOptimize(library->is_playing(set.sound));
}

// Failures are where the log's checks sit.
void RejectedHandle(benchmark::State& state, const Library* library) {
    Setup set(*library);
    auto* bogus = reinterpret_cast<DSNDSOUND>(set.device);
    for (auto _ : state) benchmark::DoNotOptimize(library->play(bogus, 0));
}

void RefusedPan(benchmark::State& state, const Library* library) {
    Setup set(*library);
    for (auto _ : state) benchmark::DoNotOptimize(library->set_pan(set.sound, 20000));
}

void OpenAndClose(benchmark::State& state, const Library* library) {
    Setup set(*library);
    for (auto _ : state) {
        DSNDSOUND sound = library->open_mem(set.device, kImage.data(), static_cast<int>(kImage.size()));
        library->close(sound);
    }
}

void RefusedImage(benchmark::State& state, const Library* library) {
    Setup set(*library);
    static const char kNotWave[64] = "RIFF";
    for (auto _ : state) benchmark::DoNotOptimize(library->open_mem(set.device, kNotWave, sizeof kNotWave));
}

// Keeps each run's time per iteration, by name, and prints every library's
// ratio to the first one's once all have run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            // "GetVolume/lib1": the call, and the library's place on the command line.
            const std::string name = run.run_name.function_name;
            const auto slash = name.find("/lib");
            if (slash == std::string::npos) continue;
            times[name.substr(0, slash)][std::stoi(name.substr(slash + 4))] = run.GetAdjustedRealTime();
        }
    }
    void PrintRatios() const {
        std::printf("\nratio to library 0, per call (medians where repeated):\n");
        for (const auto& [name, by_library] : times) {
            const auto first = by_library.find(0);
            if (first == by_library.end()) continue;
            std::printf("  %-16s", name.c_str());
            for (const auto& [index, time] : by_library) {
                if (index != 0) std::printf("  %.3f", time / first->second);
            }
            std::printf("\n");
        }
    }
    std::map<std::string, std::map<int, double>> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    setenv("ZARNDSND_OUTPUT", "null", 1);
    static std::vector<Library> libraries;
    libraries.reserve(static_cast<std::size_t>(argc));
    for (int i = 1; i < argc; ++i) {
        Library library{};
        if (!Load(argv[i], library)) return 1;
        libraries.push_back(library);
    }
    if (libraries.empty()) {
        std::fprintf(stderr, "usage: call_cost [benchmark options] LIBRARY...\n");
        return 2;
    }
    using Case = void (*)(benchmark::State&, const Library*);
    const std::pair<const char*, Case> cases[] = {
        {"GetVolume", GetVolume},       {"SetVolume", SetVolume},   {"IsPlaying", IsPlaying},
        {"RejectedHandle", RejectedHandle}, {"RefusedPan", RefusedPan}, {"OpenAndClose", OpenAndClose},
        {"RefusedImage", RefusedImage},
    };
    // Interleaved, so that a noisy moment of the machine falls on all alike.
    for (const auto& [name, run] : cases) {
        for (std::size_t i = 0; i < libraries.size(); ++i)
            benchmark::RegisterBenchmark((std::string(name) + "/lib" + std::to_string(i)).c_str(), run, &libraries[i]);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
