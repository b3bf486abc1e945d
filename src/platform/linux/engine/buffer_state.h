// What a secondary buffer shares with the mixer: its samples and the state
// its callers set and the mixer reads and reports back.
//
// Ownership: the buffer object and the mixer each hold the state through a
// shared_ptr, so the samples outlive a Release for as long as the mixer
// still ramps them out.
//
// Locking: `mutex` guards every field below it. Callers hold it only for a
// few field updates. The mixer holds it once a period while it mixes one
// buffer, and reads `samples` only under it and only while no Lock region is
// out: the caller writes those bytes between Lock and Unlock without the
// mutex. Whoever takes the mutex to read or change the transport (playing,
// cursors, generation) takes it through SettledLock.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/linux/engine/buffer_format.h"
#include "platform/threads.h"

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

// What the mixer found in the period it mixed last: where the buffer's
// cursor stands, or that a one-shot ended. It holds once the output has taken
// that period, which may be before the mixer takes the buffer's mutex again,
// so whoever takes the mutex next applies it (BufferState::Settle).
struct MixerReport {
    bool pending = false;
    bool ended = false;
    std::uint32_t generation = 0;  // the transport it describes
    std::uint32_t period = 0;      // the mixer's count of the period it was mixed in
    DWORD position = 0;
};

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
    MixerReport report;
    // The mixer's count of periods its output has taken; set by Mixer::Add
    // before the buffer is handed out, and read under `mutex`.
    const std::atomic<std::uint32_t>* taken = nullptr;
    // Set when the buffer stops by itself (an end applied, a loss), for the
    // playback sleeping on it; null when no one asked. Whoever signals holds
    // `mutex`, so once a caller has changed it under the mutex the event it
    // replaced is never set again.
    HANDLE stop_event = nullptr;

    // Under `mutex`: the buffer stopped by itself.
    void StoppedByItself() {
        if (stop_event != nullptr) SetEvent(stop_event);
    }

    // Under `mutex`: applies the mixer's report once the output holds the
    // period it describes. A caller's Play, Stop or new position since that
    // period wins over it.
    void Settle() {
        if (!report.pending || taken == nullptr) return;
        if (static_cast<std::int32_t>(taken->load(std::memory_order_acquire) - report.period) < 0) return;
        report.pending = false;
        if (generation != report.generation) return;
        play_position = report.position;
        if (report.ended) {
            playing = false;
            write_position = 0;
            StoppedByItself();
        }
    }
};

// The buffer's mutex, held with the mixer's last report applied.
class SettledLock {
public:
    explicit SettledLock(BufferState& state) : lock_(state.mutex) { state.Settle(); }

private:
    std::lock_guard<std::mutex> lock_;
};

}  // namespace zarndsnd::engine
