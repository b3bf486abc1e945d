// What fork means to the library: the child has one thread, the one that
// forked, and a copy of the parent's memory. The worker pool's lock is held
// across the fork so that the child's copy of the pool is whole; the child
// then forgets every worker (their threads are the parent's) and counts a
// new generation, by which the registry tells the parent's devices from its
// own. The hooks are registered as the library is loaded.
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "platform/fork.h"
#include "platform/linux/worker_pool.h"

namespace zarndsnd::platform {

namespace {

constinit std::atomic<std::uint32_t> generation{0};

void BeforeFork() { linux_threads::LockPoolForFork(); }
void InParent() { linux_threads::UnlockPoolAfterFork(); }
void InChild() {
    linux_threads::ForgetWorkersInChild();
    generation.fetch_add(1, std::memory_order_relaxed);
}

// Registered before any exported function can run, so that no device can be
// made before the hooks stand.
const bool registered = pthread_atfork(BeforeFork, InParent, InChild) == 0;

}  // namespace

std::uint32_t ForkGeneration() {
    (void)registered;
    return generation.load(std::memory_order_relaxed);
}

}  // namespace zarndsnd::platform
