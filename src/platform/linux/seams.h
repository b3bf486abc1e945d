// Test seams of the Linux platform layer: make the next fixed-memory
// allocation or thread creation fail, and count the calls a test wants to see
// balanced (blocks taken and returned, chunk files opened and closed, threads
// created and ended).
// Compiled into the core library but not exported from the shared one; only
// tests call the setters. The counters are built only into the core the
// tests and benchmarks link (ZARNDSND_COUNTERS); in the shared library they
// are empty and cost nothing.
//
// All state is atomic and trivially destructible, so the seams stay usable
// while the library's static registry is torn down at exit.
#pragma once

#include <atomic>
#include <cstdint>

namespace zarndsnd::platform::seams {

// The next GlobalAlloc after `skip` successful ones returns null, once.
void FailGlobalAlloc(std::uint32_t skip = 0);
// The next CreateThread after `skip` successful ones returns null, once.
void FailCreateThread(std::uint32_t skip = 0);
// The next ResumeThread after `skip` successful ones fails (0xFFFFFFFF), once.
void FailResumeThread(std::uint32_t skip = 0);
// Disarms every pending failure.
void ClearFailures();

// How long a parked worker idles before it ends (5000 ms unless a test
// shortens it, so that a test reaches the retired state quickly). Read by
// each worker as it parks.
void SetParkedMilliseconds(std::uint32_t milliseconds);
std::uint32_t ParkedMilliseconds();
inline constexpr std::uint32_t kDefaultParkedMilliseconds = 5000;

#if ZARNDSND_COUNTERS
struct Counts {
    std::int64_t blocks_allocated;  // GlobalAlloc calls that returned a block
    std::int64_t blocks_freed;      // GlobalFree calls given a block
    std::int64_t files_opened;      // mmioOpenA calls that returned a handle
    std::int64_t files_closed;      // mmioClose calls given a handle
    std::int64_t threads_created;   // CreateThread calls that returned a thread
    std::int64_t threads_ended;     // of those, threads whose handle is signalled
    std::int64_t wakeups;           // while counted: times a waiting thread woke and looked again
};
Counts GetCounts();
// Wake-ups are counted only between these, so that in a program no test
// runs in, every thread's wait costs one read of a flag that never changes,
// not an update of a counter all threads share.
void StartCountingWakeups();
void StopCountingWakeups();
#endif

// Used by the platform layer: whether this call is to fail, and the counters.
bool GlobalAllocFails();
bool CreateThreadFails();
bool ResumeThreadFails();
#if ZARNDSND_COUNTERS
void CountBlockAllocated();
void CountBlockFreed();
void CountFileOpened();
void CountFileClosed();
void CountThreadCreated();
void CountThreadEnded();
void CountWakeupNow();

inline constinit std::atomic<bool> counting_wakeups{false};
inline void CountWakeup() {
    if (counting_wakeups.load(std::memory_order_relaxed)) CountWakeupNow();
}
#else
inline void CountBlockAllocated() {}
inline void CountBlockFreed() {}
inline void CountFileOpened() {}
inline void CountFileClosed() {}
inline void CountThreadCreated() {}
inline void CountThreadEnded() {}
inline void CountWakeup() {}
#endif

}  // namespace zarndsnd::platform::seams
