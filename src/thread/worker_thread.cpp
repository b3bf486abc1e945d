#include "thread/worker_thread.h"

namespace zarndsnd {

WorkerThread::WorkerThread() { InitializeCriticalSection(&lock); }

WorkerThread::~WorkerThread() {
    Terminate();
    if (handle != nullptr) {
        CloseHandle(handle);
        handle = nullptr;
    }
    if (departed_ != nullptr) CloseHandle(departed_);
    DeleteCriticalSection(&lock);
}

int WorkerThread::Start(LPTHREAD_START_ROUTINE routine, LPVOID argument, SIZE_T stack_bytes) {
    if (handle != nullptr) {
        Terminate();
        CloseHandle(handle);
        handle = nullptr;
    }
    // The size is what the thread may grow to, not memory it takes at once.
    const DWORD flags = CREATE_SUSPENDED | (stack_bytes != 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0);
    // Behind the thread just let go of, which is on its way out: no other
    // thread need be woken for the new one.
    handle = CreateThreadAfter(departed_, nullptr, stack_bytes, routine, argument, flags, &thread_id);
    if (departed_ != nullptr) {
        CloseHandle(departed_);
        departed_ = nullptr;
    }
    if (handle == nullptr) {
        thread_id = 0;
        return 0;
    }
    return 1;
}

void WorkerThread::Terminate() {
    // The zero id makes a second call harmless, as when the destructor follows an earlier
    // Terminate.
    if (handle == nullptr || thread_id == 0) return;
    EnterCriticalSection(&lock);
    TerminateThread(handle, 0);
    thread_id = 0;
    LeaveCriticalSection(&lock);
}

void WorkerThread::Detach(HANDLE* kept) {
    if (handle == nullptr) return;
    EnterCriticalSection(&lock);
    thread_id = 0;
    LeaveCriticalSection(&lock);
    if (departed_ != nullptr) CloseHandle(departed_);
    departed_ = ShareThreadHandle(handle);
    if (kept != nullptr)
        *kept = handle;
    else
        CloseHandle(handle);
    handle = nullptr;
}

DWORD WorkerThread::Resume() {
    // The same value ResumeThread returns on failure, so callers test for one.
    if (handle == nullptr || thread_id == 0) return 0xFFFFFFFF;
    return ResumeThread(handle);
}

int WorkerThread::IsRunning() {
    DWORD exit_code = 0;
    // A thread still suspended counts as running too.
    return handle != nullptr && GetExitCodeThread(handle, &exit_code) && exit_code == STILL_ACTIVE ? 1 : 0;
}

}  // namespace zarndsnd
