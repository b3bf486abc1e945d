// What the whole-process benchmarks share: the library's interface and
// SDL_mixer's, both loaded at run time (so that several builds of the library
// are measured side by side, and SDL_mixer only where it is installed), a
// process's usage over a span, and a child process per figure.
#pragma once

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <type_traits>
#include <vector>

#include "support/wave_builder.h"

namespace zarndsnd::bench {

using Clock = std::chrono::steady_clock;
using zarndsnd::testing::Bytes;
using zarndsnd::testing::Pcm;
using zarndsnd::testing::WaveBuilder;

// Output rate in Hz, and also the frames in one second of sound, so kRate / 4 frames last 250 ms.
constexpr int kRate = 48000;

// Noise: nothing the mixer could skip.
inline std::vector<std::uint8_t> Noise(std::uint32_t bytes) {
    // The seed is fixed, so every process and every library gets the same samples and their costs
    // can be compared.
    std::vector<std::uint8_t> samples(bytes);
    std::uint32_t state = 0x12345678u;
    for (auto& sample : samples) {
        // A linear congruential step; the unsigned product wraps modulo 2^32 by definition.
        state = state * 1664525u + 1013904223u;
        // Takes the top byte, because the low bits of such a generator repeat after short cycles.
        sample = static_cast<std::uint8_t>(state >> 24);
    }
    return samples;
}

// A frame is two 16-bit channels, 4 bytes, so 12000 frames give 48000 bytes of samples. The
// product is 32-bit: keep `frames` below 2^30.
inline Bytes StereoImage(std::uint32_t frames) {
    return WaveBuilder().Format(Pcm(2, kRate, 16)).Data(Noise(frames * 4)).Build();
}

// The library's interface, looked up by name.
struct Library {
    using Device = void*;
    using Sound = void*;
    // These types are written by hand and dlsym checks none of them, so each must match the
    // library's real signature.
    Device (*Initialize)(void*, const void*);
    void (*Terminate)(Device);
    Sound (*OpenMem)(Device, const void*, int);
    int (*Play)(Sound, int);
    int (*Stop)(Sound, int);
    int (*IsPlaying)(Sound);
    int (*SetVolume)(Sound, int);
    int (*SetPan)(Sound, int);
    int (*SetFrequency)(Sound, unsigned int);
    void (*Close)(Sound);

    bool Load(const char* path) {
        // Set before dlopen, so that it is in place for whatever the library reads while loading;
        // the 1 replaces a value from the caller's environment.
        setenv("ZARNDSND_OUTPUT", "null", 1);
        // RTLD_NOW makes unresolved symbols fail here and not in the middle of a measurement. The
        // handle is never closed, so the pointers stay valid until the process ends.
        void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            std::fprintf(stderr, "%s\n", dlerror());
            return false;
        }
        auto find = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(module, name));
            return function != nullptr;
        };
        // Stops at the first name not found, so a build that lacks any one of these is refused,
        // even if the scene would not call it.
        return find(Initialize, "DSoundInitialize") && find(Terminate, "DSoundTerminate") &&
               find(OpenMem, "DSoundOpenMem") && find(Play, "DSoundPlay") && find(Stop, "DSoundStop") &&
               find(IsPlaying, "DSoundIsPlaying") && find(SetVolume, "DSoundSetVolume") &&
               find(SetPan, "DSoundSetPan") && find(SetFrequency, "DSoundSetFrequency") &&
               find(Close, "DSoundClose");
    }
};

// A made-up, non-null handle, different for each index: Window(1) is 0x10010, Window(2) is
// 0x10020.
inline void* Window(std::uintptr_t index) { return reinterpret_cast<void*>(0x10000 + index * 16); }

// Totals over a span, not rates; callers divide by wall_seconds. InChild sends it as raw bytes, so
// keep it free of pointers and owning members.
struct Usage {
    double cpu_seconds = 0;
    double switches = 0;
    double wall_seconds = 0;
};

