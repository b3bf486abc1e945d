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
    // The output thread only, when nothing is left to render: the device
    // plays out what it holds (the last ramps among it) and may stop, rather
    // than be fed silence. Returns soon after `stopping` is set.
    virtual void Pause(const std::atomic<bool>& stopping) { (void)stopping; }
    // The output thread only, after Pause and before the next Write: the
    // thread was idle for `idle_frames` frames by the clock. An output that
    // keeps a timeline fills it with silence.
    virtual WriteResult Resume(std::uint64_t idle_frames) {
        (void)idle_frames;
        return WriteResult::Written;
    }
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
