// What a desktop user meets on a sound server: from the play call to the
// sound's first sample in the sink's monitor while other voices play, and
// the CPU of 32 looping voices, the client's and the server's, with the
// streams the server found empty meanwhile. The library (any builds of it,
// loaded with dlopen) beside SDL_mixer and OpenAL Soft, each in a process of
// its own, on one private daemon (tests/support/pulse-server) whose null
// sink a silent client keeps at low latency, as a desktop's is while
// anything plays.
//   pulse_latency [--plays N] [--seconds S] [LIBRARY...]
// With no library named, the one built beside this program.
#include <AL/al.h>
#include <AL/alc.h>
#include <SDL.h>
#include <SDL_mixer.h>
#include <fcntl.h>
#include <pulse/simple.h>
#include <signal.h>
#include <spawn.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>

#include "process_support.h"

extern char** environ;

namespace {

using namespace zarndsnd::bench;
using namespace std::chrono_literals;

constexpr std::uint32_t kProbeFrames = kRate * 30 / 1000;
constexpr float kLoud = 0.01f;

// 30 ms of a tone, loud from its first frame; or silence; or quiet noise.
Bytes Probe() {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t i = 0; i < kProbeFrames; ++i) {
        const auto v = static_cast<std::int16_t>(16000 * std::sin(2 * M_PI * 1000 * (i + 0.5) / kRate));
        for (int c = 0; c < 2; ++c) {
            bytes.push_back(static_cast<std::uint8_t>(v));
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
        }
    }
    return WaveBuilder().Format(Pcm(2, kRate, 16)).Data(bytes).Build();
}
Bytes Silence() { return WaveBuilder().Format(Pcm(2, kRate, 16)).Data(std::vector<std::uint8_t>(kRate / 5 * 4)).Build(); }
Bytes QuietNoise() {
    std::vector<std::uint8_t> bytes = Noise(kRate / 2 * 4);
    for (std::size_t i = 1; i < bytes.size(); i += 2) bytes[i] = static_cast<std::uint8_t>(static_cast<std::int8_t>(bytes[i]) / 32);
    return WaveBuilder().Format(Pcm(2, kRate, 16)).Data(bytes).Build();
}

// The sink's monitor, read in pieces of 2 ms: its frame count is the
// server's clock, a piece behind at most.
class Monitor {
public:
    bool Start() {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(kRate), 2};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.fragsize = kRate / 500 * 8;
        int error = 0;
        simple_ = pa_simple_new(nullptr, "pulse_latency", PA_STREAM_RECORD, "out.monitor", "monitor", &spec, nullptr,
                                &attr, &error);
        if (simple_ == nullptr) return false;
        thread_ = std::thread([this] {
            std::vector<float> piece(2 * kRate / 500);
            while (!done_) {
                if (pa_simple_read(simple_, piece.data(), piece.size() * sizeof(float), nullptr) < 0) break;
                std::lock_guard lock(mutex_);
                samples_.insert(samples_.end(), piece.begin(), piece.end());
                frames_.store(samples_.size() / 2);
            }
        });
        return true;
    }
    void Stop() {
        if (simple_ == nullptr) return;
        done_ = true;
        thread_.join();
        pa_simple_free(simple_);
        simple_ = nullptr;
    }
    ~Monitor() { Stop(); }
    std::size_t frames() const { return frames_.load(); }
    // The first loud frame at or after `from`, waiting up to a second for it.
    long FirstLoud(std::size_t from) {
        const auto give_up = Clock::now() + 1s;
        std::size_t looked = from;
        while (Clock::now() < give_up) {
            {
                std::lock_guard lock(mutex_);
                for (; looked < samples_.size() / 2; ++looked)
                    if (std::fabs(samples_[2 * looked]) > kLoud) return static_cast<long>(looked);
            }
            std::this_thread::sleep_for(1ms);
        }
        return -1;
    }

private:
    pa_simple* simple_ = nullptr;
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    std::vector<float> samples_;
    std::atomic<std::size_t> frames_{0};
};

