// zarnplay [options] FILE...: plays sound files together (or, with
// --sequence, one after another) through zarndsnd and exits when the last
// one ends (see --help). RIFF WAVE goes to the library as it is (a streamed
// one saved to a file with its sizes mended); anything else, and a WAVE the
// library refuses, is decoded here, where there is a decoder, and opened
// from memory.
//
// Exit status: 0 when every sound played to its end or was stopped by Ctrl-C
// or --seconds; 1 when a file or the device failed (the other files still
// play); 2 for a bad command line.
#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "chosen_output.h"
#include "console.h"
#include "decoding/sound_decoder.h"
#include "format_text.h"
#include "level.h"
#include "library_log.h"
#include "options.h"
#include "sequence.h"
#include "status.h"
#include "wave_file.h"
#include "zarndsnd.h"

namespace {

using namespace zarnplay;
using Clock = std::chrono::steady_clock;

constexpr int kSoundsPerDevice = 32;
constexpr auto kRefresh = std::chrono::milliseconds(100);

struct Track {
    std::string subject;  // what messages call it: its path, or "standard input"
    std::string name;     // what the terminal shows
    bool from_input = false;
    std::string position;  // "2/5" with --sequence
    WaveFile wave;         // the file, or the WAVE image it was decoded to
    bool decoded = false;  // by the player: opened from memory
    bool mended = false;   // a streamed WAVE saved to a file, its sizes mended: opened from memory
    std::string encoding;  // what a decoded file held ("FLAC, 16-bit"); empty for WAVE
    DSNDSOUND sound = nullptr;
    std::string unreadable;  // why it could not be read, said in its turn
    bool refused = false;    // reported once, not tried again
    Clock::time_point started;
    // Seconds into its playback at which a stop (Ctrl-C, --seconds) silenced
    // it: the moment of the stop, plus the fade.
    std::optional<double> stopped_at;
};

// A file that is not RIFF WAVE is decoded here, where there is a decoder;
// a RIFF WAVE goes to the library as it is, and to the decoder only once
// the library has refused it (OpenDecoded).
void Prepare(Track& track, std::vector<unsigned char> bytes) {
    if (IsRiffWave(bytes)) {
        track.wave = InspectWave(std::move(bytes));
        return;
    }
    DecodedSound decoded = DecodeSound(bytes);
    if (!decoded.problem.empty()) {
        track.unreadable = std::move(decoded.problem);
        return;
    }
    track.encoding = std::move(decoded.encoding);
    track.decoded = true;
    track.wave = InspectWave(std::move(decoded.image));
}

// How long a started track lasts at its playback rate; nothing when the
// rate is unknown.
std::optional<Clock::duration> LengthOf(const Track& track) {
    unsigned rate = DSoundGetFrequency(track.sound);
    if (rate == 0) rate = track.wave.format.rate;
    if (rate == 0) return std::nullopt;
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(track.wave.Frames()) / rate));
}

// Frees the device, with every sound on it, on every way out.
struct Device {
    DSNDDEVICE handle = nullptr;
    ~Device() { DSoundTerminate(handle); }
};

// The library's reasons for zarnplay's messages; made before the first call
// into the library.
LibraryLog& Log() {
    static LibraryLog log;
    return log;
}

std::string NoDeviceReason() {
    std::string reason = "no sound device to play it on";
    const std::string why = Log().Reason("DSoundInitialize");
    if (!why.empty()) reason += ": " + why;
#if !defined(_WIN32)
    const char* output = std::getenv("ZARNDSND_OUTPUT");
    const std::string chosen = output != nullptr ? output : "";
    if (why.empty() && output != nullptr) reason += " (output '" + chosen + "')";
    // A wav: output fails only when its file cannot be made.
    if (!chosen.starts_with("wav:")) reason += "; --output wav:out.wav renders to a file instead";
#endif
    return reason;
}

