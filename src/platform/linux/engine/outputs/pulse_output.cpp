#include "platform/linux/engine/outputs/pulse_output.h"

#include <dlfcn.h>
#include <errno.h>
#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/stream.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <new>

#include "log/failure_log.h"
#include "platform/linux/engine/seams.h"

namespace zarndsnd::engine {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kPulseRate = 48000;
constexpr std::size_t kFrameBytes = 2 * sizeof(float);
// Periods of 4 ms; the stream's target buffer, the server's own latency
// included, holds three at first, and the server asks for one at a time. A
// sound started while others play is heard within about 15 ms, as a game's
// mixer on the same server is. A machine too busy to keep up with that
// makes the stream run dry while it plays: each time, the target grows by
// two periods, up to twelve (48 ms), so that a busy machine loses a period
// once or twice rather than every few seconds.
constexpr std::uint32_t kPeriodFrames = kPulseRate / 250;
constexpr std::uint32_t kPeriodBytes = kPeriodFrames * kFrameBytes;
constexpr std::uint32_t kBufferPeriods = 3;
constexpr std::uint32_t kMostBufferPeriods = 12;
constexpr std::uint32_t kGrowthPeriods = 2;
// The longest the output waits for the server in one go; every wait comes
// back to look at `stopping` at least this often.
constexpr int kTurnMicroseconds = 100'000;
// The most silence a stream starting again is given ahead of its first
// period (see Resume).
constexpr std::uint32_t kMostLeadFrames = kPulseRate / 20;
constexpr float kSilence[2 * kMostLeadFrames] = {};
// A server that has not answered a connection for this long has gone away.
constexpr auto kMostSilence = std::chrono::seconds(2);
// Nor one that has taken nothing for this long. A sink at rest may have
// played a couple of seconds ahead (a null sink's default latency is 2 s)
// and take nothing new until its clock has caught up.
constexpr auto kMostStall = std::chrono::seconds(5);
// How long a release waits for the server to end its stream: a reply a
// server that answers at all sends at once.
constexpr auto kMostEnding = std::chrono::milliseconds(250);
constexpr int kEndingTurnMicroseconds = 50'000;

// The libpulse functions this output calls, typed as its headers declare them.
#define ZARNDSND_PULSE_FUNCTIONS(X)                                                                       \
    X(pa_mainloop_new) X(pa_mainloop_free) X(pa_mainloop_get_api) X(pa_mainloop_prepare) X(pa_mainloop_poll) \
    X(pa_mainloop_dispatch) X(pa_context_new) X(pa_context_connect) X(pa_context_get_state)                 \
    X(pa_context_disconnect) X(pa_context_unref) X(pa_stream_new) X(pa_stream_connect_playback)             \
    X(pa_stream_get_state) X(pa_stream_writable_size) X(pa_stream_write) X(pa_stream_get_latency)          \
    X(pa_stream_get_timing_info) X(pa_stream_set_underflow_callback) X(pa_stream_cork) X(pa_stream_set_buffer_attr) X(pa_stream_disconnect) X(pa_stream_unref)        \
    X(pa_operation_unref)

struct Pulse {
#define ZARNDSND_PULSE_FIELD(name) decltype(&::name) name;
    ZARNDSND_PULSE_FUNCTIONS(ZARNDSND_PULSE_FIELD)
#undef ZARNDSND_PULSE_FIELD
};

// libpulse, loaded once per process by the first output that opens and
// kept for the rest of it (it is not made to be unloaded). Null where it is
// missing or lacks a function.
const Pulse* LoadPulse() {
    static Pulse pulse;
    static const Pulse* loaded = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = ::dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return;
        bool complete = true;
#define ZARNDSND_PULSE_RESOLVE(name)                                          \
    pulse.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name)); \
    complete = complete && pulse.name != nullptr;
        ZARNDSND_PULSE_FUNCTIONS(ZARNDSND_PULSE_RESOLVE)
#undef ZARNDSND_PULSE_RESOLVE
        if (complete) loaded = &pulse;
        else ::dlclose(library);
    });
    return loaded;
}

