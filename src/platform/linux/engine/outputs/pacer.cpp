/*
 * Turns a running frame count into deadlines measured from one origin on the steady clock, so that
 * errors of single sleeps do not add up.
 */
#include "platform/linux/engine/outputs/pacer.h"

#include <thread>

#include "platform/linux/engine/seams.h"

namespace zarndsnd::engine {

namespace {
constexpr std::chrono::milliseconds kMostBehind{200};
}

Pacer::Pacer(std::uint32_t rate) : rate_(rate) { Restart(); }

void Pacer::Restart() {
    origin_ = Clock::now();
    frames_ = 0;
}

void Pacer::Wait(std::uint32_t frames) {
    frames_ += frames;
    // Whole seconds are split off so the product fits 64 bits: at 48000, 72000 frames give 1 s
    // plus 500 ms.
    const auto due = origin_ + std::chrono::seconds(frames_ / rate_) +
                     std::chrono::nanoseconds((frames_ % rate_) * 1'000'000'000ull / rate_);
    if (Clock::now() > due + kMostBehind) {
        Restart();
        return;
    }
    seams::CountTimedWait();
    std::this_thread::sleep_until(due);
}

std::uint64_t Pacer::Overdue() const {
    const auto elapsed = Clock::now() - origin_;
    if (elapsed <= Clock::duration::zero()) return 0;
    const auto nanoseconds = static_cast<std::uint64_t>(std::chrono::nanoseconds(elapsed).count());
    // Split likewise; multiplying first would overflow after about four days at 48000.
    const std::uint64_t due = nanoseconds / 1'000'000'000 * rate_ + nanoseconds % 1'000'000'000 * rate_ / 1'000'000'000;
    return due > frames_ ? due - frames_ : 0;
}

}  // namespace zarndsnd::engine
