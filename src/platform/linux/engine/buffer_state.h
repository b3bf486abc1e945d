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

// What the mixer found in one period it mixed: where the buffer's cursor
// stands, or that a one-shot ended. It holds once the listener has heard
// that period, which is some periods after the mixer mixed it and may be
// before the mixer takes the buffer's mutex again, so whoever takes the
// mutex next applies it (BufferState::Settle).
struct MixerReport {
    bool pending = false;
    bool ended = false;
    std::uint32_t generation = 0;  // the transport it describes
    std::uint32_t heard_at = 0;    // the mixer's count of frames heard once this period is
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
    DWORD play_position = 0;   // bytes: what the listener has heard
    DWORD write_position = 0;  // bytes: what the mixer has mixed
    LONG volume = 0;
    LONG pan = 0;
    DWORD frequency;
    int locks_out = 0;
    LockedRegion locks[kMaxLocks];
    // The reports of the periods mixed last, oldest overwritten first: as
    // many as the output may hold unheard (Mixer::Taken keeps to that).
    static constexpr int kReports = 32;
    MixerReport reports[kReports];
    int next_report = 0;
    // The mixer's count of frames its listener has heard; set by Mixer::Add
    // before the buffer is handed out, and read under `mutex`.
    const std::atomic<std::uint32_t>* heard = nullptr;
    // Set when the buffer stops by itself (an end applied, a loss), for the
    // playback sleeping on it; null when no one asked. Whoever signals holds
    // `mutex`, so once a caller has changed it under the mutex the event it
    // replaced is never set again.
    HANDLE stop_event = nullptr;

    // Under `mutex`: the buffer stopped by itself.
    void StoppedByItself() {
        if (stop_event != nullptr) SetEvent(stop_event);
    }

    // The mixer, under `mutex`: the report of the period it is mixing, heard
    // once the mixer's count reaches `heard_at`. A period mixed in several
    // chunks keeps one report, its last chunk's.
    MixerReport& NextReport(std::uint32_t heard_at) {
        MixerReport& last = reports[(next_report + kReports - 1) % kReports];
        if (last.pending && last.heard_at == heard_at) return last;
        MixerReport& report = reports[next_report];
        next_report = (next_report + 1) % kReports;
        return report;
    }

    // Under `mutex`: whether an end the mixer reported for the current
    // playback is still to be heard.
    bool EndPending() const {
        for (const MixerReport& report : reports)
            if (report.pending && report.ended && report.generation == generation) return true;
        return false;
    }

    // Under `mutex`: applies the latest report the listener has heard. A
    // caller's Play, Stop or new position since that period wins over it.
    void Settle() {
        if (heard == nullptr) return;
        const std::uint32_t now = heard->load(std::memory_order_acquire);
        const MixerReport* latest = nullptr;
        for (MixerReport& report : reports) {
            if (!report.pending || static_cast<std::int32_t>(now - report.heard_at) < 0) continue;
            report.pending = false;
            if (report.generation != generation) continue;
            if (latest == nullptr || static_cast<std::int32_t>(report.heard_at - latest->heard_at) > 0) latest = &report;
        }
        if (latest == nullptr) return;
        play_position = latest->position;
        if (latest->ended) {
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
