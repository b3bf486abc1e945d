// What starting and stopping sounds costs: the caller's time in DSoundPlay
// (a sound never played, one stopped after an earlier play, one restarted
// while it plays), DSoundStop and the setters, with 30 other voices playing;
// then the whole process's CPU for 1000 plays a second of 32 sounds of 50 ms,
// and its CPU per play for 1024 one-shots of 100 ms on 32 devices, each
// played again as soon as it has ended. Beside SDL_mixer's nearest calls on
// its dummy driver (48 kHz, 480-frame chunks), all in the same run.
//
//   play_cost [--seconds S] [--trials N] [NAME=LIBRARY ...]
//
// Each library is loaded with dlopen, so a build and an older one are
// measured side by side; with no library named, the one built beside this
// program is. Every figure comes from a process of its own, on the null
// output.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "process_support.h"

namespace {

using namespace zarndsnd::bench;

enum CallKind {
    kNeverPlayed,
    kNeverPlayedLooped,
    kStopped,
    kRestart,
    kStop,
    kSetFrequency,
    kIsPlaying,
    kSetVolume,
    kSetPan,
    kCallKinds
};
const char* const kCallNames[kCallKinds] = {"Play, never played", "Play(1), never played", "Play, stopped",
                                            "Play, restarting",   "Stop(s, 0)",            "SetFrequency",
                                            "IsPlaying",          "SetVolume",             "SetPan"};

// Microseconds per kind of call. A kind that was not timed keeps 0 in both arrays, which main
// prints as "-"; `failures` counts plays that did not return 1.
struct CallCosts {
    double p50[kCallKinds] = {};
    double p99[kCallKinds] = {};
    int failures = 0;
};

double Microseconds(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The clock is read again before push_back runs, so growth of the vector is not part of the
// sample. Only the call itself and the two clock reads are.
template <typename Call>
void Time(std::vector<double>& into, Call call) {
    const Clock::time_point start = Clock::now();
    call();
    into.push_back(Microseconds(start));
}

// Kinds without samples are skipped, leaving their zeros in place. That is how SDL_mixer's column
// shows no SetFrequency figure.
void Summarise(std::vector<double> (&samples)[kCallKinds], CallCosts* costs) {
    for (int k = 0; k < kCallKinds; ++k) {
        if (samples[k].empty()) continue;
        costs->p50[k] = Percentile(samples[k], 0.5);
        costs->p99[k] = Percentile(samples[k], 0.99);
    }
}

constexpr int kOtherVoices = 30;
constexpr int kShotFrames = kRate / 20;  // 50 ms

bool OursCalls(const char* path, int trials, CallCosts* costs) {
    Library library{};
    if (!library.Load(path)) return false;
    Library::Device device = library.Initialize(Window(1), nullptr);
    if (device == nullptr) return false;
    const Bytes looped = StereoImage(kRate / 4);
    const Bytes shot = StereoImage(kShotFrames);
    for (int v = 0; v < kOtherVoices; ++v) {
        Library::Sound voice = library.OpenMem(device, looped.data(), static_cast<int>(looped.size()));
        if (voice == nullptr || library.Play(voice, 1) != 1) return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<double> samples[kCallKinds];
    auto idle = [&](Library::Sound sound) {
        while (library.IsPlaying(sound) != 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    for (int trial = 0; trial < trials; ++trial) {
        Library::Sound s = library.OpenMem(device, shot.data(), static_cast<int>(shot.size()));
        if (s == nullptr) return false;
        int played = 0;
        Time(samples[kNeverPlayed], [&] { played += library.Play(s, 0); });
        // Long enough for its thread to have started the buffer and gone to sleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Time(samples[kRestart], [&] { played += library.Play(s, 0); });
        // Each timed call finds the thread asleep again.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Time(samples[kSetFrequency], [&] { library.SetFrequency(s, 44100); });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Time(samples[kIsPlaying], [&] { library.IsPlaying(s); });
        Time(samples[kSetVolume], [&] { library.SetVolume(s, -100); });
        Time(samples[kSetPan], [&] { library.SetPan(s, 100); });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Time(samples[kStop], [&] { library.Stop(s, 0); });
        idle(s);
        Time(samples[kStopped], [&] { played += library.Play(s, 0); });
        library.Stop(s, 0);
        idle(s);
        library.Close(s);
        // A first play that is looped makes the buffer anew, without the tail.
        Library::Sound l = library.OpenMem(device, shot.data(), static_cast<int>(shot.size()));
        if (l == nullptr) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Time(samples[kNeverPlayedLooped], [&] { played += library.Play(l, 1); });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        library.Stop(l, 0);
        idle(l);
        library.Close(l);
        costs->failures += 4 - played;
    }
    library.Terminate(device);
    Summarise(samples, costs);
    return true;
}

// Owns the mixer session for one measurement. Open must succeed before Chunk or any playing call
// is used; the destructor closes the session on every return path.
struct Sdl {
    Mixer mixer{};
    bool Open(int channels) {
        // Set before Init, since SDL picks its audio driver when the audio subsystem starts. The
        // last argument replaces a value the caller's environment may hold.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        constexpr std::uint32_t kSdlInitAudio = 0x10;
        constexpr std::uint16_t kAudioS16 = 0x8010;
        if (!mixer.Load() || mixer.Init(kSdlInitAudio) != 0) return false;
        if (mixer.OpenAudio(kRate, kAudioS16, 2, 480) != 0) return false;
        // SDL_mixer starts with 8 channels, too few for these scenes: SdlCalls keeps 30 looping
        // and needs one more for the shot.
        mixer.AllocateChannels(channels);
        return true;
    }
    // Samples stay owned by the caller, as Mix_QuickLoad_RAW wants.
    void* Chunk(std::vector<std::uint8_t>& samples) {
        return mixer.QuickLoadRaw(samples.data(), static_cast<std::uint32_t>(samples.size()));
    }
    // The pointers are tested because Open may have failed in Load, before they were filled in.
    ~Sdl() {
        if (mixer.CloseAudio != nullptr) mixer.CloseAudio();
        if (mixer.Quit != nullptr) mixer.Quit();
    }
};

bool SdlCalls(int trials, CallCosts* costs) {
    Sdl sdl;
    if (!sdl.Open(64)) return false;
    Mixer& m = sdl.mixer;
    std::vector<std::uint8_t> looped = Noise(kRate);
    std::vector<std::uint8_t> shot = Noise(kShotFrames * 4);
    void* loop_chunk = sdl.Chunk(looped);
    void* shot_chunk = sdl.Chunk(shot);
    if (loop_chunk == nullptr || shot_chunk == nullptr) return false;
    for (int c = 0; c < kOtherVoices; ++c) m.PlayChannelTimed(c, loop_chunk, -1, -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<double> samples[kCallKinds];
    for (int trial = 0; trial < trials; ++trial) {
        int channel = -1;
        Time(samples[kNeverPlayed], [&] { channel = m.PlayChannelTimed(-1, shot_chunk, 0, -1); });
        if (channel < 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Time(samples[kRestart], [&] { m.PlayChannelTimed(channel, shot_chunk, 0, -1); });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Time(samples[kIsPlaying], [&] { m.Playing(channel); });
        Time(samples[kSetVolume], [&] { m.Volume(channel, 100); });
        Time(samples[kSetPan], [&] { m.SetPanning(channel, 200, 55); });
        Time(samples[kStop], [&] { m.HaltChannel(channel); });
    }
    Summarise(samples, costs);
    // The same call: SDL_mixer has no play mode to lay a chunk out for.
    for (CallKind same : {kStopped, kNeverPlayedLooped}) {
        costs->p50[same] = costs->p50[kNeverPlayed];
        costs->p99[same] = costs->p99[kNeverPlayed];
    }
    return true;
}

// `plays` counts attempts, so it includes those counted in `failures`.
struct SceneCost {
    Usage usage;
    double plays = 0;
    double failures = 0;
};

// Calls `play(i)` once a millisecond for `seconds`, i counting up.
template <typename Play>
Usage OncePerMillisecond(double seconds, Play play) {
    // The total is fixed in advance: 4 seconds give at most 4000 plays, even if the ticks run on
    // longer.
    const int count = static_cast<int>(seconds * 1000);
    int i = 0;
    const Clock::time_point start = Clock::now();
    return Measure(seconds, [&] {
        // Measure ticks every 10 ms: the plays due since the last tick.
        const auto due = std::min<std::int64_t>(
            count, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count() + 1);
        // At 0 ms `due` is 1 and play 0 is made; a tick at 10 ms finds `due` at 11 and makes plays
        // 1 to 10. The sleep after each spreads them over the tick instead of sending them in one
        // burst, and a late tick catches up.
        for (; i < due; ++i) {
            play(i);
            std::this_thread::sleep_for(std::chrono::microseconds(900));
        }
    });
}

constexpr int kSceneSounds = 32;

// Plays the 32 sounds in turn, one per millisecond. A sound comes round again after 32 ms but
// lasts 50, so after the first round the plays are mostly restarts of sounds still playing.
bool OursThousandPlays(const char* path, double seconds, SceneCost* cost) {
    Library library{};
    if (!library.Load(path)) return false;
    Library::Device device = library.Initialize(Window(1), nullptr);
    if (device == nullptr) return false;
    std::vector<Library::Sound> sounds;
    for (int s = 0; s < kSceneSounds; ++s) {
        // Each image is one 4-byte frame longer than the one before, so no two of the 32 have the
        // same length.
        const Bytes image = WaveBuilder().Format(Pcm(2, kRate, 16)).Data(Noise(kShotFrames * 4 + s * 4)).Build();
        sounds.push_back(library.OpenMem(device, image.data(), static_cast<int>(image.size())));
        if (sounds.back() == nullptr) return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cost->usage = OncePerMillisecond(seconds, [&](int i) {
        cost->plays += 1;
        if (library.Play(sounds[i % kSceneSounds], 0) != 1) cost->failures += 1;
    });
    library.Terminate(device);
    return true;
}

// Sound n stays on channel n, with as many channels as sounds, so coming round again restarts it
// in place as in OursThousandPlays.
bool SdlThousandPlays(double seconds, SceneCost* cost) {
    Sdl sdl;
    if (!sdl.Open(kSceneSounds)) return false;
    std::vector<std::vector<std::uint8_t>> samples;
    std::vector<void*> chunks;
    for (int s = 0; s < kSceneSounds; ++s) samples.push_back(Noise(kShotFrames * 4 + s * 4));
    for (auto& piece : samples) chunks.push_back(sdl.Chunk(piece));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cost->usage = OncePerMillisecond(seconds, [&](int i) {
        cost->plays += 1;
        if (sdl.mixer.PlayChannelTimed(i % kSceneSounds, chunks[i % kSceneSounds], 0, -1) < 0) cost->failures += 1;
    });
    return true;
}

constexpr int kReplayDevices = 32;
constexpr int kReplayVoices = 32;

// Keeps 1024 one-shots going, 32 on each of 32 devices, by sweeping all of them at each tick and
// replaying those that have ended. A sound waits for the next sweep before it starts again, so the
// number of plays varies between runs and main divides the CPU time by it.
bool OursReplays(const char* path, double seconds, SceneCost* cost) {
    Library library{};
    if (!library.Load(path)) return false;
    const Bytes image = StereoImage(kRate / 10);
    std::vector<Library::Device> devices;
    std::vector<Library::Sound> sounds;
    for (int d = 0; d < kReplayDevices; ++d) {
        devices.push_back(library.Initialize(Window(d + 1), nullptr));
        if (devices.back() == nullptr) return false;
        for (int v = 0; v < kReplayVoices; ++v) {
            sounds.push_back(library.OpenMem(devices.back(), image.data(), static_cast<int>(image.size())));
            if (sounds.back() == nullptr || library.Play(sounds.back(), 0) != 1) return false;
        }
    }
    // Longer than the 100 ms sounds, so the opening plays are over and the first sweep finds
    // sounds to start again.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    cost->usage = Measure(seconds, [&] {
        for (Library::Sound sound : sounds) {
            if (library.IsPlaying(sound) != 0) continue;
            cost->plays += 1;
            if (library.Play(sound, 0) != 1) cost->failures += 1;
        }
    });
    for (Library::Device device : devices) library.Terminate(device);
    return true;
}

// One chunk serves all 1024 channels. The opening plays are not checked: a channel that did not
// start is simply found idle by the first sweep, and its retry is counted.
bool SdlReplays(double seconds, SceneCost* cost) {
    constexpr int kChannels = kReplayDevices * kReplayVoices;
    Sdl sdl;
    if (!sdl.Open(kChannels)) return false;
    std::vector<std::uint8_t> samples = Noise(kRate / 10 * 4);
    void* chunk = sdl.Chunk(samples);
    for (int c = 0; c < kChannels; ++c) sdl.mixer.PlayChannelTimed(c, chunk, 0, -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    cost->usage = Measure(seconds, [&] {
        for (int c = 0; c < kChannels; ++c) {
            if (sdl.mixer.Playing(c) != 0) continue;
            cost->plays += 1;
            if (sdl.mixer.PlayChannelTimed(c, chunk, 0, -1) < 0) cost->failures += 1;
        }
    });
    return true;
}

// 100 is one core kept busy for the whole time; several busy threads together can exceed it. 0.2 s
// of CPU over 4 s gives 5.
double CpuShare(const Usage& usage) { return 100.0 * usage.cpu_seconds / usage.wall_seconds; }

// The floor under any call that must hand work to a thread asleep: the
// caller's time to wake one, with nothing else done (a condition variable's
// notify, as the thread layer's events give it).
struct WakeCost {
    double p50 = 0;
    double p99 = 0;
};

bool PlainWake(int trials, WakeCost* cost) {
    std::mutex lock;
    std::condition_variable changed;
    bool go = false;
    bool done = false;
    std::thread sleeper([&] {
        std::unique_lock held(lock);
        for (;;) {
            // The condition is tested under the lock before each sleep, so a notify sent before
            // the thread waits is not lost and a spurious wake-up does nothing.
            changed.wait(held, [&] { return go || done; });
            if (done) return;
            go = false;
        }
    });
    std::vector<double> samples;
    for (int trial = 0; trial < trials; ++trial) {
        // Gives the sleeper time to clear `go` and wait again; otherwise the next sample could
        // time a notify with no thread asleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Time(samples, [&] {
            {
                std::lock_guard held(lock);
                go = true;
            }
            // Sent after the lock is released, so the woken thread need not block on it. Taking
            // the lock is part of the time measured.
            changed.notify_one();
        });
    }
    {
        std::lock_guard held(lock);
        done = true;
    }
    changed.notify_one();
    // The thread uses `lock`, `changed` and both flags by reference, so it must have ended before
    // they go out of scope.
    sleeper.join();
    cost->p50 = Percentile(samples, 0.5);
    cost->p99 = Percentile(samples, 0.99);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // The defaults are 4 seconds per scene and 500 trials per call.
    Options options{4.0, 500, {}};
    if (!ParseOptions(argc, argv, ZARNDSND_LIBRARY_PATH, &options)) return 2;
    const double seconds = options.seconds;
    const int trials = options.trials;
    const auto& libraries = options.libraries;

    std::vector<std::pair<std::string, CallCosts>> calls;
    for (const auto& library : libraries) {
        const std::string& name = library.first;
        const std::string& path = library.second;
        CallCosts costs;
        // A library that fails here loses its column in the table, but the run goes on and its
        // scenes are still tried below.
        if (InChild(&costs, [&](CallCosts* c) { return OursCalls(path.c_str(), trials, c); }))
            calls.emplace_back(name, costs);
        else
            std::printf("%s: calls not measured\n", name.c_str());
    }
    CallCosts sdl_calls;
    const bool have_sdl = InChild(&sdl_calls, [&](CallCosts* c) { return SdlCalls(trials, c); });
    if (have_sdl) calls.emplace_back("SDL_mixer", sdl_calls);
    else std::printf("SDL_mixer not measured (not installed, or its dummy driver failed)\n");

    std::printf("the caller's time per call, us, p50 / p99, %d trials, %d other voices playing\n", trials,
                kOtherVoices);
    std::printf("%-20s", "call");
    for (const auto& [name, costs] : calls) std::printf(" %20s", name.c_str());
    std::printf("\n");
    for (int k = 0; k < kCallKinds; ++k) {
        std::printf("%-20s", kCallNames[k]);
        for (const auto& [name, costs] : calls) {
            // Both figures at 0 mean that the kind was not timed.
            if (costs.p50[k] == 0 && costs.p99[k] == 0)
                std::printf(" %20s", "-");
            else
                std::printf(" %9.1f / %8.1f", costs.p50[k], costs.p99[k]);
        }
        std::printf("\n");
    }
    for (const auto& [name, costs] : calls)
        if (costs.failures != 0) std::printf("%s: %d plays failed\n", name.c_str(), costs.failures);

    WakeCost wake;
    if (InChild(&wake, [&](WakeCost* w) { return PlainWake(trials, w); }))
        std::printf("%-20s %9.1f / %8.1f   (the floor: waking a sleeping thread, nothing else)\n", "a plain wake-up",
                    wake.p50, wake.p99);

    SceneCost sdl_thousand;
    SceneCost sdl_replays;
    // The && chain skips the scenes when SDL_mixer's calls could not be measured, and one failed
    // scene drops both from the tables. The libraries then appear without a ratio.
    const bool sdl_scenes = have_sdl && InChild(&sdl_thousand, [&](SceneCost* c) { return SdlThousandPlays(seconds, c); }) &&
                            InChild(&sdl_replays, [&](SceneCost* c) { return SdlReplays(seconds, c); });
    std::printf("\nwhole process over %.1f s          plays  failed   CPU %%core  switch/s   CPU/SDL\n", seconds);
    auto row = [&](const char* scene, const std::string& who, const SceneCost& cost, const SceneCost* sdl) {
        std::printf("%-22s %-12s %7.0f %7.0f %10.2f %9.0f", scene, who.c_str(), cost.plays, cost.failures,
                    CpuShare(cost.usage), cost.usage.switches / cost.usage.wall_seconds);
        // Shares of wall time are compared, not CPU seconds, so runs of slightly different length
        // still compare. SDL_mixer's own row passes null and gets no ratio.
        if (sdl != nullptr && sdl->usage.cpu_seconds > 0)
            std::printf(" %9.2fx", CpuShare(cost.usage) / CpuShare(sdl->usage));
        std::printf("\n");
    };
    if (sdl_scenes) row("1000 plays/s, 32 sounds", "SDL_mixer", sdl_thousand, nullptr);
    for (const auto& library : libraries) {
        const std::string& name = library.first;
        const std::string& path = library.second;
        SceneCost cost;
        if (InChild(&cost, [&](SceneCost* c) { return OursThousandPlays(path.c_str(), seconds, c); }))
            row("1000 plays/s, 32 sounds", name, cost, sdl_scenes ? &sdl_thousand : nullptr);
    }
    std::printf("\n1024 one-shots of 100 ms on 32 devices, each played again once it ended\n");
    std::printf("%-12s %9s %14s %10s\n", "who", "plays", "CPU us/play", "per SDL");
    // Microseconds of whole-process CPU per play: 0.5 s over 10000 plays is 50. 0 stands for no
    // SDL figure and leaves out the ratio below.
    const double sdl_per_play =
        sdl_scenes && sdl_replays.plays > 0 ? sdl_replays.usage.cpu_seconds * 1e6 / sdl_replays.plays : 0;
    if (sdl_scenes) std::printf("%-12s %9.0f %14.1f\n", "SDL_mixer", sdl_replays.plays, sdl_per_play);
    for (const auto& library : libraries) {
        const std::string& name = library.first;
        const std::string& path = library.second;
        SceneCost cost;
        // A failed child gives no row here, and the remaining libraries are still measured.
        if (!InChild(&cost, [&](SceneCost* c) { return OursReplays(path.c_str(), seconds, c); })) continue;
        const double per_play = cost.plays > 0 ? cost.usage.cpu_seconds * 1e6 / cost.plays : 0;
        std::printf("%-12s %9.0f %14.1f", name.c_str(), cost.plays, per_play);
        if (sdl_per_play > 0) std::printf(" %9.2fx", per_play / sdl_per_play);
        std::printf("\n");
    }
    return 0;
}
