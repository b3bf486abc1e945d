#include "platform/linux/engine/outputs/output_thread.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>

#include "platform/linux/engine/outputs/pacer.h"
#include "platform/linux/engine/seams.h"

namespace zarndsnd::engine {

namespace {
// How long a device object's last release waits for its ramps to play out.
constexpr std::chrono::seconds kMostFinish{1};
// How many timers going idle gives a device that still holds frames.
constexpr int kMostPlayOutLooks = 4;
}  // namespace

bool OutputThread::Start(Output& output, FrameSource& source, std::uint32_t period_frames) {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) return true;
    stopping_.store(false);
    {
        std::lock_guard wait(wait_mutex_);
        woken_ = finishing_ = ended_ = false;
    }
    period_frames = std::min(period_frames, output.PeriodFrames());
    try {
        thread_ = std::thread([this, &output, &source, period_frames] {
            Run(output, source, period_frames);
            std::lock_guard wait(wait_mutex_);
            ended_ = true;
            changed_.notify_all();
        });
    } catch (...) {
        return false;
    }
    seams::CountMixingThreadStarted();
    running_.store(true);
    return true;
}

void OutputThread::Wake() {
    std::lock_guard wait(wait_mutex_);
    woken_ = true;
    changed_.notify_all();
}

void OutputThread::Stop() {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) return;
    {
        std::unique_lock wait(wait_mutex_);
        finishing_ = true;
        changed_.notify_all();
        if (!changed_.wait_for(wait, kMostFinish, [this] { return ended_; })) {
            // Under the mutex: a thread waiting for its output to play out
            // sees it, and ends now.
            stopping_.store(true);
            changed_.notify_all();
        }
    }
    thread_.join();
    seams::CountMixingThreadEnded();
    running_.store(false);
}

void OutputThread::Run(Output& output, FrameSource& source, std::uint32_t period_frames) {
    std::unique_ptr<float[]> block(new (std::nothrow) float[2 * std::size_t{period_frames}]);
    if (block == nullptr) return;
    Pacer pacer(output.rate());
    bool gone = false;
    auto write = [&] {
        switch (seams::InjectedOutputFailure()) {
        case seams::OutputFailure::Underrun: return WriteResult::Underrun;
        case seams::OutputFailure::Gone: return WriteResult::Gone;
        case seams::OutputFailure::None: break;
        }
        return output.Write(block.get(), period_frames, stopping_);
    };
    auto lose = [&] {
        seams::CountOutputLost();
        gone = true;
        pacer.Restart();
    };
    while (!stopping_.load()) {
        {
            // A Wake from here on is seen: either this period's render finds
            // the buffer playing, or the wait below finds it woken.
            std::lock_guard wait(wait_mutex_);
            woken_ = false;
        }
        source.Render(block.get(), period_frames);
        if (!gone) {
            WriteResult result = write();
            if (result == WriteResult::Underrun) {
                seams::CountOutputRecovery();
                result = output.Recover() ? write() : WriteResult::Gone;
                // A second underrun in a row loses this period only.
                if (result == WriteResult::Underrun) result = WriteResult::Written;
                pacer.Restart();
            }
            if (result == WriteResult::Gone) lose();
        }
        if (gone || output.PacedByClock()) pacer.Wait(period_frames);
        const std::uint32_t unheard = gone ? 0 : output.Unheard();
        source.Taken(unheard);
        if (!source.Idle()) continue;

        // What the output holds is heard by the clock: a timer of its
        // latency, not a wait on the device, so that a new sound goes on at
        // once from where the output is. A device that still holds frames
        // then (its latency was more than it said) is given a few more
        // timers. Only the stop Stop gives up with cuts the play-out of a
        // release short.
        bool woken = false;
        bool finishing = false;
        std::uint32_t left = unheard;
        for (int look = 0; !woken && left > 0 && look < kMostPlayOutLooks; ++look) {
            {
                std::unique_lock wait(wait_mutex_);
                seams::CountTimedWait();
                const auto heard_by = std::chrono::steady_clock::now() +
                                      std::chrono::microseconds(std::uint64_t{left} * 1'000'000 / output.rate());
                woken = changed_.wait_until(wait, heard_by, [this] { return woken_ || stopping_.load(); });
            }
            if (!woken) left = gone ? 0 : output.Pause();
        }
        if (!woken) {
            if (unheard == 0 && !gone) output.Pause();
            source.Taken(0);
            std::unique_lock wait(wait_mutex_);
            changed_.wait(wait, [this] { return woken_ || finishing_ || stopping_.load(); });
            finishing = finishing_;
        }
        // The time spent idle, up to a resume or the end, as the output
        // keeps it; pacing then starts afresh from the clock.
        if (!gone && output.Resume(pacer.Overdue()) == WriteResult::Gone) lose();
        pacer.Restart();
        if (finishing) break;
    }
}

}  // namespace zarndsnd::engine
