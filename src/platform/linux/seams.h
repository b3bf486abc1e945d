// Test seams of the Linux platform layer: make the next fixed-memory
// allocation or thread creation fail, and count the calls a test wants to see
// balanced (blocks taken and returned, chunk files opened and closed).
// Compiled into the core library but not exported from the shared one; only
// tests call the setters.
//
// All state is atomic and trivially destructible, so the seams stay usable
// while the library's static registry is torn down at exit.
#pragma once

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

struct Counts {
    std::int64_t blocks_allocated;  // GlobalAlloc calls that returned a block
    std::int64_t blocks_freed;      // GlobalFree calls given a block
    std::int64_t files_opened;      // mmioOpenA calls that returned a handle
    std::int64_t files_closed;      // mmioClose calls given a handle
};
Counts GetCounts();

// Used by the platform layer: whether this call is to fail, and the counters.
bool GlobalAllocFails();
bool CreateThreadFails();
bool ResumeThreadFails();
void CountBlockAllocated();
void CountBlockFreed();
void CountFileOpened();
void CountFileClosed();

}  // namespace zarndsnd::platform::seams
