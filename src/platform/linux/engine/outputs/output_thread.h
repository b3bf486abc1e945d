// The mixing thread of a device object: pulls one period at a time from its
// frame source (the device's mixer) and hands it to the output, as long as
// the device object lives. An output that fails does not stop it: an
// underrun is recovered, and after a device has gone the thread runs on the
// clock, so that cursors advance and playbacks end as they would.
//
// While nothing is left to render the thread does not pace: it waits for as
// long as the output says what it holds takes to be heard (a Wake cuts that
// short: the output goes on from where it is), lets the output pause, and
// then waits, with no timeout, until a buffer starts (Wake) or the device
// object goes (Stop). Nothing in that waits on the device.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/linux/engine/outputs/output.h"

namespace zarndsnd::engine {

// What the output thread pulls from; called on the output thread only.
class FrameSource {
public:
    // Mixes the next `count` frames into `frames` (2 × count values).
    virtual void Render(float* frames, std::uint32_t count) = 0;
    // The output holds everything rendered so far; its last `unheard` frames
    // are still to be heard.
    virtual void Taken(std::uint32_t unheard) = 0;
    // After Taken: every further period would be silence until Wake.
    virtual bool Idle() const = 0;

protected:
    ~FrameSource() = default;
};

class OutputThread {
public:
    OutputThread() = default;
    ~OutputThread() { Stop(); }
    OutputThread(const OutputThread&) = delete;
    OutputThread& operator=(const OutputThread&) = delete;

    // Starts the thread, once; later calls do nothing. False when no thread
    // could be made. `output` and `source` must outlive Stop.
    bool Start(Output& output, FrameSource& source, std::uint32_t period_frames);
    // Any thread: a buffer may have started to play, so an idle thread
    // renders again. Cheap; a running thread takes no notice.
    void Wake();
    // Ends the thread and waits for it. The thread first renders what still
    // sounds (the ramps of buffers just stopped or released) and lets the
    // output play it out; if that takes longer than a second it is cut
    // short at the period under way.
    void Stop();
    bool running() const { return running_.load(); }

private:
    void Run(Output& output, FrameSource& source, std::uint32_t period_frames);

    std::mutex mutex_;  // keeps Start and Stop apart
    std::thread thread_;
    std::mutex wait_mutex_;  // guards the three flags below, and Stop's store to stopping_
    std::condition_variable changed_;
    bool woken_ = false;      // a Wake since the thread last began a period
    bool finishing_ = false;  // Stop: end once nothing is left to render
    bool ended_ = false;      // the thread has left Run
    std::atomic<bool> stopping_{false};  // Stop gave up waiting: end now
    std::atomic<bool> running_{false};
};

}  // namespace zarndsnd::engine
