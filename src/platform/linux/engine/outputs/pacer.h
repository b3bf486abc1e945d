// Keeps the output thread to real time for outputs that take frames as fast
// as they come (and for any output once its device has gone).
#pragma once

#include <chrono>
#include <cstdint>

namespace zarndsnd::engine {

class Pacer {
public:
    explicit Pacer(std::uint32_t rate);
    // Counts from now on.
    void Restart();
    // Sleeps until `frames` more frames are due. A thread that has fallen far
    // behind (a stalled machine) starts counting afresh rather than racing.
    void Wait(std::uint32_t frames);
    // Frames that fell due since the ones counted so far: how long the
    // thread has been idle since it last waited.
    std::uint64_t Overdue() const;

private:
    using Clock = std::chrono::steady_clock;
    const std::uint32_t rate_;
    Clock::time_point origin_;
    std::uint64_t frames_ = 0;
};

}  // namespace zarndsnd::engine
