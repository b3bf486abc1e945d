// A PulseAudio daemon of the test's own (tests/support/pulse-server), and a
// recorder of its null sink's monitor (parecord, float stereo at 48000 Hz).
// The daemon lives in a directory of its own; starting it points this
// process's PULSE_SERVER at it, so the engine's PulseAudio output and every
// client the test starts reach it and nothing else.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace zarndsnd::engine::testing {

class PulseServer {
public:
    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // The script's exit status: 0 running, 77 pulseaudio is not installed.
    int Start();
    void Stop();
    // Ends the daemon at once, as a crash would.
    void Kill();
    const std::string& directory() const { return directory_; }
    std::string address() const { return "unix:" + directory_ + "/pulse/native"; }

private:
    int Run(const char* command);
    std::string directory_;
    bool started_ = false;
};

// Starts the test unless the daemon runs: skips it where pulseaudio is not
// installed, unless ZARNDSND_REQUIRE_PULSE is set (CI sets it), and fails it
// where the daemon does not start.
#define ZARNDSND_START_PULSE(server)                                                              \
    do {                                                                                          \
        const int status = (server).Start();                                                      \
        if (status == 77 && std::getenv("ZARNDSND_REQUIRE_PULSE") == nullptr)                      \
            GTEST_SKIP() << "pulseaudio is not installed";                                        \
        ASSERT_EQ(status, 0) << "the PulseAudio daemon did not start (pulseaudio, pulseaudio-utils)"; \
    } while (0)

// Runs `args` on the daemon with this process's environment; its standard
// output, or empty when it failed.
std::string RunClient(const std::vector<std::string>& args);

class MonitorRecording {
public:
    // Starts parecord on out.monitor and returns once it records. It asks
    // for `latency_ms` of latency, which holds the sink at that latency or
    // lower; 0 asks for nothing, and leaves the sink at rest (the recording
    // then comes in in pieces of up to a couple of seconds).
    explicit MonitorRecording(const PulseServer& server, int latency_ms = 10);
    ~MonitorRecording();
    MonitorRecording(const MonitorRecording&) = delete;
    MonitorRecording& operator=(const MonitorRecording&) = delete;

    bool recording() const { return pid_ > 0; }
    // Interleaved stereo samples recorded so far.
    std::vector<float> Samples() const;
    // Frames recorded so far, cheaply: the file's size.
    std::size_t Frames() const;
    // Waits until `done` holds for the samples recorded, at most `most`.
    bool WaitFor(const std::function<bool(const std::vector<float>&)>& done,
                 std::chrono::milliseconds most = std::chrono::seconds(10)) const;
    // Stops recording; Samples keeps what was recorded.
    void Stop();

private:
    std::string path_;
    pid_t pid_ = -1;
};

// A client of the daemon that plays silence into out for as long as it
// lives, asking for `latency_ms`: the sink is kept at low latency, as a
// desktop's is while anything plays.
class SinkKeeper {
public:
    explicit SinkKeeper(int latency_ms = 5);
    ~SinkKeeper();
    SinkKeeper(const SinkKeeper&) = delete;
    SinkKeeper& operator=(const SinkKeeper&) = delete;
    // Waits until the server plays its stream.
    bool Playing() const;

private:
    pid_t pid_ = -1;
};

// Where a channel of interleaved stereo `samples` is not silent: the first
// and one past the last frame louder than `floor`; {0, 0} when none is.
struct Stretch {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t frames() const { return end - begin; }
};
Stretch Loud(const std::vector<float>& samples, int channel, float floor = 1e-4f);
// Root mean square of frames [begin, end) of a channel.
double Rms(const std::vector<float>& samples, int channel, std::size_t begin, std::size_t end);

}  // namespace zarndsnd::engine::testing