// A whole RIFF WAVE the library refused, decoded by the player where
// libsndfile reads it: whatever encoding the library does not decode takes
// this way, so the player needs no list of them. What the library refuses
// of the decoded image as well (nine channels, a rate outside its range)
// stays refused, for the library's first reason. Null when it is not played
// this way.
DSNDSOUND OpenDecoded(DSNDDEVICE device, Track& track) {
    // A data chunk cut short is a damaged file, not an encoding.
    if (track.decoded || !HasDecoder() || !IsRiffWave(track.wave.bytes) || track.wave.data_size == 0) return nullptr;
    DecodedSound decoded = DecodeSound(track.wave.bytes);
    if (!decoded.problem.empty() || decoded.image.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
    DSNDSOUND sound = DSoundOpenMem(device, decoded.image.data(), static_cast<int>(decoded.image.size()));
    if (sound == nullptr) {
        Log().Reason("DSoundOpenMem");  // read past, so that it is not taken for a later failure's
        return nullptr;
    }
    track.encoding = std::move(decoded.encoding);
    track.decoded = true;
    track.wave = InspectWave(std::move(decoded.image));
    return sound;
}

// Why the library refused a file, in its own words, or what zarnplay can
// tell without them (ZARNDSND_LOG set by the user sends them elsewhere).
std::string OpenFailure(const char* function, int opened) {
    std::string why = Log().Reason(function);
    if (!why.empty()) return why;
    if (opened >= kSoundsPerDevice) return "too many sounds: a device holds at most 32";
    return "the library could not load it";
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

// Why the sound did not start, or empty when it did.
std::string StartTrack(const Track& track, const Options& options, bool loop) {
    std::string failure;
    if (options.volume && !DSoundSetVolume(track.sound, *options.volume))
        return "the volume " + std::to_string(*options.volume) + " was refused";
    if (!loop && !ApplyPanAndFrequency(track, options, failure)) return failure;
    if (!DSoundPlay(track.sound, loop ? 1 : 0)) return "its playback did not start";
    if (loop && !ApplyPanAndFrequency(track, options, failure)) return failure;
    return {};
}

SoundStatus StatusOf(const Track& track, double elapsed, bool looping) {
    SoundStatus status;
    status.name = track.name;
    status.position = track.position;
    status.looping = looping;
    status.playing = DSoundIsPlaying(track.sound) != 0;
    unsigned rate = DSoundGetFrequency(track.sound);
    if (rate == 0) rate = track.wave.format.rate;
    if (rate == 0) return status;
    status.total = static_cast<double>(track.wave.Frames()) / rate;
    // A stopped sound stays where the stop left it; one that ran to its end is at its end.
    if (track.stopped_at) elapsed = std::min(elapsed, *track.stopped_at);
    status.stopped = !status.playing && track.stopped_at && (looping || *track.stopped_at < status.total);
    const std::uint64_t frame = ExpectedFrame(track.wave, elapsed, rate, looping);
    status.elapsed = looping ? static_cast<double>(frame) / rate : std::min(elapsed, status.total);
    if (!status.playing && !status.stopped) status.elapsed = status.total;
    status.level_known = EstimatesLevel(track.wave.format);
    if (status.playing) {
        const double gain_db = DSoundGetVolume(track.sound) / 100.0;  // follows a fade
        status.level_db = PeakLevelDb(track.wave, frame, rate / 20, gain_db);
    }
    return status;
}

// One run of the player: what it tells the user, and the stop that Ctrl-C or
// --seconds asks for, which holds across the files of a --sequence.
class Session {
public:
    explicit Session(const Options& options)
        : options_(options), shows_(!options.quiet && PrepareTerminal(stderr)) {}

    bool failed() const { return failed_; }
    bool stopping() const { return fading_ || cut_; }

    // Every failure is one line on the error output; the board, on the same
    // terminal, is taken down first and drawn again below it.
    void Report(const std::string& subject, const std::string& reason) {
        board_.Erase();
        std::fprintf(stderr, "zarnplay: %s: %s\n", subject.c_str(), reason.c_str());
        failed_ = true;
    }

    // Which output plays, above the header lines; and, even off a
    // terminal, the one line that says when nothing will be heard.
    void Announce(const ChosenOutput& output) {
        if (shows_) {
            board_.Erase();
            const auto columns = static_cast<std::size_t>(SizeOf(stderr).columns);
            std::fprintf(stderr, "%s\n", CutToColumns(OutputLine(output), columns).c_str());
        }
        if (HeardNowhere(output) && !options_.quiet) {
            board_.Erase();
            std::fprintf(stderr, "zarnplay: %s\n", kHeardNowhereLine);
        }
    }

    // The header line of each file, names lined up.
    void Headers(const std::vector<Track*>& tracks) {
        if (!shows_) return;
        board_.Erase();
        std::vector<std::string> names;
        std::vector<std::string> formats;
        std::vector<std::string> compact;
        for (const Track* track : tracks) {
            names.push_back(track->name);
            formats.push_back(FormatText(track->wave.format, track->wave.Frames(), false, track->encoding));
            compact.push_back(FormatText(track->wave.format, track->wave.Frames(), true, track->encoding));
        }
        const auto columns = static_cast<std::size_t>(SizeOf(stderr).columns);
        for (const std::string& line : HeaderLines(names, formats, compact, columns))
            std::fprintf(stderr, "%s\n", line.c_str());
    }

    // A sound of `track`'s, or null (reported) when it cannot be opened.
    DSNDSOUND Open(DSNDDEVICE device, Track& track, int opened) {
        if (!track.unreadable.empty()) {
            Refuse(track, track.unreadable);
            return nullptr;
        }
        DSNDSOUND sound = nullptr;
        const bool memory = options_.memory || track.from_input || track.decoded || track.mended;
        if (memory) {
            sound = DSoundOpenMem(device, track.wave.bytes.data(), static_cast<int>(track.wave.bytes.size()));
        } else {
            sound = DSoundOpen(device, track.subject.c_str());
        }
        if (sound != nullptr) return sound;
        const std::string why = OpenFailure(memory ? "DSoundOpenMem" : "DSoundOpen", opened);
        if (opened < kSoundsPerDevice && (sound = OpenDecoded(device, track)) != nullptr) return sound;
        Refuse(track, why);
        return nullptr;
    }

    bool Start(Track& track, bool loop) {
        const std::string failure = StartTrack(track, options_, loop);
        track.started = Clock::now();
        track.stopped_at.reset();
        if (!first_start_) first_start_ = track.started;
        if (failure.empty()) return true;
        Refuse(track, failure);
        DSoundClose(track.sound);
        track.sound = nullptr;
        return false;
    }

    // Plays until every one of `tracks` has ended, or until `hand_over`,
    // when the next of a --sequence is due. The first Ctrl-C (or the end of
    // --seconds) asks them all to fade out, a second one stops them at once.
    void Play(const std::vector<Track*>& tracks, bool looping,
              std::optional<Clock::time_point> hand_over = std::nullopt) {
        for (;;) {
            const Clock::time_point now = Clock::now();
            bool any_playing = false;
            for (const Track* track : tracks) any_playing = any_playing || DSoundIsPlaying(track->sound);

            // Two Ctrl-C within one refresh still count as two.
            const int interrupts = Interrupts();
            const bool time_up = options_.seconds && first_start_ &&
                                 std::chrono::duration<double>(now - *first_start_).count() >= *options_.seconds;
            if (!fading_ && (interrupts > 0 || time_up)) {
                Stop(tracks, options_.fade_ms, now);
                fading_ = true;
                interrupts_for_fade_ = interrupts > 0 ? 1 : 0;
            }
            if (fading_ && !cut_ && interrupts > interrupts_for_fade_) {
                Stop(tracks, 0, now);
                cut_ = true;
            }
            if (hand_over && !stopping() && now >= *hand_over) return;

            if (shows_) {
                std::vector<SoundStatus> sounds;
                for (const Track* track : tracks) {
                    const double elapsed = std::chrono::duration<double>(now - track->started).count();
                    sounds.push_back(StatusOf(*track, elapsed, looping));
                }
                const TerminalSize size = SizeOf(stderr);
                board_.Draw(BoardLines(sounds, static_cast<std::size_t>(size.columns),
                                       static_cast<std::size_t>(size.rows), Notice(any_playing)));
            }
            if (!any_playing) return;
            Clock::time_point wake = now + kRefresh;
            if (hand_over && !stopping()) wake = std::min(wake, *hand_over);
            std::this_thread::sleep_until(wake);
        }
    }

private:
    // Asks `tracks` to stop over `fade_ms`, noting where each will fall
    // silent.
    static void Stop(const std::vector<Track*>& tracks, int fade_ms, Clock::time_point now) {
        for (Track* track : tracks) {
            if (DSoundIsPlaying(track->sound)) {
                const double at = std::chrono::duration<double>(now - track->started).count() + fade_ms / 1000.0;
                track->stopped_at = std::min(at, track->stopped_at.value_or(at));
            }
            DSoundStop(track->sound, fade_ms);
        }
    }

    void Refuse(Track& track, const std::string& reason) {
        Report(track.subject, reason);
        track.refused = true;
    }

    std::string Notice(bool any_playing) const {
        if (!fading_ || cut_ || !any_playing || options_.fade_ms == 0) return {};
        return "Fading out; Ctrl-C again stops at once";
    }

    const Options& options_;
    const bool shows_;  // header lines and the board: standard error is a terminal, and not --quiet
    StatusBoard board_{stderr};
    std::optional<Clock::time_point> first_start_;  // --seconds counts from here
    bool failed_ = false;
    bool fading_ = false;
    bool cut_ = false;
    int interrupts_for_fade_ = 0;  // the Ctrl-C that asked for the fade, if one did
};

// Every sound at once; the device holds up to 32.
void PlayTogether(Session& session, DSNDDEVICE device, std::vector<Track>& tracks, const Options& options) {
    std::vector<Track*> opened;
    for (Track& track : tracks) {
        track.sound = session.Open(device, track, static_cast<int>(opened.size()));
        if (track.sound != nullptr) opened.push_back(&track);
    }
    session.Headers(opened);
    std::vector<Track*> playing;
    for (Track* track : opened) {
        if (session.Start(*track, options.loop)) playing.push_back(track);
    }
    if (!playing.empty()) session.Play(playing, options.loop);
}

// --sequence through the library and the session, on the steady clock.
class LibrarySteps : public SequenceSteps {
public:
    LibrarySteps(Session& session, DSNDDEVICE device, std::vector<Track>& tracks)
        : session_(session), device_(device), tracks_(tracks) {}

    std::size_t Tracks() const override { return tracks_.size(); }
    bool Refused(std::size_t track) const override { return tracks_[track].refused; }
    bool Stopping() const override { return session_.stopping(); }
    Clock::time_point Now() const override { return Clock::now(); }

    DSNDSOUND Open(std::size_t track) override {
        DSNDSOUND sound = session_.Open(device_, tracks_[track], 0);
        if (sound != nullptr) volumes_.push_back({sound, DSoundGetVolume(sound)});
        return sound;
    }
    void Prime(DSNDSOUND sound) override {
        DSoundSetVolume(sound, -10000);
        DSoundPlay(sound, 0);
        DSoundStop(sound, 0);
    }
    void EndPriming(DSNDSOUND sound) override {
        // Given its volume back only once the priming has ended, so that
        // not one period of it sounds; DSoundPlay would wait for that end
        // as long.
        const Clock::time_point give_up = Clock::now() + std::chrono::seconds(2);
        while (DSoundIsPlaying(sound) && Clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto own = std::find_if(volumes_.begin(), volumes_.end(), [&](const auto& v) { return v.first == sound; });
        if (own != volumes_.end()) DSoundSetVolume(sound, own->second);
    }
    bool Start(std::size_t track, DSNDSOUND sound) override {
        Track& t = tracks_[track];
        t.sound = sound;
        Forget(sound);
        if (!session_.Start(t, false)) return false;
        session_.Headers({&t});
        return true;
    }
    std::optional<Clock::duration> Length(std::size_t track, DSNDSOUND) override {
        return LengthOf(tracks_[track]);
    }
    void Play(std::size_t track, DSNDSOUND, std::optional<Clock::time_point> hand_over) override {
        Track& t = tracks_[track];
        session_.Play({&t}, false, hand_over);
        t.sound = nullptr;  // handed over: its track may be opened again, with --loop
    }
    bool IsPlaying(DSNDSOUND sound) override { return DSoundIsPlaying(sound) != 0; }
    void Close(DSNDSOUND sound) override {
        Forget(sound);
        DSoundClose(sound);
    }
    void Pause() override { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

private:
    void Forget(DSNDSOUND sound) {
        std::erase_if(volumes_, [&](const auto& v) { return v.first == sound; });
    }

    Session& session_;
    DSNDDEVICE device_;
    std::vector<Track>& tracks_;
    std::vector<std::pair<DSNDSOUND, int>> volumes_;  // each opened sound's own, for after its silent priming
};

void PlayInSequence(Session& session, DSNDDEVICE device, std::vector<Track>& tracks, const Options& options) {
    LibrarySteps steps(session, device, tracks);
    PlaySequence(steps, options.loop);
}

int Run(const Options& options) {
    Log();
    Session session(options);
    std::string error;
    if (options.output && !SetEngineOutput(*options.output, error)) {
        session.Report("--output", error);
        return 1;
    }

    std::vector<Track> tracks;
    bool any_readable = false;
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        const std::string& path = options.files[i];
        Track track;
        track.from_input = path == "-";
        track.subject = track.from_input ? "standard input" : path;
        track.name = track.from_input ? "stdin" : DisplayName(path);
        if (options.sequence) track.position = std::to_string(i + 1) + "/" + std::to_string(options.files.size());
        error.clear();
        std::vector<unsigned char> bytes = track.from_input ? ReadStandardInput(error) : ReadWholeFile(path, error);
        // What a program streamed into a file is mended as standard input
        // is; the library refuses its placeholder sizes.
        if (track.from_input) MendStreamedSizes(bytes);
        else if (HasPlaceholderSize(bytes)) track.mended = MendStreamedSizes(bytes);
        const bool memory = options.memory || track.from_input || track.mended;
        if (!error.empty()) {
            track.unreadable = "cannot read it: " + error;
        } else if (memory && bytes.size() > static_cast<std::size_t>(INT_MAX)) {
            track.unreadable = "too large to be opened from memory";
        } else {
            Prepare(track, std::move(bytes));
            any_readable = any_readable || track.unreadable.empty();
        }
        tracks.push_back(std::move(track));
    }
    if (!any_readable) {
        for (const Track& track : tracks) session.Report(track.subject, track.unreadable);
        return 1;
    }

    // From here on Ctrl-C only asks for the fade-out, so the device is
    // always terminated on the way out. Before, it ends a read of standard
    // input that waits too long.
    CatchInterrupts();
    Device device;
#if defined(_WIN32)
    device.handle = DSoundInitialize(PlayerWindow(), nullptr);
    const ChosenOutput output{device.handle != nullptr ? "DirectSound's default device" : "", false};
#else
    const ChosenOutput output = ChooseOutput(std::getenv("ZARNDSND_OUTPUT"), [&](const std::string& name) {
        std::string ignored;
        if (!SetEngineOutput(name, ignored)) return false;
        device.handle = DSoundInitialize(PlayerWindow(), nullptr);
        return device.handle != nullptr;
    });
    // Left as the user had it, for the reason given below.
    if (device.handle == nullptr && output.by_default) ClearEngineOutput();
#endif
    if (device.handle == nullptr) {
        for (const Track& track : tracks) {
            if (!track.unreadable.empty()) session.Report(track.subject, track.unreadable);
        }
        const auto readable =
            std::find_if(tracks.begin(), tracks.end(), [](const Track& t) { return t.unreadable.empty(); });
        session.Report(readable->subject, NoDeviceReason());
        return 1;
    }
    session.Announce(output);
    if (options.sequence) {
        PlayInSequence(session, device.handle, tracks, options);
    } else {
        PlayTogether(session, device.handle, tracks, options);
    }
    return session.failed() ? 1 : 0;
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
        std::fputs(DecoderNote().c_str(), stdout);
        return 0;
    }
    if (parsed.options.version) {
        std::puts("zarnplay " ZARNPLAY_VERSION);
        return 0;
    }
    return Run(parsed.options);
}
