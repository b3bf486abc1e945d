#include "platform/linux/engine/seams.h"

#include <atomic>

#include "platform/linux/engine/direct_sound.h"
#include "platform/linux/engine/secondary_buffer.h"

namespace zarndsnd::engine::seams {

namespace {

// Count follows the last real call, so a call added before it gets its own slot in failures.
constexpr int kCalls = static_cast<int>(Call::Count);

// Armed with skip 2, countdown goes 2, 1, 0 over two calls that pass, the third one fails, and -1
// leaves it disarmed.
struct Failure {
    std::atomic<std::int64_t> countdown{-1};  // calls to let through; -1 when disarmed
    std::atomic<HRESULT> status{DS_OK};
};

// Counts one call down; true when the armed failure strikes.
bool Strikes(std::atomic<std::int64_t>& countdown) {
    std::int64_t left = countdown.load();
    while (left >= 0) {
        // A failed exchange reloads left, so threads racing here each take a different number and
        // just one of them gets 0.
        if (countdown.compare_exchange_weak(left, left - 1)) return left == 0;
    }
    return false;
}

constinit Failure failures[kCalls];
constinit std::atomic<std::int64_t> output_countdown{-1};
constinit std::atomic<int> output_failure{0};
#if ZARNDSND_COUNTERS
constinit std::atomic<std::int64_t> devices_created{0};
constinit std::atomic<std::int64_t> devices_released{0};
constinit std::atomic<std::int64_t> buffers_created{0};
constinit std::atomic<std::int64_t> buffers_released{0};
constinit std::atomic<std::int64_t> output_recoveries{0};
constinit std::atomic<std::int64_t> outputs_lost{0};
constinit std::atomic<std::int64_t> server_underruns{0};
constinit std::atomic<std::int64_t> mixing_threads_started{0};
constinit std::atomic<std::int64_t> mixing_threads_ended{0};
#endif

}  // namespace

constinit std::atomic<bool> detail::armed{false};
#if ZARNDSND_COUNTERS
constinit std::atomic<std::int64_t> detail::timed_waits{0};
#endif

// The status is stored before the countdown, so a thread that takes the last count finds the
// status meant for it. Disarming one call leaves detail::armed up, because other failures may
// still be pending.
void FailCall(Call call, HRESULT status, std::uint32_t skip) {
    Failure& failure = failures[static_cast<int>(call)];
    failure.status.store(status);
    failure.countdown.store(status == DS_OK ? -1 : static_cast<std::int64_t>(skip));
    if (status != DS_OK) detail::armed.store(true);
}

// The stored statuses stay, which is harmless since a countdown of -1 keeps them from being read.
void ClearFailures() {
    for (Failure& failure : failures) failure.countdown.store(-1);
    output_countdown.store(-1);
    detail::armed.store(false);
}

void FailOutput(OutputFailure failure, std::uint32_t skip) {
    output_failure.store(static_cast<int>(failure));
    output_countdown.store(failure == OutputFailure::None ? -1 : static_cast<std::int64_t>(skip));
    if (failure != OutputFailure::None) detail::armed.store(true);
}

HRESULT detail::InjectedWhileArmed(Call call) {
    Failure& failure = failures[static_cast<int>(call)];
    return Strikes(failure.countdown) ? failure.status.load() : DS_OK;
}

OutputFailure detail::InjectedOutputFailureWhileArmed() {
    return Strikes(output_countdown) ? static_cast<OutputFailure>(output_failure.load()) : OutputFailure::None;
}

#if ZARNDSND_COUNTERS
Counts GetCounts() {
    return Counts{devices_created.load(),   devices_released.load(),  buffers_created.load(),
                  buffers_released.load(),  output_recoveries.load(), outputs_lost.load(),
                  mixing_threads_started.load(), mixing_threads_ended.load(), detail::timed_waits.load(),
                  server_underruns.load()};
}
#endif

// The cast is unchecked: a primary buffer must not be passed here, and the device functions below
// likewise need a DirectSoundDevice.
void MarkBufferLost(IDirectSoundBuffer* buffer) { static_cast<SecondaryBuffer*>(buffer)->MarkLost(); }

std::uint32_t OutputRate(IDirectSound* device) { return static_cast<DirectSoundDevice*>(device)->mixer().rate(); }

bool RenderDevice(IDirectSound* device, std::int16_t* frames, std::uint32_t count) {
    return static_cast<DirectSoundDevice*>(device)->RenderOnDemand(frames, count);
}

bool RenderDeviceFloat(IDirectSound* device, float* frames, std::uint32_t count) {
    return static_cast<DirectSoundDevice*>(device)->RenderOnDemandFloat(frames, count);
}

#if ZARNDSND_COUNTERS
void CountDeviceCreated() { devices_created.fetch_add(1); }
void CountDeviceReleased() { devices_released.fetch_add(1); }
void CountBufferCreated() { buffers_created.fetch_add(1); }
void CountBufferReleased() { buffers_released.fetch_add(1); }
void CountOutputRecovery() { output_recoveries.fetch_add(1); }
void CountOutputLost() { outputs_lost.fetch_add(1); }
void CountServerUnderrun() { server_underruns.fetch_add(1); }
void CountMixingThreadStarted() { mixing_threads_started.fetch_add(1); }
void CountMixingThreadEnded() { mixing_threads_ended.fetch_add(1); }
#endif

}  // namespace zarndsnd::engine::seams
