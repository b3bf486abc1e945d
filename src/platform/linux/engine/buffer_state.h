// What a secondary buffer shares with the mixer: its samples and the state
// its callers set and the mixer reads and reports back.
//
// Ownership: the buffer object and the mixer each hold the state through a
// shared_ptr, so the samples outlive a Release for as long as the mixer
// still ramps them out.
//
// Locking: `mutex` guards every field below it. Callers hold it only for a
// few field updates. The mixer holds it while it mixes one buffer's period,
// and reads `samples` only under it and only while no Lock region is out:
// the caller writes those bytes between Lock and Unlock without the mutex.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/linux/engine/buffer_format.h"

namespace zarndsnd::engine {

struct LockedRegion {
    void* first = nullptr;
    DWORD first_bytes = 0;
    void* second = nullptr;
    DWORD second_bytes = 0;
};

// Sample memory comes from calloc: large buffers then start as the system's
// zero pages and cost nothing until they are written.
struct FreeSamples {
    void operator()(std::uint8_t* samples) const { std::free(samples); }
};
using SampleStorage = std::unique_ptr<std::uint8_t[], FreeSamples>;

struct BufferState {
    BufferState(const SecondaryLayout& layout, SampleStorage memory)
        : format(layout.format),
          controls(layout.controls),
          bytes(layout.bytes),
          frames(layout.bytes / layout.format.block_align),
          storage(std::move(memory)),
          samples(storage.get()),
          frequency(layout.format.rate) {}

    const BufferFormat format;
    const DWORD controls;
    const DWORD bytes;
    const DWORD frames;  // whole frames; a partial frame at the end is never played
    const SampleStorage storage;
    std::uint8_t* const samples;

    static constexpr int kMaxLocks = 8;

    std::mutex mutex;
    // Bumped by a caller at every change of transport (a start, a stop, a
    // new position, a loss), so the mixer knows to pick the change up and
    // not to report positions from before it.
    std::uint32_t generation = 0;
    // Bumped when the samples may have changed (Unlock, Restore).
    std::uint32_t content_version = 0;
    bool playing = false;
    bool looping = false;
    bool lost = false;
    bool released = false;  // the buffer object is gone; only the mixer holds the state
    DWORD play_position = 0;   // bytes: what the output has taken
    DWORD write_position = 0;  // bytes: what the mixer has mixed
    LONG volume = 0;
    LONG pan = 0;
    DWORD frequency;
    int locks_out = 0;
    LockedRegion locks[kMaxLocks];
};

}  // namespace zarndsnd::engine
