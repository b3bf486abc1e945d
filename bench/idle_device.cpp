// Context switches and CPU of a process that holds one device with a sound
// loaded and nothing playing, for each zarndsnd shared library named on the
// command line (a build of the landed code beside this one, say), each in a
// child process of its own, beside a floor: a child that only sleeps.
//   idle_device [seconds=10] LIBRARY...
// The output is ZARNDSND_OUTPUT, or the null output when that is unset.
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "silent_wave.h"
#include "zarndsnd.h"

namespace {

struct Usage {
    double switches;  // voluntary and involuntary
    double cpu_seconds;
};

Usage Now() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return Usage{static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw),
                 usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6};
}

// In the child: loads `library` (or nothing, for the floor), sets up the idle
// device and reports over `seconds`. Exit status 0 on success.
int Measure(const char* library, double seconds) {
    void* handle = nullptr;
    DSNDDEVICE device = nullptr;
    void (*terminate)(DSNDDEVICE) = nullptr;
    if (library != nullptr) {
        handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            std::fprintf(stderr, "%s\n", dlerror());
            return 1;
        }
        auto initialize = reinterpret_cast<DSNDDEVICE (*)(void*, const void*)>(dlsym(handle, "DSoundInitialize"));
        auto open = reinterpret_cast<DSNDSOUND (*)(DSNDDEVICE, const void*, int)>(dlsym(handle, "DSoundOpenMem"));
        terminate = reinterpret_cast<void (*)(DSNDDEVICE)>(dlsym(handle, "DSoundTerminate"));
        if (initialize == nullptr || open == nullptr || terminate == nullptr) return 1;
        static int window;
        device = initialize(&window, nullptr);
        // A tenth of a second of stereo silence at 48000 Hz.
        const std::vector<std::uint8_t> image = SilentWave(48000, 2, 4800);
        if (device == nullptr || open(device, image.data(), static_cast<int>(image.size())) == nullptr) return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // settled
    const auto wall_start = std::chrono::steady_clock::now();
    const Usage start = Now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const Usage end = Now();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    std::printf("%-60s %8.1f switches/s  %7.3f%% of one core\n", library != nullptr ? library : "(floor: sleep only)",
                (end.switches - start.switches) / wall, 100.0 * (end.cpu_seconds - start.cpu_seconds) / wall);
    std::fflush(stdout);
    if (device != nullptr) terminate(device);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    double seconds = 10.0;
    if (argc > 1 && std::strtod(argv[1], nullptr) > 0) {
        seconds = std::strtod(argv[1], nullptr);
        first = 2;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: idle_device [seconds] LIBRARY...\n");
        return 2;
    }
    setenv("ZARNDSND_OUTPUT", "null", 0);
    std::vector<const char*> runs = {nullptr};
    for (int i = first; i < argc; ++i) runs.push_back(argv[i]);
    int failures = 0;
    for (const char* library : runs) {
        const pid_t child = fork();
        if (child == 0) _exit(Measure(library, seconds));
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "%s: failed\n", library != nullptr ? library : "floor");
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