class PulseOutput final : public Output {
public:
    explicit PulseOutput(const Pulse& pulse) : Output(kPulseRate), pa_(pulse) {}
    // The caller's thread, once the output thread has ended.
    ~PulseOutput() override {
        if (stream_ != nullptr) {
            if (pa_.pa_stream_disconnect(stream_) == 0) AwaitEnded();
            pa_.pa_stream_unref(stream_);
        }
        if (context_ != nullptr) {
            pa_.pa_context_disconnect(context_);
            pa_.pa_context_unref(context_);
        }
        if (loop_ != nullptr) pa_.pa_mainloop_free(loop_);
    }

    // The caller's thread, before the output thread starts.
    bool Open(const std::string& sink) {
        loop_ = pa_.pa_mainloop_new();
        if (loop_ == nullptr) return false;
        // The context's name is what the server shows as the application.
        context_ = pa_.pa_context_new(pa_.pa_mainloop_get_api(loop_), program_invocation_short_name);
        if (context_ == nullptr) return false;
        if (pa_.pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
        if (!AwaitReady([this] { return ContextState(); })) return false;

        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, kPulseRate, 2};
        stream_ = pa_.pa_stream_new(context_, "Playback", &spec, nullptr);
        if (stream_ == nullptr) return false;
        const pa_buffer_attr attributes = Attributes();
        // The target buffer is the whole latency, the server's own included;
        // the server's timing, interpolated between its reports, says what
        // of it has been heard.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                          PA_STREAM_AUTO_TIMING_UPDATE);
        pa_.pa_stream_set_underflow_callback(stream_, &Underflow, this);
        if (pa_.pa_stream_connect_playback(stream_, sink.empty() ? nullptr : sink.c_str(), &attributes, flags,
                                           nullptr, nullptr) < 0)
            return false;
        return AwaitReady([this] { return StreamState(); });
    }

    WriteResult Write(const float* frames, std::uint32_t count, const std::atomic<bool>& stopping) override {
        if (written_ == 0 && lead_ == 0) lead_ = LeadIn();
        if (lead_ > 0) {
            const std::uint32_t lead = lead_;
            lead_ = 0;
            const WriteResult result = WriteBytes(reinterpret_cast<const std::uint8_t*>(kSilence),
                                                  std::size_t{lead} * kFrameBytes, stopping);
            if (result != WriteResult::Written) return result;
        }
        const WriteResult result =
            WriteBytes(reinterpret_cast<const std::uint8_t*>(frames), std::size_t{count} * kFrameBytes, stopping);
        if (result != WriteResult::Written || stopping.load(std::memory_order_relaxed)) return result;
        written_ += count;
        // Dry between two writes of a stream that was not paused: the
        // machine did not keep up.
        if (dry_ && playing_) {
            seams::CountServerUnderrun();
            Grow();
        }
        dry_ = false;
        playing_ = true;
        // A corked stream runs again only now that it holds the first
        // period: it starts from that period's first frame.
        Uncork();
        // What was written leaves for the server now, not at the next wait.
        return Turn(0) && Good() ? WriteResult::Written : WriteResult::Gone;
    }

    // The server recovers a stream that ran dry by itself.
    bool Recover() override { return Good(); }

