#include "thread/worker_thread.h"

namespace zarndsnd {

WorkerThread::WorkerThread() { InitializeCriticalSection(&lock); }

WorkerThread::~WorkerThread() {
    Terminate();
    if (handle != nullptr) {
        CloseHandle(handle);
        handle = nullptr;
    }
    DeleteCriticalSection(&lock);
}

int WorkerThread::Start(LPTHREAD_START_ROUTINE routine, LPVOID argument) {
    if (handle != nullptr) {
        Terminate();
        CloseHandle(handle);
        handle = nullptr;
    }
    handle = CreateThread(nullptr, 0, routine, argument, CREATE_SUSPENDED, &thread_id);
    if (handle == nullptr) {
        thread_id = 0;
        return 0;
    }
    return 1;
}

void WorkerThread::Terminate() {
    if (handle == nullptr || thread_id == 0) return;
    EnterCriticalSection(&lock);
    TerminateThread(handle, 0);
    thread_id = 0;
    LeaveCriticalSection(&lock);
}

DWORD WorkerThread::Resume() {
    if (handle == nullptr || thread_id == 0) return 0xFFFFFFFF;
    return ResumeThread(handle);
}

int WorkerThread::IsRunning() {
    DWORD exit_code = 0;
    return handle != nullptr && GetExitCodeThread(handle, &exit_code) && exit_code == STILL_ACTIVE ? 1 : 0;
}

}  // namespace zarndsnd
