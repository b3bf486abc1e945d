// The process CPU time 32 looping 48 kHz stereo buffers cost on one device
// object, mixed by its own thread in real time, on the null output or any
// other a ZARNDSND_OUTPUT value names (alsa, alsa:NAME, pulse, ...), so that
// outputs can be compared on the same scene.
//   engine_cpu [seconds=10] [buffers=32] [output=null]
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "engine_buffers.h"

namespace {

double Seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const int count = argc > 2 ? std::atoi(argv[2]) : 32;
    const char* output = argc > 3 ? argv[3] : "null";
    IDirectSound* device = zarndsnd::bench::MakeDevice(output);
    if (device == nullptr) {
        std::fprintf(stderr, "the output %s does not open\n", output);
        return 1;
    }
    DSBUFFERDESC description{20, DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
    LPDIRECTSOUNDBUFFER primary = nullptr;
    if (device->CreateSoundBuffer(&description, &primary, nullptr) != DS_OK) return 1;
    primary->Play(0, 0, DSBPLAY_LOOPING);
    auto buffers = zarndsnd::bench::MakeNoiseBuffers(device, count, 48000, 48000);
    for (IDirectSoundBuffer* buffer : buffers) buffer->Play(0, 0, DSBPLAY_LOOPING);

    const double wall_start = Seconds(CLOCK_MONOTONIC);
    const double cpu_start = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_start;
    const double wall = Seconds(CLOCK_MONOTONIC) - wall_start;
    std::printf("%s, %d looping buffers: %.1f ms CPU over %.2f s = %.3f%% of one core\n", output, count, cpu * 1e3, wall,
                100.0 * cpu / wall);

    for (IDirectSoundBuffer* buffer : buffers) buffer->Release();
    primary->Release();
    device->Release();
    return 0;
}