    // What the server has been given and not played yet, its sink's latency
    // included. Until its first timing report, what was written counts, up
    // to the target buffer.
    std::uint32_t Unheard() override {
        pa_usec_t latency = 0;
        int negative = 0;
        if (pa_.pa_stream_get_latency(stream_, &latency, &negative) < 0)
            return static_cast<std::uint32_t>(std::min<std::uint64_t>(written_, buffer_periods_ * kPeriodFrames));
        if (negative != 0) return 0;
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(latency * kPulseRate / 1'000'000, UINT32_MAX));
    }

    // Once the server has found the stream empty, it is corked: it asks for
    // nothing, so neither the server nor this thread wakes for it. Until
    // then, it still holds frames (at least a period's worth). The answer
    // is not waited for.
    std::uint32_t Pause() override {
        playing_ = false;
        if (!Turn(0) || !Good() || corked_) return 0;
        if (!dry_) return std::max(Unheard(), kPeriodFrames);
        corked_ = Send(pa_.pa_stream_cork(stream_, 1, nullptr, nullptr)) && Turn(0);
        return 0;
    }

    // Uncorked by the next Write, once the stream holds its first period.
    // A stream that starts (the first time, or again: corked, or run dry)
    // is taken in by the sink at once: the sink rewinds over what it has
    // already played ahead, and the monitor, which has passed that stretch
    // on, loses it. Silence as long as the sink's latency goes first, so
    // that the rewind takes silence and the sound is whole everywhere; it is
    // heard that much later, within the latency the sink has anyway.
    WriteResult Resume(std::uint64_t) override {
        // Idle since the last write, so running dry meanwhile was no underrun.
        playing_ = false;
        if (!Turn(0) || !Good()) return WriteResult::Gone;
        if (corked_) uncork_ = true;
        corked_ = false;
        if (uncork_ || dry_) lead_ = LeadIn();
        return WriteResult::Written;
    }

    std::uint32_t PeriodFrames() const override { return kPeriodFrames; }

    bool PacedByClock() const override { return false; }

