// Test seams of the Linux engine: make a chosen engine call fail, and count
// the device objects and buffers made and released. Compiled into the core
// library but not exported from the shared one; only tests call the setters.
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
// Disarms every pending failure.
void ClearFailures();

struct Counts {
    std::int64_t devices_created;
    std::int64_t devices_released;
    std::int64_t buffers_created;
    std::int64_t buffers_released;
};
Counts GetCounts();

// Used by the engine: the status an armed failure injects into this call, or
// DS_OK when the call is to run normally.
HRESULT Injected(Call call);
void CountDeviceCreated();
void CountDeviceReleased();
void CountBufferCreated();
void CountBufferReleased();

}  // namespace zarndsnd::engine::seams
