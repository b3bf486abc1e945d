// What playing costs a whole process: context switches (getrusage) and CPU
// over a measured span, for 32 looping voices on one device, one idle device
// with a sound loaded, and 1024 voices on 32 devices; beside a floor (a
// process that only sleeps) and SDL_mixer on its dummy driver (48 kHz,
// 480-frame chunks, as many channels), all measured in the same run. Then
// 1024 100 ms one-shots started again as each ends (what each start costs),
// and the stop latency (DSoundStop(s, 0) until DSoundIsPlaying is 0) and a
// one-shot's end latency (its last sample due until DSoundIsPlaying is 0),
// p50 and p99, and how long a 64 MiB sound takes to play again and stop.
//
//   process_cost [--seconds S] [--trials N] [NAME=LIBRARY ...]
//
// Each library is loaded with dlopen, so the build at hand and an older one
// are measured side by side; with no library named, the one built beside
// this program is. Every figure comes from a process of its own, forked for
// it, on the null output. SDL_mixer is loaded if it is installed.
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "process_support.h"

namespace {

using namespace zarndsnd::bench;

constexpr double kSettleSeconds = 1.0;

enum class Voices { Looping, Idle, Replayed };

// `devices` devices with `voices` sounds each: looping, one loaded and idle,
// or 100 ms one-shots started again as soon as each has ended (every start
// a new playback thread).
bool OursScene(const char* path, int devices, int voices, Voices kind, double seconds, Usage* usage) {
    Library library{};
    if (!library.Load(path)) return false;
    const Bytes image = StereoImage(kind == Voices::Replayed ? kRate / 10 : kRate / 4);
    std::vector<Library::Device> opened;
    std::vector<Library::Sound> sounds;
    for (int d = 0; d < devices; ++d) {
        Library::Device device = library.Initialize(Window(d + 1), nullptr);
        if (device == nullptr) return false;
        opened.push_back(device);
        for (int v = 0; v < (kind == Voices::Idle ? 1 : voices); ++v) {
            Library::Sound sound = library.OpenMem(device, image.data(), static_cast<int>(image.size()));
            if (sound == nullptr) return false;
            sounds.push_back(sound);
            if (kind != Voices::Idle && library.Play(sound, kind == Voices::Looping ? 1 : 0) != 1) return false;
        }
    }
    auto replay = [&] {
        for (Library::Sound sound : sounds)
            if (library.IsPlaying(sound) == 0) library.Play(sound, 0);
    };
    std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
    if (kind == Voices::Replayed)
        *usage = Measure(seconds, replay);
    else
        *usage = Measure(seconds);
    for (Library::Device device : opened) library.Terminate(device);
    return true;
}

bool SdlScene(int channels, double seconds, Usage* usage) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Mixer mixer{};
    if (!mixer.Load()) return false;
    constexpr std::uint32_t kSdlInitAudio = 0x10;
    constexpr std::uint16_t kAudioS16 = 0x8010;
    if (mixer.Init(kSdlInitAudio) != 0) return false;
    if (mixer.OpenAudio(kRate, kAudioS16, 2, 480) != 0) return false;
    mixer.AllocateChannels(channels);
    std::vector<std::uint8_t> samples = Noise(kRate);  // a quarter second of stereo 16-bit
    void* chunk = mixer.QuickLoadRaw(samples.data(), static_cast<std::uint32_t>(samples.size()));
    if (chunk == nullptr) return false;
    for (int c = 0; c < channels; ++c) mixer.PlayChannelTimed(c, chunk, -1, -1);
    std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
    *usage = Measure(seconds);
    mixer.CloseAudio();
    mixer.Quit();
    return true;
}

struct Latencies {
    double stop_p50 = 0, stop_p99 = 0, end_p50 = 0, end_p99 = 0;  // ms
    double large_p50 = 0;  // a 64 MiB sound played again and stopped at once, until idle
};

