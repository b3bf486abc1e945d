#include "platform/linux/engine/outputs/output_thread.h"

#include <memory>
#include <new>

#include "platform/linux/engine/outputs/pacer.h"
#include "platform/linux/engine/seams.h"

namespace zarndsnd::engine {

bool OutputThread::Start(Output& output, FrameSource& source, std::uint32_t period_frames) {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) return true;
    stopping_.store(false);
    try {
        thread_ = std::thread([this, &output, &source, period_frames] { Run(output, source, period_frames); });
    } catch (...) {
        return false;
    }
    running_.store(true);
    return true;
}

void OutputThread::Stop() {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) return;
    stopping_.store(true);
    thread_.join();
    running_.store(false);
}

void OutputThread::Run(Output& output, FrameSource& source, std::uint32_t period_frames) {
    std::unique_ptr<std::int16_t[]> block(new (std::nothrow) std::int16_t[2 * std::size_t{period_frames}]);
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
    while (!stopping_.load()) {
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
            if (result == WriteResult::Gone) {
                seams::CountOutputLost();
                gone = true;
                pacer.Restart();
            }
        }
        if (gone || output.PacedByClock()) pacer.Wait(period_frames);
        source.Taken();
    }
}

}  // namespace zarndsnd::engine