// One library behind the same few calls.
struct Player {
    virtual ~Player() = default;
    virtual bool Open() = 0;
    virtual int Load(const Bytes& image) = 0;  // a sound's index, or -1
    virtual void Play(int sound, bool loop) = 0;
    virtual void Stop(int sound) = 0;
};

struct Zarndsnd final : Player {
    explicit Zarndsnd(const char* path) : path_(path) {}
    ~Zarndsnd() override {
        if (device_ != nullptr) library_.Terminate(device_);
    }
    bool Open() override {
        if (!library_.Load(path_)) return false;
        setenv("ZARNDSND_OUTPUT", "pulse", 1);
        device_ = library_.Initialize(reinterpret_cast<void*>(1), nullptr);
        return device_ != nullptr;
    }
    int Load(const Bytes& image) override {
        void* sound = library_.OpenMem(device_, image.data(), static_cast<int>(image.size()));
        if (sound == nullptr) return -1;
        sounds_.push_back(sound);
        return static_cast<int>(sounds_.size()) - 1;
    }
    void Play(int sound, bool loop) override { library_.Play(sounds_[sound], loop ? 1 : 0); }
    void Stop(int sound) override { library_.Stop(sounds_[sound], 0); }

    const char* path_;
    Library library_{};
    void* device_ = nullptr;
    std::vector<void*> sounds_;
};

struct SdlMixer final : Player {
    ~SdlMixer() override {
        Mix_HaltChannel(-1);
        for (Mix_Chunk* chunk : chunks_) Mix_FreeChunk(chunk);
        Mix_CloseAudio();
        SDL_Quit();
    }
    bool Open() override {
        setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
        // 512 frames: what a game asks for when latency matters.
        if (SDL_Init(SDL_INIT_AUDIO) != 0 || Mix_OpenAudio(kRate, AUDIO_S16SYS, 2, 512) != 0) return false;
        Mix_AllocateChannels(40);
        return true;
    }
    int Load(const Bytes& image) override {
        Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(image.data(), static_cast<int>(image.size())), 1);
        if (chunk == nullptr) return -1;
        chunks_.push_back(chunk);
        channels_.push_back(-1);
        return static_cast<int>(chunks_.size()) - 1;
    }
    void Play(int sound, bool loop) override { channels_[sound] = Mix_PlayChannel(-1, chunks_[sound], loop ? -1 : 0); }
    void Stop(int sound) override {
        if (channels_[sound] >= 0) Mix_HaltChannel(channels_[sound]);
    }
    std::vector<Mix_Chunk*> chunks_;
    std::vector<int> channels_;
};

struct OpenAl final : Player {
    ~OpenAl() override {
        for (ALuint source : sources_) alSourceStop(source);
        if (!sources_.empty()) alDeleteSources(static_cast<ALsizei>(sources_.size()), sources_.data());
        if (!buffers_.empty()) alDeleteBuffers(static_cast<ALsizei>(buffers_.size()), buffers_.data());
        alcMakeContextCurrent(nullptr);
        if (context_ != nullptr) alcDestroyContext(context_);
        if (device_ != nullptr) alcCloseDevice(device_);
    }
    bool Open() override {
        setenv("ALSOFT_DRIVERS", "pulse", 1);
        device_ = alcOpenDevice(nullptr);
        if (device_ == nullptr) return false;
        const ALCint attributes[] = {ALC_FREQUENCY, kRate, 0};
        context_ = alcCreateContext(device_, attributes);
        return context_ != nullptr && alcMakeContextCurrent(context_) == ALC_TRUE;
    }
    int Load(const Bytes& image) override {
        // The samples after the 44-byte header the builder writes.
        ALuint buffer = 0, source = 0;
        alGenBuffers(1, &buffer);
        alBufferData(buffer, AL_FORMAT_STEREO16, image.data() + 44, static_cast<ALsizei>(image.size() - 44), kRate);
        alGenSources(1, &source);
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        if (alGetError() != AL_NO_ERROR) return -1;
        buffers_.push_back(buffer);
        sources_.push_back(source);
        return static_cast<int>(sources_.size()) - 1;
    }
    void Play(int sound, bool loop) override {
        alSourcei(sources_[sound], AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
        alSourcePlay(sources_[sound]);
    }
    void Stop(int sound) override { alSourceStop(sources_[sound]); }
    ALCdevice* device_ = nullptr;
    ALCcontext* context_ = nullptr;
    std::vector<ALuint> buffers_;
    std::vector<ALuint> sources_;
};

double ProcessSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), {});
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15) ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double SelfSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Lines of the daemon's log that tell of a stream found empty, but for the
// silent client's (which asks for 5 ms and may underrun on a busy machine).
long Underruns(const std::string& log) {
    std::ifstream file(log);
    std::string line;
    long count = 0;
    while (std::getline(file, line))
        count += line.find("nderrun of '") != std::string::npos && line.find("'/dev/zero'") == std::string::npos;
    return count;
}