// Milliseconds from `start` until `sound` no longer plays, looked at every 0.2 ms.
double UntilIdle(const Library& library, Library::Sound sound, Clock::time_point start) {
    while (library.IsPlaying(sound) != 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool OursLatencies(const char* path, int trials, Latencies* result) {
    Library library{};
    if (!library.Load(path)) return false;
    Library::Device device = library.Initialize(Window(1), nullptr);
    if (device == nullptr) return false;
    const Bytes looped = StereoImage(kRate / 4);
    constexpr int kOneShotMs = 100;
    const Bytes once = StereoImage(kRate * kOneShotMs / 1000);
    Library::Sound loop = library.OpenMem(device, looped.data(), static_cast<int>(looped.size()));
    Library::Sound shot = library.OpenMem(device, once.data(), static_cast<int>(once.size()));
    if (loop == nullptr || shot == nullptr) return false;
    std::vector<double> stops;
    std::vector<double> ends;
    for (int trial = 0; trial < trials; ++trial) {
        if (library.Play(loop, 1) != 1) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(30 + trial % 20));
        const auto asked = Clock::now();
        library.Stop(loop, 0);
        stops.push_back(UntilIdle(library, loop, asked));

        const auto started = Clock::now();
        if (library.Play(shot, 0) != 1) return false;
        ends.push_back(UntilIdle(library, shot, started) - kOneShotMs);
    }
    const Bytes large = StereoImage(16u << 20);  // 64 MiB of samples
    Library::Sound big = library.OpenMem(device, large.data(), static_cast<int>(large.size()));
    if (big == nullptr || library.Play(big, 1) != 1) return false;
    std::vector<double> restarts;
    for (int trial = 0; trial < std::max(trials / 10, 5); ++trial) {
        const auto started = Clock::now();
        if (library.Play(big, 1) != 1) return false;
        library.Stop(big, 0);
        restarts.push_back(UntilIdle(library, big, started));
    }
    library.Terminate(device);
    *result = {Percentile(stops, 0.5), Percentile(stops, 0.99), Percentile(ends, 0.5), Percentile(ends, 0.99),
               Percentile(restarts, 0.5)};
    return true;
}

void PrintUsage(const char* scene, const std::string& who, const Usage& usage, const Usage& floor,
                const Usage* sdl) {
    const double cpu = 100.0 * usage.cpu_seconds / usage.wall_seconds;
    const double switches = usage.switches / usage.wall_seconds;
    const double floor_cpu = 100.0 * floor.cpu_seconds / floor.wall_seconds;
    const double floor_switches = floor.switches / floor.wall_seconds;
    std::printf("%-24s %-10s %10.1f %10.1f %12.3f %10.3f", scene, who.c_str(), switches, switches - floor_switches,
                cpu, cpu - floor_cpu);
    if (sdl != nullptr && sdl->cpu_seconds > 0)
        std::printf(" %10.2fx", usage.cpu_seconds / usage.wall_seconds / (sdl->cpu_seconds / sdl->wall_seconds));
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10.0;
    int trials = 200;
    std::vector<std::pair<std::string, std::string>> libraries;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (arg == "--trials" && i + 1 < argc) {
            trials = std::atoi(argv[++i]);
        } else if (const auto equals = arg.find('='); equals != std::string::npos) {
            libraries.emplace_back(arg.substr(0, equals), arg.substr(equals + 1));
        } else {
            std::fprintf(stderr, "usage: %s [--seconds S] [--trials N] [NAME=LIBRARY ...]\n", argv[0]);
            return 2;
        }
    }
    if (libraries.empty()) libraries.emplace_back("this", ZARNDSND_LIBRARY_PATH);

    Usage floor;
    if (!InChild(&floor, [&](Usage* u) {
            *u = Measure(seconds);
            return true;
        }))
        return 1;
    Usage sdl32;
    Usage sdl1024;
    const bool have_sdl = InChild(&sdl32, [&](Usage* u) { return SdlScene(32, seconds, u); }) &&
                          InChild(&sdl1024, [&](Usage* u) { return SdlScene(1024, seconds, u); });
    if (!have_sdl) std::printf("SDL_mixer not measured (not installed, or its dummy driver failed)\n");

    std::printf("over %.1f s each; switches and CPU for the whole process, and less the floor\n", seconds);
    std::printf("%-24s %-10s %10s %10s %12s %10s %11s\n", "scene", "who", "switch/s", "-floor", "CPU %core",
                "-floor", "CPU/SDL");
    PrintUsage("floor (sleeps)", "-", floor, floor, nullptr);
    if (have_sdl) {
        PrintUsage("32 voices", "SDL_mixer", sdl32, floor, nullptr);
        PrintUsage("1024 voices", "SDL_mixer", sdl1024, floor, nullptr);
    }
    struct Scene {
        const char* name;
        int devices;
        int voices;
        Voices kind;
        const Usage* sdl;
    };
    const Scene scenes[] = {{"32 voices, 1 device", 1, 32, Voices::Looping, have_sdl ? &sdl32 : nullptr},
                            {"idle device, 1 sound", 1, 1, Voices::Idle, nullptr},
                            {"1024 voices, 32 devices", 32, 32, Voices::Looping, have_sdl ? &sdl1024 : nullptr},
                            {"1024 one-shots replayed", 32, 32, Voices::Replayed, nullptr}};
    for (const Scene& scene : scenes) {
        for (const auto& [name, path] : libraries) {
            Usage usage;
            if (!InChild(&usage, [&](Usage* u) { return OursScene(path.c_str(), scene.devices, scene.voices, scene.kind, seconds, u); })) {
                std::printf("%-24s %-10s failed\n", scene.name, name.c_str());
                continue;
            }
            PrintUsage(scene.name, name, usage, floor, scene.sdl);
        }
    }
    std::printf("\nlatency over %d trials, ms      stop p50   stop p99    end p50    end p99  64MiB again\n", trials);
    for (const auto& [name, path] : libraries) {
        Latencies latencies;
        if (!InChild(&latencies, [&](Latencies* l) { return OursLatencies(path.c_str(), trials, l); })) {
            std::printf("%-30s failed\n", name.c_str());
            continue;
        }
        std::printf("%-30s %10.1f %10.1f %10.1f %10.1f %12.1f\n", name.c_str(), latencies.stop_p50,
                    latencies.stop_p99, latencies.end_p50, latencies.end_p99, latencies.large_p50);
    }
    return 0;
}