inline double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// The whole process's usage while `seconds` pass, calling `tick` every 10 ms
// if there is one.
inline Usage Measure(double seconds, const std::function<void()>& tick) {
    rusage before{};
    rusage after{};
    // RUSAGE_SELF adds up all threads of the process, so the library's own threads count, and so
    // does the work done in `tick`.
    getrusage(RUSAGE_SELF, &before);
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    if (!tick) {
        std::this_thread::sleep_until(end);
    } else {
        // Deadlines are counted from `start`, so the time `tick` takes does not add up as drift;
        // after a slow one, sleep_until returns at once until the loop has caught up.
        for (auto next = start; next < end; next += std::chrono::milliseconds(10)) {
            tick();
            std::this_thread::sleep_until(next);
        }
    }
    getrusage(RUSAGE_SELF, &after);
    Usage usage;
    // The time that really passed, which may exceed `seconds` when the last tick or wake-up is
    // late.
    usage.wall_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    usage.cpu_seconds = Seconds(after.ru_utime) + Seconds(after.ru_stime) - Seconds(before.ru_utime) -
                        Seconds(before.ru_stime);
    // The measuring thread's own sleep is one voluntary switch.
    usage.switches = static_cast<double>(after.ru_nvcsw + after.ru_nivcsw - before.ru_nvcsw - before.ru_nivcsw);
    return usage;
}

// The empty function tests false, which selects the single long sleep.
inline Usage Measure(double seconds) { return Measure(seconds, {}); }

// SDL and SDL_mixer, as far as this program needs them.
struct Mixer {
    int (*Init)(std::uint32_t);
    void (*Quit)();
    int (*OpenAudio)(int, std::uint16_t, int, int);
    int (*AllocateChannels)(int);
    void* (*QuickLoadRaw)(std::uint8_t*, std::uint32_t);
    int (*PlayChannelTimed)(int, void*, int, int);
    void (*CloseAudio)();
    int (*HaltChannel)(int);
    int (*Playing)(int);
    int (*Volume)(int, int);
    int (*SetPanning)(int, std::uint8_t, std::uint8_t);

    bool Load() {
        // SDL goes first and RTLD_GLOBAL, so its symbols are available to the mixer library loaded
        // next.
        void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
        void* mixer = dlopen("libSDL2_mixer-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
        if (sdl == nullptr || mixer == nullptr) return false;
        auto find = [](void* module, auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(module, name));
            return function != nullptr;
        };
        return find(sdl, Init, "SDL_Init") && find(sdl, Quit, "SDL_Quit") &&
               find(mixer, OpenAudio, "Mix_OpenAudio") && find(mixer, AllocateChannels, "Mix_AllocateChannels") &&
               find(mixer, QuickLoadRaw, "Mix_QuickLoad_RAW") &&
               find(mixer, PlayChannelTimed, "Mix_PlayChannelTimed") && find(mixer, CloseAudio, "Mix_CloseAudio") &&
               find(mixer, HaltChannel, "Mix_HaltChannel") && find(mixer, Playing, "Mix_Playing") &&
               find(mixer, Volume, "Mix_Volume") && find(mixer, SetPanning, "Mix_SetPanning");
    }
};

// Nearest rank on a sorted copy; `values` must not be empty. With 200 values, 0.5 gives index 100
// (99.5 + 0.5) and 0.99 gives 197 (197.51 cut down).
inline double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Runs `work` in a child process and brings its result back through a pipe.
template <typename Result, typename Work>
bool InChild(Result* result, Work work) {
    int ends[2];
    if (pipe(ends) != 0) return false;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        close(ends[0]);
        Result value{};
        const bool ok = work(&value);
        if (ok && write(ends[1], &value, sizeof value) != static_cast<ssize_t>(sizeof value)) _exit(2);
        // _exit skips the flush of stdio buffers copied from the parent, which would otherwise
        // print its pending output twice.
        _exit(ok ? 0 : 1);
    }
    // With the parent's write end still open, read would never see end of file when a child fails
    // without writing.
    close(ends[1]);
    const bool read_all = read(ends[0], result, sizeof *result) == static_cast<ssize_t>(sizeof *result);
    close(ends[0]);
    int status = 0;
    // Reaps the child; a result counts only if it arrived whole and the child exited with 0.
    waitpid(child, &status, 0);
    return read_all && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace zarndsnd::bench
