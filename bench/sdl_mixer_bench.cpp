// The engine's whole mix beside SDL_mixer's, in the same run: 32 voices
// looping 16-bit stereo noise recorded at 44100 Hz, mixed to 48000 Hz stereo in
// periods of 480 frames. Every figure is the median CPU time of the mixing
// thread per period, less what an empty mix of the same periods costs, per
// output frame and voice; the engine's is given through its filter and
// through the cubic interpolation it replaced.
//
// SDL_mixer runs on SDL's dummy audio driver and converts the chunk to the
// device's rate once, when it loads it; its mixing thread's CPU time is read
// after each period by a post-mix hook. The engine renders on this thread
// through its render seam, resampling every period.
//   sdl_mixer_bench [seconds=3] [voices=32]
#include <SDL.h>
#include <SDL_mixer.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "engine_buffers.h"
#include "platform/linux/engine/resampler.h"
#include "platform/linux/engine/seams.h"

namespace {

constexpr int kRate = 48000;
constexpr int kPeriod = 480;
constexpr std::uint32_t kSourceRate = 44100;
constexpr std::uint32_t kSourceFrames = 12000;

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// CPU time of SDL's mixing thread per period, from one post-mix call to the
// next: written by that thread only while `recording`, read after it stops.
struct PeriodClock {
    static constexpr int kMost = 4096;
    double costs[kMost] = {};
    std::atomic<int> count{0};
    std::atomic<bool> recording{false};
    double last = -1;  // the mixing thread's own
};

void PostMix(void* data, Uint8*, int) {
    auto* clock = static_cast<PeriodClock*>(data);
    const double now = ThreadSeconds();
    if (clock->recording && clock->last >= 0) {
        const int at = clock->count.load();
        if (at < PeriodClock::kMost) {
            clock->costs[at] = now - clock->last;
            clock->count.store(at + 1);
        }
    }
    clock->last = now;
}

// The median of `costs`, in ns: what a period costs when nothing else on
// the machine gets in the way.
double Median(std::vector<double> costs) {
    if (costs.empty()) return 0;
    std::nth_element(costs.begin(), costs.begin() + costs.size() / 2, costs.end());
    return costs[costs.size() / 2] * 1e9;
}

// SDL_mixer's mixing thread, ns per period, over `seconds`.
double SdlPeriodCost(PeriodClock& clock, double seconds) {
    clock.count = 0;
    clock.recording = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    clock.recording = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a period under way ends
    return Median(std::vector<double>(clock.costs, clock.costs + clock.count.load()));
}

std::vector<std::uint8_t> NoiseWave() {
    std::vector<std::uint8_t> wave(44 + kSourceFrames * 4);
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(wave.data() + at, &v, 4); };
    auto put16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(wave.data() + at, &v, 2); };
    std::memcpy(wave.data(), "RIFF", 4);
    put32(4, static_cast<std::uint32_t>(wave.size() - 8));
    std::memcpy(wave.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 2);
    put32(24, kSourceRate);
    put32(28, kSourceRate * 4);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(wave.data() + 36, "data", 4);
    put32(40, kSourceFrames * 4);
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> noise(-8000, 8000);
    for (std::size_t i = 0; i < 2 * std::size_t{kSourceFrames}; ++i)
        put16(44 + 2 * i, static_cast<std::uint16_t>(static_cast<std::int16_t>(noise(random))));
    return wave;
}

// The engine's render of `voices` looping buffers, ns per period of this
// thread's CPU time (the median of `periods` periods), through the filter or
// through the cubic it replaced.
double EnginePeriodCost(int voices, int periods, bool cubic) {
    zarndsnd::engine::SetCubicBaseline(cubic);
    IDirectSound* device = zarndsnd::bench::MakeNullDevice();
    if (device == nullptr) return 0;
    auto buffers = zarndsnd::bench::MakeNoiseBuffers(device, voices, kSourceRate, kSourceFrames);
    for (IDirectSoundBuffer* buffer : buffers) buffer->Play(0, 0, DSBPLAY_LOOPING);
    std::vector<std::int16_t> out(2 * kPeriod);
    for (int i = 0; i < 50; ++i) zarndsnd::engine::seams::RenderDevice(device, out.data(), kPeriod);
    std::vector<double> costs;
    for (int i = 0; i < periods; ++i) {
        const double start = ThreadSeconds();
        zarndsnd::engine::seams::RenderDevice(device, out.data(), kPeriod);
        costs.push_back(ThreadSeconds() - start);
    }
    for (IDirectSoundBuffer* buffer : buffers) buffer->Release();
    device->Release();
    zarndsnd::engine::SetCubicBaseline(false);
    return Median(costs);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    const int voices = argc > 2 ? std::atoi(argv[2]) : 32;
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (SDL_Init(SDL_INIT_AUDIO) != 0 || Mix_OpenAudio(kRate, AUDIO_S16SYS, 2, kPeriod) != 0) {
        std::fprintf(stderr, "SDL_mixer: %s\n", SDL_GetError());
        return 1;
    }
    int rate = 0, channels = 0;
    Uint16 format = 0;
    Mix_QuerySpec(&rate, &format, &channels);
    Mix_AllocateChannels(voices);
    const std::vector<std::uint8_t> wave = NoiseWave();
    Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(wave.data(), static_cast<int>(wave.size())), 1);
    if (chunk == nullptr) {
        std::fprintf(stderr, "SDL_mixer: %s\n", SDL_GetError());
        return 1;
    }
    PeriodClock clock;
    Mix_SetPostMix(PostMix, &clock);
    const double sdl_empty = SdlPeriodCost(clock, seconds / 3);
    for (int i = 0; i < voices; ++i) Mix_PlayChannel(-1, chunk, -1);
    const double sdl_full = SdlPeriodCost(clock, seconds);
    const int playing = Mix_Playing(-1);
    Mix_HaltChannel(-1);
    Mix_SetPostMix(nullptr, nullptr);
    Mix_FreeChunk(chunk);
    Mix_CloseAudio();
    SDL_Quit();

    const int periods = static_cast<int>(seconds * kRate / kPeriod);
    const double engine_empty = EnginePeriodCost(0, periods, false);
    const double engine_full = EnginePeriodCost(voices, periods, false);
    const double cubic_full = EnginePeriodCost(voices, periods, true);

    const double per = static_cast<double>(kPeriod) * voices;
    const double sdl = (sdl_full - sdl_empty) / per;
    const double engine = (engine_full - engine_empty) / per;
    const double cubic = (cubic_full - engine_empty) / per;
    std::printf("SDL_mixer %d Hz, %d channels, format 0x%x: %d voices playing\n", rate, channels, format, playing);
    std::printf("median ns per period (480 frames): empty, with %d voices -> ns per frame and voice\n", voices);
    std::printf("SDL_mixer:      %8.0f %9.0f -> %6.2f\n", sdl_empty, sdl_full, sdl);
    std::printf("engine, filter: %8.0f %9.0f -> %6.2f  (%.2f x SDL_mixer)\n", engine_empty, engine_full, engine,
                engine / sdl);
    std::printf("engine, cubic:  %8.0f %9.0f -> %6.2f  (%.2f x SDL_mixer)\n", engine_empty, cubic_full, cubic,
                cubic / sdl);
    return 0;
}
