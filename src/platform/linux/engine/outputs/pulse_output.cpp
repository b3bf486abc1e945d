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
// Periods of 10 ms; the stream's target buffer holds four, as the ALSA
// output's device buffer does, and the server asks for one at a time.
constexpr std::uint32_t kPeriodBytes = kPulseRate / 100 * kFrameBytes;
constexpr std::uint32_t kBufferPeriods = 4;
// The longest the output waits for the server in one go; every wait comes
// back to look at `stopping` at least this often.
constexpr int kTurnMicroseconds = 100'000;
// A server that has not answered a connection, or taken nothing, for this
// long has gone away.
constexpr auto kMostSilence = std::chrono::seconds(2);
// How long going idle waits for the stream to play out what it holds, and
// any other request to the server for its answer.
constexpr auto kMostDrain = std::chrono::seconds(1);

// The libpulse functions this output calls, typed as its headers declare them.
#define ZARNDSND_PULSE_FUNCTIONS(X)                                                                       \
    X(pa_mainloop_new) X(pa_mainloop_free) X(pa_mainloop_get_api) X(pa_mainloop_prepare) X(pa_mainloop_poll) \
    X(pa_mainloop_dispatch) X(pa_context_new) X(pa_context_connect) X(pa_context_get_state)                 \
    X(pa_context_disconnect) X(pa_context_unref) X(pa_stream_new) X(pa_stream_connect_playback)             \
    X(pa_stream_get_state) X(pa_stream_writable_size) X(pa_stream_write) X(pa_stream_drain)                 \
    X(pa_stream_cork) X(pa_stream_disconnect) X(pa_stream_unref) X(pa_operation_get_state)                  \
    X(pa_operation_cancel) X(pa_operation_unref)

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
    ~PulseOutput() override {
        if (stream_ != nullptr) {
            pa_.pa_stream_disconnect(stream_);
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
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.tlength = kBufferPeriods * kPeriodBytes;
        // Playing starts with the first period, as a sound card's does.
        attributes.prebuf = kPeriodBytes;
        attributes.minreq = kPeriodBytes;
        attributes.fragsize = static_cast<std::uint32_t>(-1);
        // The target buffer is the whole latency, the server's own included.
        const auto flags = PA_STREAM_ADJUST_LATENCY;
        if (pa_.pa_stream_connect_playback(stream_, sink.empty() ? nullptr : sink.c_str(), &attributes, flags,
                                           nullptr, nullptr) < 0)
            return false;
        return AwaitReady([this] { return StreamState(); });
    }

    WriteResult Write(const float* frames, std::uint32_t count, const std::atomic<bool>& stopping) override {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(frames);
        std::size_t left = std::size_t{count} * kFrameBytes;
        auto give_up = Clock::now() + kMostSilence;
        while (left > 0 && !stopping.load(std::memory_order_relaxed)) {
            if (!Good()) return WriteResult::Gone;
            std::size_t room = pa_.pa_stream_writable_size(stream_);
            if (room == static_cast<std::size_t>(-1)) return WriteResult::Gone;
            room -= room % kFrameBytes;
            if (room == 0) {
                if (!Turn(kTurnMicroseconds) || Clock::now() > give_up) return WriteResult::Gone;
                continue;
            }
            const std::size_t part = std::min(room, left);
            if (pa_.pa_stream_write(stream_, bytes, part, nullptr, 0, PA_SEEK_RELATIVE) < 0) return WriteResult::Gone;
            bytes += part;
            left -= part;
            give_up = Clock::now() + kMostSilence;
        }
        // What was written leaves for the server now, not at the next wait.
        return Turn(0) && Good() ? WriteResult::Written : WriteResult::Gone;
    }

    // The server recovers a stream that ran dry by itself.
    bool Recover() override { return Good(); }

    // What the stream holds ends in silence (the mixer goes idle only after
    // its ramps): it is played out, then the stream corked. Corked, it asks
    // for nothing, so neither the server nor this thread wakes for it.
    void Pause(const std::atomic<bool>& stopping) override {
        if (!Good()) return;
        Await(pa_.pa_stream_drain(stream_, &Done, this), stopping);
        if (stopping.load(std::memory_order_relaxed)) return;
        corked_ = Await(pa_.pa_stream_cork(stream_, 1, &Done, this), stopping);
    }

    // Uncorked, the stream starts again with the first period written.
    WriteResult Resume(std::uint64_t) override {
        if (!Good()) return WriteResult::Gone;
        if (!corked_) return WriteResult::Written;
        corked_ = false;
        const std::atomic<bool> never{false};
        return Await(pa_.pa_stream_cork(stream_, 0, &Done, this), never) ? WriteResult::Written : WriteResult::Gone;
    }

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

    template <typename State>
    bool AwaitReady(State state) {
        const auto give_up = Clock::now() + kMostSilence;
        for (;;) {
            const int now = state();
            if (now != 0) return now > 0;
            if (Clock::now() > give_up || !Turn(kTurnMicroseconds)) return false;
        }
    }

    // Waits for the server to carry out `operation`; true when it did and
    // succeeded. One not carried out in time is cancelled, so that its
    // callback never comes.
    bool Await(pa_operation* operation, const std::atomic<bool>& stopping) {
        if (operation == nullptr) return false;
        succeeded_ = false;
        const auto give_up = Clock::now() + kMostDrain;
        while (pa_.pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
            if (stopping.load(std::memory_order_relaxed) || Clock::now() > give_up || !Good() ||
                !Turn(kTurnMicroseconds)) {
                pa_.pa_operation_cancel(operation);
                break;
            }
        }
        const bool done = pa_.pa_operation_get_state(operation) == PA_OPERATION_DONE && succeeded_;
        pa_.pa_operation_unref(operation);
        return done;
    }

    static void Done(pa_stream*, int success, void* self) { static_cast<PulseOutput*>(self)->succeeded_ = success != 0; }

    const Pulse& pa_;
    // The loop, the context and the stream are used by one thread at a time:
    // the caller's while it opens and releases the output, the output
    // thread in between; no thread of libpulse's own runs.
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool succeeded_ = false;  // set by Done, in a Turn of Await
    bool corked_ = false;     // by Pause; uncorked by Resume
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
