// Which copy of the process this is. A forked child inherits the parent's
// memory but none of its threads: the worker threads, the devices' mixing
// threads and whatever they held exist only in the parent. Objects made
// before the fork note the generation they were made in, and the child
// leaves them alone (never joins, wakes or frees what a parent's thread
// owns) instead of waiting for threads that will never answer.
#pragma once

#include <cstdint>

namespace zarndsnd::platform {

#if defined(_WIN32)
// Windows has no fork: every object is of this process.
inline std::uint32_t ForkGeneration() { return 0; }
#else
// 0 in the process that loaded the library; one more in each forked child
// than in its parent. Any thread may ask.
std::uint32_t ForkGeneration();
#endif

}  // namespace zarndsnd::platform