// One subject, in this process: prints "median max cpu daemon underruns".
int Child(const std::string& kind, const char* library, int plays, double seconds) {
    std::unique_ptr<Player> player;
    if (kind == "zarndsnd") player = std::make_unique<Zarndsnd>(library);
    else if (kind == "sdl") player = std::make_unique<SdlMixer>();
    else player = std::make_unique<OpenAl>();
    Monitor monitor;
    if (!monitor.Start() || !player->Open()) {
        std::fprintf(stderr, "%s: did not open\n", kind.c_str());
        return 1;
    }
    // Other voices play: silent loops keep the stream running.
    const Bytes silence = Silence();
    const Bytes probe = Probe();
    std::vector<int> others;
    for (int i = 0; i < 4; ++i) others.push_back(player->Load(silence));
    const int shot = player->Load(probe);
    for (int other : others) player->Play(other, true);
    std::this_thread::sleep_for(300ms);
    std::vector<double> latencies;
    std::mt19937 random(25);
    std::uniform_int_distribution<int> pause(40, 120);
    for (int i = 0; i < plays; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        const std::size_t at = monitor.frames();
        player->Play(shot, false);
        const long onset = monitor.FirstLoud(at);
        if (onset >= 0) latencies.push_back((onset - static_cast<long>(at)) * 1000.0 / kRate);
        std::this_thread::sleep_for(60ms);  // the probe has ended
    }
    for (int other : others) player->Stop(other);
    monitor.Stop();

    // 32 looping voices of quiet noise; the monitor is gone, so the server's
    // CPU is the sink's and the streams'.
    const Bytes noise = QuietNoise();
    std::vector<int> loops;
    for (int i = 0; i < 32 - 5; ++i) loops.push_back(player->Load(noise));
    for (int loop : loops) player->Play(loop, true);
    for (int other : others) player->Play(other, true);
    player->Play(shot, true);
    std::this_thread::sleep_for(300ms);
    const pid_t daemon = static_cast<pid_t>(std::atol(std::getenv("PULSE_LATENCY_DAEMON")));
    const std::string log = std::getenv("PULSE_LATENCY_LOG");
    const long runs_before = Underruns(log);
    const double self_before = SelfSeconds(), daemon_before = ProcessSeconds(daemon);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double self = (SelfSeconds() - self_before) / wall * 100;
    const double server = (ProcessSeconds(daemon) - daemon_before) / wall * 100;
    const long underruns = Underruns(log) - runs_before;
    player.reset();

    std::sort(latencies.begin(), latencies.end());
    const double median = latencies.empty() ? -1 : latencies[latencies.size() / 2];
    const double most = latencies.empty() ? -1 : latencies.back();
    std::printf("%zu %.2f %.2f %.2f %.2f %ld\n", latencies.size(), median, most, self, server, underruns);
    return 0;
}

