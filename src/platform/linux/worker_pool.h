// The operating-system threads that run the layer's threads (its workers),
// and every rule of their lifetimes. Each thread object runs on a worker;
// once its routine has returned the worker parks for a while to run the next
// one, so that a playback a second costs neither a stack mapping nor a
// clone, and a start hands over to a thread that already exists: one
// wake-up, given as the thread may run; or none, when the thread follows an
// ending one on its worker.
//
// A worker runs one thread object at a time, so every handle still names a
// thread of its own with its own end and exit code. A thread object names
// its worker only from the hand-over until the worker has finished with it,
// under the pool's lock; a worker parks or retires only after that, so no
// handle can reach a worker that has retired.
#pragma once

#include "platform/linux/thread_objects.h"

namespace zarndsnd::platform::linux_threads {

// Hands `thread` to the worker still running `behind` (a thread its caller
// knows to be ending, or null), to run next; else to a parked worker whose
// stack was asked for as `stack_bytes`, or to a new one. `may_run`: it may
// run at once; otherwise it waits for LetRun. False when no worker could be
// had.
bool Assign(ThreadObject* thread, SIZE_T stack_bytes, bool may_run, ThreadObject* behind);
// Under `thread`'s lock, once it may run (resumed, or ended while
// suspended): its worker is told. Does nothing once the worker has it.
void LetRun(ThreadObject* thread);
// At unload: parked workers leave, busy ones leave once their thread has
// ended, and every worker is joined (for a bounded time).
void ClosePool();

// Around fork: the pool's lock is held across it, so that the child's copy
// of the pool is whole; the child then forgets every worker, since none of
// them exists there.
void LockPoolForFork();
void UnlockPoolAfterFork();
void ForgetWorkersInChild();

}  // namespace zarndsnd::platform::linux_threads
