// zarnplay [options] FILE...: plays RIFF WAVE files together through
// zarndsnd and exits when the last one ends (see --help).
//
// Exit status: 0 when every sound played to its end or was stopped by Ctrl-C
// or --seconds; 1 when a file or the device failed; 2 for a bad command line.
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "console.h"
#include "level.h"
#include "options.h"
#include "status.h"
#include "wave_file.h"
#include "zarndsnd.h"

namespace {

using namespace zarnplay;
using Clock = std::chrono::steady_clock;

constexpr int kSoundsPerDevice = 32;
constexpr auto kRefresh = std::chrono::milliseconds(100);

struct Track {
    std::string path;
    WaveFile wave;
    DSNDSOUND sound = nullptr;
};

int Fail(const std::string& subject, const std::string& reason) {
    std::fprintf(stderr, "zarnplay: %s: %s\n", subject.c_str(), reason.c_str());
    return 1;
}

// Frees the device, with every sound on it, on every way out.
struct Device {
    DSNDDEVICE handle = nullptr;
    ~Device() { DSoundTerminate(handle); }
};

std::string NoDeviceReason() {
    std::string reason = "no sound device to play it on";
#if !defined(_WIN32)
    const char* output = std::getenv("ZARNDSND_OUTPUT");
    const std::string chosen = output != nullptr ? output : "";
    // A wav: output fails only when its file cannot be made.
    if (chosen.starts_with("wav:")) return reason + " (output '" + chosen + "': the file cannot be written)";
    if (output != nullptr) reason += " (output '" + chosen + "')";
    reason += "; --output wav:out.wav renders to a file instead";
#endif
    return reason;
}

// Why the library refused a file: the file's own fault if it has one, else
// the device's table being full.
std::string OpenFailure(const Track& track, int opened) {
    if (!track.wave.problem.empty()) return track.wave.problem;
    if (opened >= kSoundsPerDevice) return "too many sounds: a device holds at most 32";
    return "the library could not load it";
}

DSNDSOUND Open(DSNDDEVICE device, const Track& track, bool memory) {
    if (!memory) return DSoundOpen(device, track.path.c_str());
    return DSoundOpenMem(device, track.wave.bytes.data(), static_cast<int>(track.wave.bytes.size()));
}

// Pan and frequency live in the buffer, which DSoundPlay makes anew when a
// sound starts looping: for a loop they are set after the start.
bool ApplyPanAndFrequency(const Track& track, const Options& options, std::string& failure) {
    if (options.pan && !DSoundSetPan(track.sound, *options.pan)) {
        failure = "the pan " + std::to_string(*options.pan) + " was refused";
        return false;
    }
    if (options.frequency && !DSoundSetFrequency(track.sound, *options.frequency)) {
        failure = "the frequency " + std::to_string(*options.frequency) + " Hz was refused";
        return false;
    }
    return true;
}

int StartTrack(const Track& track, const Options& options) {
    std::string failure;
    if (options.volume && !DSoundSetVolume(track.sound, *options.volume))
        return Fail(track.path, "the volume " + std::to_string(*options.volume) + " was refused");
    if (!options.loop && !ApplyPanAndFrequency(track, options, failure)) return Fail(track.path, failure);
    if (!DSoundPlay(track.sound, options.loop ? 1 : 0)) return Fail(track.path, "its playback did not start");
    if (options.loop && !ApplyPanAndFrequency(track, options, failure)) return Fail(track.path, failure);
    return 0;
}

SoundStatus StatusOf(const Track& track, double elapsed, bool looping) {
    SoundStatus status;
    status.name = DisplayName(track.path);
    status.looping = looping;
    status.playing = DSoundIsPlaying(track.sound) != 0;
    unsigned rate = DSoundGetFrequency(track.sound);
    if (rate == 0) rate = track.wave.format.rate;
    if (rate == 0) return status;
    status.total = static_cast<double>(track.wave.Frames()) / rate;
    const std::uint64_t frame = ExpectedFrame(track.wave, elapsed, rate, looping);
    status.elapsed = looping ? static_cast<double>(frame) / rate : std::min(elapsed, status.total);
    if (status.playing) {
        const double gain_db = DSoundGetVolume(track.sound) / 100.0;  // follows a fade
        status.level_db = PeakLevelDb(track.wave, frame, rate / 20, gain_db);
    }
    return status;
}

// Plays until every sound has ended; Ctrl-C or --seconds asks them all to
// fade out, a second Ctrl-C stops them at once.
void RunUntilEnded(const std::vector<Track>& tracks, const Options& options, bool terminal) {
    StatusBoard board(stdout);
    const Clock::time_point start = Clock::now();
    bool fading = false;
    bool cut = false;
    int interrupts_for_fade = 0;  // the Ctrl-C that asked for the fade, if one did
    for (;;) {
        const Clock::time_point now = Clock::now();
        const double elapsed = std::chrono::duration<double>(now - start).count();
        bool any_playing = false;
        for (const Track& track : tracks) any_playing = any_playing || DSoundIsPlaying(track.sound);

        // Two Ctrl-C within one refresh still count as two.
        const int interrupts = Interrupts();
        const bool time_up = options.seconds && elapsed >= *options.seconds;
        if (!fading && (interrupts > 0 || time_up)) {
            for (const Track& track : tracks) DSoundStop(track.sound, options.fade_ms);
            fading = true;
            interrupts_for_fade = interrupts > 0 ? 1 : 0;
        }
        if (fading && !cut && interrupts > interrupts_for_fade) {
            for (const Track& track : tracks) DSoundStop(track.sound, 0);
            cut = true;
        }

        if (terminal) {
            std::vector<std::string> lines;
            for (const Track& track : tracks) lines.push_back(StatusLine(StatusOf(track, elapsed, options.loop)));
            board.Draw(lines);
        }
        if (!any_playing) return;
        std::this_thread::sleep_for(kRefresh);
    }
}

int Run(const Options& options) {
    // From here on Ctrl-C only asks for the fade-out, so the device is
    // always terminated on the way out.
    CatchInterrupts();
    std::string error;
    if (options.output && !SetEngineOutput(*options.output, error)) return Fail("--output", error);

    std::vector<Track> tracks;
    for (const std::string& path : options.files) {
        std::vector<unsigned char> bytes = ReadWholeFile(path, error);
        if (!error.empty()) return Fail(path, "cannot read it: " + error);
        if (options.memory && bytes.size() > static_cast<std::size_t>(INT_MAX))
            return Fail(path, "too large to be opened from memory");
        tracks.push_back(Track{path, InspectWave(std::move(bytes)), nullptr});
    }

    Device device;
    device.handle = DSoundInitialize(PlayerWindow(), nullptr);
    if (device.handle == nullptr) return Fail(options.files.front(), NoDeviceReason());

    int opened = 0;
    for (Track& track : tracks) {
        track.sound = Open(device.handle, track, options.memory);
        if (track.sound == nullptr) return Fail(track.path, OpenFailure(track, opened));
        ++opened;
    }

    for (const Track& track : tracks) {
        if (int status = StartTrack(track, options)) return status;
    }
    RunUntilEnded(tracks, options, PrepareTerminal(stdout));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const ParseResult parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "zarnplay: %s (zarnplay --help shows the options)\n", parsed.error.c_str());
        return 2;
    }
    if (parsed.options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (parsed.options.version) {
        std::puts("zarnplay " ZARNPLAY_VERSION);
        return 0;
    }
    return Run(parsed.options);
}
