// The thread part of a sound: at most one operating-system thread at a time,
// created suspended so that its owner can finish setting up before it runs.
// All members are called from the caller's thread only; the thread routine
// never calls into this object.
#pragma once

#include "platform/threads.h"
#include "platform/types.h"

namespace zarndsnd {

class WorkerThread {
public:
    WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    // Ends a thread still known by force and closes its handle; waits for
    // nothing.
    ~WorkerThread();

    // Ends and lets go of any earlier thread (without waiting for it), then
    // creates a suspended thread running routine(argument), on a stack of
    // `stack_bytes` (0: the system's default). 1, or 0 with no thread held.
    int Start(LPTHREAD_START_ROUTINE routine, LPVOID argument, SIZE_T stack_bytes = 0);
    // Ends the thread by force with exit code 0 and forgets its id; the
    // handle stays open, so IsRunning keeps answering until it has ended.
    void Terminate();
    // Lets go of the thread without ending it: its id is forgotten, and it
    // runs on to its own end. Only for a thread that will touch nothing its
    // owner frees, since nothing waits for it, and that is on its way out:
    // the next Start may run its thread on the same system thread once this
    // one has ended. The handle is closed, or, given `kept`, handed over
    // there for the caller to close.
    void Detach(HANDLE* kept = nullptr);
    // The suspend count the thread had before, or 0xFFFFFFFF when there is no
    // thread to resume (none, or ended by force) or resuming failed.
    DWORD Resume();
    // 1 while the thread held has not ended, suspended or not.
    int IsRunning();

    // Null when no thread is held.
    HANDLE handle = nullptr;
    // Held only while a thread is ended by force and its id cleared.
    CRITICAL_SECTION lock;
    // 0 when no thread is held or it was ended by force; kept when the
    // thread ends by itself.
    DWORD thread_id = 0;

private:
    // The thread last let go of by Detach, by a handle of this object's own
    // (ShareThreadHandle), until the next Start has followed it; null on
    // Windows, where threads are not followed.
    HANDLE departed_ = nullptr;
};

}  // namespace zarndsnd
