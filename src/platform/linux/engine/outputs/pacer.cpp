#include "platform/linux/engine/outputs/pacer.h"

#include <thread>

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
    const auto due = origin_ + std::chrono::seconds(frames_ / rate_) +
                     std::chrono::nanoseconds((frames_ % rate_) * 1'000'000'000ull / rate_);
    if (Clock::now() > due + kMostBehind) {
        Restart();
        return;
    }
    std::this_thread::sleep_until(due);
}

}  // namespace zarndsnd::engine