private:
    // One wait for the server, at most `microseconds`, and whatever it sent
    // handled. False when the loop itself failed.
    bool Turn(int microseconds) {
        if (microseconds > 0) seams::CountTimedWait();
        return pa_.pa_mainloop_prepare(loop_, microseconds) >= 0 && pa_.pa_mainloop_poll(loop_) >= 0 &&
               pa_.pa_mainloop_dispatch(loop_) >= 0;
    }

    // 1 ready, 0 on the way, -1 failed or gone.
    int ContextState() const {
        const pa_context_state_t state = pa_.pa_context_get_state(context_);
        return state == PA_CONTEXT_READY ? 1 : PA_CONTEXT_IS_GOOD(state) ? 0 : -1;
    }
    int StreamState() const {
        const pa_stream_state_t state = pa_.pa_stream_get_state(stream_);
        return state == PA_STREAM_READY ? 1 : PA_STREAM_IS_GOOD(state) ? 0 : -1;
    }
    bool Good() const { return ContextState() == 1 && StreamState() == 1; }

    // Until `state` is 1 (true) or -1 (false), at most `most`; 0 is on the
    // way. False too when the time ran out or the loop itself failed.
    template <typename State>
    bool Await(State state, Clock::duration most, int turn_microseconds) {
        const auto give_up = Clock::now() + most;
        for (;;) {
            const int now = state();
            if (now != 0) return now > 0;
            if (Clock::now() > give_up || !Turn(turn_microseconds)) return false;
        }
    }
    template <typename State>
    bool AwaitReady(State state) {
        return Await(state, kMostSilence, kTurnMicroseconds);
    }

    // Until the server has ended the stream, at most kMostEnding: its sink
    // input is then gone, and with it what the server's mixing held of the
    // samples this client sent. Closing the connection with the stream
    // still playing leaves the server to drop both at once, and PulseAudio
    // 16.1 can abort there (an assertion on its count of imported blocks)
    // when its mixing thread lets go of one of those samples meanwhile.
    // Ends at once where the connection has failed.
    void AwaitEnded() {
        Await([this] { return pa_.pa_stream_get_state(stream_) == PA_STREAM_READY && ContextState() == 1 ? 0 : 1; },
              kMostEnding, kEndingTurnMicroseconds);
    }

    WriteResult WriteBytes(const std::uint8_t* bytes, std::size_t left, const std::atomic<bool>& stopping) {
        auto give_up = Clock::now() + kMostStall;
        while (left > 0 && !stopping.load(std::memory_order_relaxed)) {
            if (!Good()) return WriteResult::Gone;
            std::size_t room = pa_.pa_stream_writable_size(stream_);
            if (room == static_cast<std::size_t>(-1)) return WriteResult::Gone;
            room -= room % kFrameBytes;
            if (room == 0) {
                // A corked stream full of what is to start it runs now.
                if (Uncork()) continue;
                if (!Turn(kTurnMicroseconds) || Clock::now() > give_up) return WriteResult::Gone;
                continue;
            }
            const std::size_t part = std::min(room, left);
            if (pa_.pa_stream_write(stream_, bytes, part, nullptr, 0, PA_SEEK_RELATIVE) < 0) return WriteResult::Gone;
            bytes += part;
            left -= part;
            give_up = Clock::now() + kMostStall;
        }
        return WriteResult::Written;
    }

    // Frames of silence a starting stream is given first: the sink's
    // latency as last told (a period while the server has not told it),
    // and a period more, for a sink that has played further ahead since.
    std::uint32_t LeadIn() {
        const pa_timing_info* timing = pa_.pa_stream_get_timing_info(stream_);
        const std::uint64_t sink = timing != nullptr ? timing->sink_usec * kPulseRate / 1'000'000 : kPeriodFrames;
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(sink + kPeriodFrames, kMostLeadFrames));
    }

    // A larger target buffer for the stream, asked for without waiting.
    void Grow() {
        if (buffer_periods_ >= kMostBufferPeriods) return;
        buffer_periods_ = std::min(buffer_periods_ + kGrowthPeriods, kMostBufferPeriods);
        const pa_buffer_attr attributes = Attributes();
        Send(pa_.pa_stream_set_buffer_attr(stream_, &attributes, nullptr, nullptr));
    }

    // The stream's buffer as asked for: the target of `buffer_periods_`,
    // the server asked to take a period at a time.
    pa_buffer_attr Attributes() const {
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.tlength = buffer_periods_ * kPeriodBytes;
        // Playing starts with the first period, as a sound card's does.
        attributes.prebuf = kPeriodBytes;
        attributes.minreq = kPeriodBytes;
        attributes.fragsize = static_cast<std::uint32_t>(-1);
        return attributes;
    }

    // True when the stream was to be uncorked, and now is asked to be.
    bool Uncork() {
        if (!uncork_) return false;
        uncork_ = false;
        Send(pa_.pa_stream_cork(stream_, 0, nullptr, nullptr));
        return true;
    }

    // A request whose answer nothing waits for.
    bool Send(pa_operation* operation) {
        if (operation == nullptr) return false;
        pa_.pa_operation_unref(operation);
        return true;
    }

    // On the output thread, in a Turn: the server found the stream empty.
    static void Underflow(pa_stream*, void* self) { static_cast<PulseOutput*>(self)->dry_ = true; }

    const Pulse& pa_;
    // The loop, the context and the stream are used by one thread at a time:
    // the caller's while it opens and releases the output, the output
    // thread in between; no thread of libpulse's own runs.
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::uint64_t written_ = 0;  // frames written in all
    bool corked_ = false;        // by Pause
    bool uncork_ = false;        // by Resume: the next Write uncorks
    bool dry_ = false;           // the server found the stream empty since the last Write
    bool playing_ = false;       // written to since the last Pause or Resume: running dry now is an underrun
    std::uint32_t buffer_periods_ = kBufferPeriods;  // the stream's target buffer
    std::uint32_t lead_ = 0;     // frames of silence the next Write starts with

};

}  // namespace

std::unique_ptr<Output> OpenPulseOutput(const std::string& sink) {
    const Pulse* pulse = LoadPulse();
    if (pulse == nullptr) {
        log::Why("libpulse.so.0 could not be loaded");
        return nullptr;
    }
    std::unique_ptr<PulseOutput> output(new (std::nothrow) PulseOutput(*pulse));
    if (output == nullptr || !output->Open(sink)) {
        if (sink.empty())
            log::Why("no PulseAudio server answers");
        else
            log::Why("no PulseAudio server answers with a sink \"%s\"", sink.c_str());
        return nullptr;
    }
    return output;
}

}  // namespace zarndsnd::engine
