// Test seams of the Linux engine: make a chosen engine call fail, count the
// device objects and buffers made and released, mark a buffer lost, make an
// output fail while it plays, and mix a device on demand without its thread
// or the clock. Compiled into the core library but not exported from the
// shared one; only tests (and benchmarks) call the setters.
//
// All state is atomic and trivially destructible, so the seams stay usable
// while the library's static registry is torn down at exit.
#pragma once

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

struct Counts {
    std::int64_t devices_created;
    std::int64_t devices_released;
    std::int64_t buffers_created;   // primary and secondary
    std::int64_t buffers_released;
    std::int64_t output_recoveries;  // underruns an output thread recovered from
    std::int64_t outputs_lost;       // outputs whose device went away
};
Counts GetCounts();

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

// Used by the engine: the status an armed failure injects into this call, or
// DS_OK when the call is to run normally.
HRESULT Injected(Call call);
// Used by the output thread before each write.
OutputFailure InjectedOutputFailure();
void CountDeviceCreated();
void CountDeviceReleased();
void CountBufferCreated();
void CountBufferReleased();
void CountOutputRecovery();
void CountOutputLost();

}  // namespace zarndsnd::engine::seams
