// An output: where a device object's mixed frames go. Each kind of output
// (null, wav, ALSA, PulseAudio) opens into an Output; the output thread
// (output_thread.h) hands it one period of interleaved float stereo frames,
// full scale ±1, at a time, which the output converts to what its device
// takes (sample_encoding.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/linux/engine/output_choice.h"

namespace zarndsnd::engine {

enum class WriteResult {
    Written,
    Underrun,  // the device ran dry; Recover may let it go on
    Gone,      // the device cannot take anything any more
};

class Output {
public:
    explicit Output(std::uint32_t rate) : rate_(rate) {}
    virtual ~Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Frames per second the device plays.
    std::uint32_t rate() const { return rate_; }

    // The output thread only. Hands `count` frames to the device and returns
    // once it holds them, or soon after `stopping` is set.
    virtual WriteResult Write(const float* frames, std::uint32_t count,
                              const std::atomic<bool>& stopping) = 0;
    // The output thread only, after an underrun. False: the device is gone.
    virtual bool Recover() = 0;
    // The output thread only, after a Write: how many of the frames written
    // the listener has not heard yet, what the device's own latency holds
    // included. An output paced by the clock has none: a period counts as
    // heard once it falls due.
    virtual std::uint32_t Unheard() { return 0; }
    // The output thread only, once nothing is left to render and what the
    // device held has played out by the clock (Unheard's frames after the
    // last Write): a device that has played everything may stop rather than
    // be fed silence, and returns 0; one that has not yet returns the frames
    // it still holds, and is asked again that much later. Does not wait for
    // the device.
    virtual std::uint32_t Pause() { return 0; }
    // The output thread only, after the thread was idle and before the next
    // Write, whether Pause came or not: the thread was idle for
    // `idle_frames` frames by the clock. An output that keeps a timeline
    // fills it with silence; a paused device is made ready to start with the
    // next Write's frames. Does not wait for the device.
    virtual WriteResult Resume(std::uint64_t idle_frames) {
        (void)idle_frames;
        return WriteResult::Written;
    }
    // The most frames the device wants in one period: a device with little
    // latency to spare takes shorter periods than the mixer's own.
    virtual std::uint32_t PeriodFrames() const { return UINT32_MAX; }
    // True when the device takes frames as fast as they come, so the output
    // thread paces it by the clock as a sound card would.
    virtual bool PacedByClock() const = 0;

private:
    const std::uint32_t rate_;
};

// The kinds of output this build has, each with its way to open.
struct OutputKind {
    OutputChoice::Kind kind;
    std::unique_ptr<Output> (*open)(const std::string& argument);
};

// Opens the output `choice` names; null when this build has no such output
// or the device cannot be opened.
std::unique_ptr<Output> OpenOutput(const OutputChoice& choice);

}  // namespace zarndsnd::engine
