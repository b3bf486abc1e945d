// Test seams of the Linux engine: make a chosen engine call fail, count the
// device objects and buffers made and released, mark a buffer lost, make an
// output fail while it plays, and mix a device on demand without its thread
// or the clock. Compiled into the core library but not exported from the
// shared one; only tests (and benchmarks) call the setters. The counters are
// built only into the core the tests and benchmarks link
// (ZARNDSND_COUNTERS); in the shared library they are empty and cost nothing.
//
// All state is atomic and trivially destructible, so the seams stay usable
// while the library's static registry is torn down at exit.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/audio.h"

namespace zarndsnd::engine::seams {

enum class Call : int {
    DirectSoundCreate,
    SetCooperativeLevel,
    CreateSoundBuffer,
    Play,
    Stop,
    Lock,
    Unlock,
    Restore,
    GetStatus,
    GetCurrentPosition,
    SetCurrentPosition,
    SetVolume,
    SetPan,
    SetFrequency,
    GetVolume,
    GetPan,
    GetFrequency,
    Count
};

// The next call of `call` after `skip` successful ones fails with `status`,
// once. A status of 0 disarms it.
void FailCall(Call call, HRESULT status, std::uint32_t skip = 0);
// Disarms every pending failure, the output failure included.
void ClearFailures();

enum class OutputFailure : int { None, Underrun, Gone };
// The next period any output thread writes, after `skip` written ones, meets
// `failure` instead of the device: an underrun to recover from, or a device
// that has gone away. Once.
void FailOutput(OutputFailure failure, std::uint32_t skip = 0);

#if ZARNDSND_COUNTERS
struct Counts {
    std::int64_t devices_created;
    std::int64_t devices_released;
    std::int64_t buffers_created;   // primary and secondary
    std::int64_t buffers_released;
    std::int64_t output_recoveries;  // underruns an output thread recovered from
    std::int64_t outputs_lost;       // outputs whose device went away
    std::int64_t mixing_threads_started;
    std::int64_t mixing_threads_ended;  // joined by the device object's teardown
    std::int64_t timed_waits;  // sleeps of output threads on a timer or a device's timeout
    std::int64_t server_underruns;  // times a sound server found a stream empty while it played
};
Counts GetCounts();
#endif

// Marks a secondary buffer of the engine lost: it stops, and Lock and Play
// fail with DSERR_BUFFERLOST until Restore.
void MarkBufferLost(IDirectSoundBuffer* buffer);

// The output rate a device object of the engine mixes at.
std::uint32_t OutputRate(IDirectSound* device);

// Mixes the next `count` frames of a device object of the engine into
// `frames` (interleaved stereo, 2 × count values) and reports them taken,
// as one period of its output would. Only while the device's mixing thread
// does not run (its primary buffer never played); false otherwise.
bool RenderDevice(IDirectSound* device, std::int16_t* frames, std::uint32_t count);
// The same as a float output takes it: the mix as it stands, beyond full
// scale included.
bool RenderDeviceFloat(IDirectSound* device, float* frames, std::uint32_t count);

namespace detail {
// Set by FailCall and FailOutput, cleared by ClearFailures: while it is clear
// the checks below cost a load and a branch the processor predicts, inline.
extern std::atomic<bool> armed;
#if ZARNDSND_COUNTERS
extern std::atomic<std::int64_t> timed_waits;
#endif
HRESULT InjectedWhileArmed(Call call);
OutputFailure InjectedOutputFailureWhileArmed();
}  // namespace detail

// Used by the engine: the status an armed failure injects into this call, or
// DS_OK when the call is to run normally.
inline HRESULT Injected(Call call) {
    if (!detail::armed.load(std::memory_order_relaxed)) [[likely]]
        return DS_OK;
    return detail::InjectedWhileArmed(call);
}
// Used by the output thread before each write.
inline OutputFailure InjectedOutputFailure() {
    if (!detail::armed.load(std::memory_order_relaxed)) [[likely]]
        return OutputFailure::None;
    return detail::InjectedOutputFailureWhileArmed();
}
#if ZARNDSND_COUNTERS
// Used by output threads each time they sleep on a timer: one uncontended
// add beside the sleep it counts.
inline void CountTimedWait() { detail::timed_waits.fetch_add(1, std::memory_order_relaxed); }
void CountDeviceCreated();
void CountDeviceReleased();
void CountBufferCreated();
void CountBufferReleased();
void CountOutputRecovery();
void CountOutputLost();
void CountServerUnderrun();
void CountMixingThreadStarted();
void CountMixingThreadEnded();
#else
inline void CountTimedWait() {}
inline void CountDeviceCreated() {}
inline void CountDeviceReleased() {}
inline void CountBufferCreated() {}
inline void CountBufferReleased() {}
inline void CountOutputRecovery() {}
inline void CountOutputLost() {}
inline void CountServerUnderrun() {}
inline void CountMixingThreadStarted() {}
inline void CountMixingThreadEnded() {}
#endif

}  // namespace zarndsnd::engine::seams