std::string Capture(const std::vector<std::string>& args) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    std::string out;
    char chunk[256];
    ssize_t got;
    while (spawned == 0 && (got = read(pipe_fds[0], chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<std::size_t>(got));
    close(pipe_fds[0]);
    int status = 0;
    if (spawned == 0) waitpid(pid, &status, 0);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    int plays = 30;
    double seconds = 3;
    std::vector<std::string> libraries;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "child" && i + 2 < argc + 1) {
            return Child(argv[i + 1], i + 2 < argc ? argv[i + 2] : "", std::atoi(std::getenv("PULSE_LATENCY_PLAYS")),
                         std::atof(std::getenv("PULSE_LATENCY_SECONDS")));
        }
        if (arg == "--plays" && i + 1 < argc) plays = std::atoi(argv[++i]);
        else if (arg == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
        else libraries.push_back(arg);
    }
    if (libraries.empty()) libraries.push_back(ZARNDSND_LIBRARY_PATH);

    char directory[] = "/tmp/zarndsnd-pulse-latency-XXXXXX";
    if (mkdtemp(directory) == nullptr) return 1;
    const std::string dir = directory;
    setenv("PULSE_SERVER_LOG_LEVEL", "debug", 1);
    setenv("PULSE_SERVER_OWNER", std::to_string(getpid()).c_str(), 1);
    if (Capture({"/bin/sh", "-c", std::string(ZARNDSND_PULSE_SERVER_SCRIPT) + " start " + dir + " >&2; echo done"}) !=
        "done\n")
        return 1;
    setenv("PULSE_SERVER", ("unix:" + dir + "/pulse/native").c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", (dir + "/client.conf").c_str(), 1);
    std::ifstream pid_file(dir + "/pulseaudio.pid");
    std::string daemon;
    pid_file >> daemon;
    setenv("PULSE_LATENCY_DAEMON", daemon.c_str(), 1);
    setenv("PULSE_LATENCY_LOG", (dir + "/pulseaudio.log").c_str(), 1);
    setenv("PULSE_LATENCY_PLAYS", std::to_string(plays).c_str(), 1);
    setenv("PULSE_LATENCY_SECONDS", std::to_string(seconds).c_str(), 1);

    // The sink kept at low latency by a silent client of its own.
    std::vector<std::string> keeper_args = {"pacat", "--playback", "--device=out", "--raw", "--format=float32le",
                                            "--rate=48000", "--channels=2", "--latency-msec=5", "/dev/zero"};
    std::vector<char*> keeper_argv;
    for (std::string& arg : keeper_args) keeper_argv.push_back(arg.data());
    keeper_argv.push_back(nullptr);
    pid_t keeper = -1;
    posix_spawnp(&keeper, "pacat", nullptr, nullptr, keeper_argv.data(), environ);
    std::this_thread::sleep_for(500ms);

    std::printf("Play -> first sample in the monitor (%d plays, 4 other voices playing), and %g s of 32 looping voices\n",
                plays, seconds);
    std::printf("%-44s %6s %7s %7s %9s %9s %9s\n", "", "heard", "median", "max", "client", "daemon", "underruns");
    std::printf("%-44s %6s %7s %7s %9s %9s %9s\n", "", "", "ms", "ms", "CPU %", "CPU %", "");
    struct Row {
        std::string name;
        std::string kind;
        std::string library;
    };
    std::vector<Row> rows = {{"SDL_mixer (512 frames)", "sdl", ""}, {"OpenAL Soft", "openal", ""}};
    for (const std::string& library : libraries) rows.push_back({"zarndsnd " + library, "zarndsnd", library});
    double sdl_median = 0;
    for (const Row& row : rows) {
        const std::string out = Capture({"/proc/self/exe", "child", row.kind, row.library});
        std::istringstream fields(out);
        std::size_t heard = 0;
        double median = -1, most = -1, client = 0, server = 0;
        long underruns = 0;
        fields >> heard >> median >> most >> client >> server >> underruns;
        if (row.kind == "sdl") sdl_median = median;
        std::string name = row.name.size() > 44 ? "..." + row.name.substr(row.name.size() - 41) : row.name;
        std::printf("%-44s %6zu %7.2f %7.2f %9.2f %9.2f %9ld", name.c_str(), heard, median, most, client, server, underruns);
        if (sdl_median > 0 && row.kind != "sdl") std::printf("   (%.2f x SDL_mixer's median)", median / sdl_median);
        std::printf("\n");
    }
    if (keeper > 0) {
        kill(keeper, SIGTERM);
        waitpid(keeper, nullptr, 0);
    }
    Capture({ZARNDSND_PULSE_SERVER_SCRIPT, "stop", dir});
    Capture({"rm", "-rf", dir});
    return 0;
}
