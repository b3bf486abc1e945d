// Threads and synchronisation as the core uses them. On Windows they are the
// system's; elsewhere platform/linux/ provides them on the C++ standard
// thread library (thread_handles.cpp, worker_pool.cpp, sync_objects.cpp).
//
// One rule differs by necessity on POSIX, where no thread can be cut off
// safely: TerminateThread does not stop the thread where it stands. It marks
// it, and the thread ends, with the exit code given (the core gives 0), at its
// next Sleep or wait; a thread still suspended never runs its routine. The
// core itself never relies on a forced end: it asks its threads to stop and
// waits for them.
//
// On Linux that end (and ExitThread) unwinds the thread's stack with an
// exception private to the platform layer. A routine that calls Sleep or a
// wait must therefore let exceptions pass: no noexcept function (destructors
// included) between the routine and the call, and no catch (...) that
// swallows what it caught. Waits made while that unwinding runs return at
// once.
#pragma once

#include "platform/types.h"

#if defined(_WIN32)
// Windows' threads are the system's own, made anew each time: an earlier
// thread is neither followed nor kept.
inline HANDLE ShareThreadHandle(HANDLE /*thread*/) { return nullptr; }
inline HANDLE CreateThreadAfter(HANDLE /*earlier*/, LPSECURITY_ATTRIBUTES security, SIZE_T stack_size,
                                LPTHREAD_START_ROUTINE routine, LPVOID argument, DWORD flags, LPDWORD thread_id) {
    return CreateThread(security, stack_size, routine, argument, flags, thread_id);
}
#endif

#if !defined(_WIN32)
using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID argument);

inline constexpr DWORD CREATE_SUSPENDED = 0x00000004;
// The stack size given is the most the stack may take (the only meaning the
// Linux layer knows).
inline constexpr DWORD STACK_SIZE_PARAM_IS_A_RESERVATION = 0x00010000;
inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// Returns the handle and writes the identifier (never 0), or null. A
// `stack_size` of 0 takes the system's default.
HANDLE CreateThread(void* security, SIZE_T stack_size, LPTHREAD_START_ROUTINE routine,
                    LPVOID argument, DWORD flags, LPDWORD thread_id);
// For the thread layer only. A second handle to the same thread, closed
// with CloseHandle; null where the platform does not follow threads.
HANDLE ShareThreadHandle(HANDLE thread);
// As CreateThread, but where `earlier` (a thread handle, or null) is still
// running, the new thread runs on its system thread as soon as `earlier` has
// ended, instead of on another one that must be woken. Only for an earlier
// thread its caller knows to be ending.
HANDLE CreateThreadAfter(HANDLE earlier, void* security, SIZE_T stack_size, LPTHREAD_START_ROUTINE routine,
                         LPVOID argument, DWORD flags, LPDWORD thread_id);
// The suspend count the thread had before the call, or 0xFFFFFFFF.
DWORD ResumeThread(HANDLE thread);
BOOL TerminateThread(HANDLE thread, DWORD exit_code);
// STILL_ACTIVE while the thread has not ended.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exit_code);
// Ends the calling thread, which must be one CreateThread made.
[[noreturn]] void ExitThread(DWORD exit_code);
BOOL CloseHandle(HANDLE object);

// Thread handles are signalled once the thread has ended; events when set.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
void Sleep(DWORD milliseconds);

// Threads whose routine has returned wait a while to run the next one
// CreateThread makes. This lets those waiting end, and makes later ones end
// at once; the library calls it as it is unloaded, once its own threads have
// been asked to end, so that none is left inside its code.
void ReleaseParkedThreads();

HANDLE CreateEventA(void* security, BOOL manual_reset, BOOL initial_state, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Recursive, as on Windows. The storage holds the mutex in place, so that
// initialising one cannot fail.
struct CRITICAL_SECTION {
    alignas(16) unsigned char storage[64];
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
void InitializeCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
#endif
