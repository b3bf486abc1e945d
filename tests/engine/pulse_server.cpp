#include "pulse_server.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <thread>

extern char** environ;

namespace zarndsnd::engine::testing {

namespace {

using namespace std::chrono_literals;

std::string MakeDirectory() {
    // A writable array, because mkdtemp replaces the X's in place.
    char name[] = "/tmp/zarndsnd-pulse-XXXXXX";
    if (::mkdtemp(name) == nullptr) throw std::runtime_error("cannot create a temporary directory");
    return name;
}

// Runs `args` to its end; its exit status, or -1.
int RunToEnd(const std::vector<std::string>& args, const char* output = nullptr) {
    std::vector<char*> argv;
    // The pointers borrow from `args`, which must stay unchanged until the spawn returns.
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output != nullptr) posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error rather than setting errno; there is no child to wait for
    // then.
    if (spawned != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A child ended by a signal has no exit status, so it too gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace

PulseServer::PulseServer() : directory_(MakeDirectory()) {}

PulseServer::~PulseServer() {
    // Stopped first, since the daemon's socket and pid file lie in the directory removed next.
    Stop();
    RunToEnd({"rm", "-rf", directory_});
}

int PulseServer::Run(const char* command) {
    // A daemon whose test died stops soon after it.
    ::setenv("PULSE_SERVER_OWNER", std::to_string(::getpid()).c_str(), 1);
    return RunToEnd({ZARNDSND_PULSE_SERVER_SCRIPT, command, directory_});
}

int PulseServer::Start() {
    const int status = Run("start");
    // Stays false for 77 or any other failure, which makes a later Stop do nothing.
    started_ = status == 0;
    if (started_) {
        // What the script sets up for its clients, for this process and its children.
        ::setenv("PULSE_SERVER", address().c_str(), 1);
        ::setenv("PULSE_CLIENTCONFIG", (directory_ + "/client.conf").c_str(), 1);
    }
    return status;
}

void PulseServer::Stop() {
    if (!started_) return;
    Run("stop");
    started_ = false;
}

void PulseServer::Kill() {
    const std::string pid = ReadFile(directory_ + "/pulseaudio.pid");
    // Without a pid file there is nothing to signal, and stol would throw on the empty string.
    if (!pid.empty()) ::kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);
    Stop();  // waits for it to have gone
}

std::string RunClient(const std::vector<std::string>& args) {
    char path[] = "/tmp/zarndsnd-client-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return {};
    ::close(fd);
    const int status = RunToEnd(args, path);
    // Output written before a failure is dropped, so callers see either a successful run's output
    // or nothing.
    std::string output = status == 0 ? ReadFile(path) : std::string();
    ::unlink(path);
    return output;
}

namespace {

// Starts a client in the background, its output going nowhere: a client
// left behind by a test that died holds none of the pipes ctest reads the
// test's output from. Its pid, or -1.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& environment = {}) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // This process's environment, with `environment`'s NAME=value entries
    // in place of its own.
    std::vector<char*> envp;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view own(*entry);
        bool replaced = false;
        for (const std::string& change : environment)
            replaced = replaced || own.substr(0, own.find('=') + 1) == change.substr(0, change.find('=') + 1);
        if (!replaced) envp.push_back(*entry);
    }
    for (const std::string& change : environment) envp.push_back(const_cast<char*>(change.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

void End(pid_t& pid, int signal) {
    if (pid <= 0) return;
    ::kill(pid, signal);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
}

}  // namespace

MonitorRecording::MonitorRecording(const PulseServer& server, int latency_ms)
    : path_(server.directory() + "/monitor.raw") {
    std::vector<std::string> args = {"parecord", "--device=out.monitor", "--raw", "--format=float32le",
                                     "--rate=48000", "--channels=2"};
    if (latency_ms > 0) args.push_back("--latency-msec=" + std::to_string(latency_ms));
    args.push_back(path_);
    // The recorder takes its samples copied over the socket, not by shared
    // memory. A PulseAudio 16.1 daemon cannot hand a client a block that
    // another client sent it in memfd memory (one input at unity volume
    // reaches the monitor as the block itself): it falls back to a copy,
    // and that path can make it abort later (an assertion on its count of
    // imported blocks) when the sending client goes away. That would end
    // the recording, and the test, for a fault of the daemon's.
    // A recording before this one left its file: gone first, so that what
    // is read from here on is this recording's.
    ::unlink(path_.c_str());
    const std::string config = server.directory() + "/recorder.conf";
    std::ofstream(config) << "autospawn = no\nenable-shm = no\n";
    pid_ = Spawn(args, {"PULSE_CLIENTCONFIG=" + config});
    if (pid_ <= 0) return;
    // The monitor gives silence while nothing plays: once some has come,
    // parecord records.
    if (!WaitFor([](const std::vector<float>& samples) { return !samples.empty(); })) Stop();
}

MonitorRecording::~MonitorRecording() { Stop(); }

void MonitorRecording::Stop() { End(pid_, SIGINT); }

std::size_t MonitorRecording::Frames() const {
    struct stat status {};
    return ::stat(path_.c_str(), &status) == 0 ? static_cast<std::size_t>(status.st_size) / (2 * sizeof(float)) : 0;
}

SinkKeeper::SinkKeeper(int latency_ms)
    : pid_(Spawn({"pacat", "--playback", "--device=out", "--raw", "--format=float32le", "--rate=48000",
                  "--channels=2", "--latency-msec=" + std::to_string(latency_ms), "/dev/zero"})) {}

SinkKeeper::~SinkKeeper() { End(pid_, SIGTERM); }

bool SinkKeeper::Playing() const {
    if (pid_ <= 0) return false;
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (RunClient({"pactl", "list", "sink-inputs"}).find("Corked: no") == std::string::npos) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::vector<float> MonitorRecording::Samples() const {
    const std::string bytes = ReadFile(path_);
    // Rounds down to whole stereo frames, as the file may be read in the middle of a write: 30
    // bytes hold 7 floats, of which 6 are kept.
    std::vector<float> samples(bytes.size() / sizeof(float) / 2 * 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

bool MonitorRecording::WaitFor(const std::function<bool(const std::vector<float>&)>& done,
                               std::chrono::milliseconds most) const {
    const auto give_up = std::chrono::steady_clock::now() + most;
    for (;;) {
        // Tested before the deadline, so `done` sees the samples at least once even when `most` is
        // zero. Each round rereads the whole file.
        if (done(Samples())) return true;
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(20ms);
    }
}

Stretch Loud(const std::vector<float>& samples, int channel, float floor) {
    Stretch stretch;
    bool found = false;
    for (std::size_t i = 0; i < samples.size() / 2; ++i) {
        // Quiet frames inside the sound don't end the stretch, so a sine's zero crossings do no
        // harm: levels 0, 0.5, 0, 0.5, 0 give begin 1 and end 4.
        if (std::fabs(samples[2 * i + channel]) <= floor) continue;
        if (!found) stretch.begin = i;
        found = true;
        stretch.end = i + 1;
    }
    return stretch;
}

// The range isn't checked against `samples`: `end` may be at most samples.size() / 2. An empty
// range gives 0.
double Rms(const std::vector<float>& samples, int channel, std::size_t begin, std::size_t end) {
    double sum = 0;
    for (std::size_t i = begin; i < end; ++i) sum += double{samples[2 * i + channel]} * samples[2 * i + channel];
    return end > begin ? std::sqrt(sum / static_cast<double>(end - begin)) : 0.0;
}

}  // namespace zarndsnd::engine::testing
