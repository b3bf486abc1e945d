#include "platform/linux/seams.h"

#include <atomic>

namespace zarndsnd::platform::seams {

namespace {

// Calls to let through before the one that fails; -1 when disarmed.
constinit std::atomic<std::int64_t> global_alloc_countdown{-1};
constinit std::atomic<std::int64_t> create_thread_countdown{-1};
constinit std::atomic<std::int64_t> resume_thread_countdown{-1};
constinit std::atomic<std::uint32_t> parked_milliseconds{kDefaultParkedMilliseconds};

#if ZARNDSND_COUNTERS
constinit std::atomic<std::int64_t> blocks_allocated{0};
constinit std::atomic<std::int64_t> blocks_freed{0};
constinit std::atomic<std::int64_t> files_opened{0};
constinit std::atomic<std::int64_t> files_closed{0};
constinit std::atomic<std::int64_t> threads_created{0};
constinit std::atomic<std::int64_t> threads_ended{0};
constinit std::atomic<std::int64_t> wakeups{0};
#endif

// With a countdown of 2, successive calls take 2, 1 and 0: the first two return false, the third
// returns true and leaves -1, which disarms it.
bool Fires(std::atomic<std::int64_t>& countdown) {
    std::int64_t left = countdown.load();
    while (left >= 0) {
        // A failed exchange reloads `left`, so of several racing threads just one takes the 0 and
        // fails.
        if (countdown.compare_exchange_weak(left, left - 1)) return left == 0;
    }
    return false;
}

}  // namespace

void FailGlobalAlloc(std::uint32_t skip) { global_alloc_countdown.store(skip); }
void FailCreateThread(std::uint32_t skip) { create_thread_countdown.store(skip); }
void FailResumeThread(std::uint32_t skip) { resume_thread_countdown.store(skip); }

void ClearFailures() {
    global_alloc_countdown.store(-1);
    create_thread_countdown.store(-1);
    resume_thread_countdown.store(-1);
}

void SetParkedMilliseconds(std::uint32_t milliseconds) { parked_milliseconds.store(milliseconds); }
std::uint32_t ParkedMilliseconds() { return parked_milliseconds.load(std::memory_order_relaxed); }

#if ZARNDSND_COUNTERS
Counts GetCounts() {
    return Counts{blocks_allocated.load(), blocks_freed.load(), files_opened.load(),
                  files_closed.load(),      threads_created.load(), threads_ended.load(),
                  wakeups.load()};
}
#endif

bool GlobalAllocFails() { return Fires(global_alloc_countdown); }
bool CreateThreadFails() { return Fires(create_thread_countdown); }
bool ResumeThreadFails() { return Fires(resume_thread_countdown); }
#if ZARNDSND_COUNTERS
void CountBlockAllocated() { blocks_allocated.fetch_add(1); }
void CountBlockFreed() { blocks_freed.fetch_add(1); }
void CountFileOpened() { files_opened.fetch_add(1); }
void CountFileClosed() { files_closed.fetch_add(1); }
void CountThreadCreated() { threads_created.fetch_add(1); }
void CountThreadEnded() { threads_ended.fetch_add(1); }
void CountWakeupNow() { wakeups.fetch_add(1); }
// Leaves the `wakeups` total as it is, so a second counting period adds to the first.
void StartCountingWakeups() { counting_wakeups.store(true); }
void StopCountingWakeups() { counting_wakeups.store(false); }
#endif

}  // namespace zarndsnd::platform::seams
