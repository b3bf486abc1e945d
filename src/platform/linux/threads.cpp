// Threads, events and critical sections on Linux, on the C++ thread library.
//
// Handles are small reference-counted objects with a kind tag, standing in
// for kernel objects: the handle holds one reference and a running thread
// another, so a thread may outlive its closed handle as on Windows.
//
// Every state change of every object happens under one lock and is announced
// on one condition variable. Waits are few in this library (a playback thread
// wakes every 50 ms), so a broadcast costs little, and a single lock makes it
// plain that a wait can never miss the forced end of the thread that waits.
// Resuming, ending and querying a thread all pass through that lock, which
// also orders what the two sides wrote before.
//
// A forced end cannot stop a thread where it stands. It is a request the
// thread honours at its next Sleep or wait (or at once when it is in one):
// those throw ThreadExit, which unwinds the routine to the trampoline. Waits
// made while that unwinding runs return at once. A thread still suspended
// ends without running its routine.
#include "platform/threads.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include "platform/linux/seams.h"

namespace seams = zarndsnd::platform::seams;

namespace {

enum class Kind : std::uint32_t {
    Dead = 0,  // written into an object as it is freed
    Thread = 0x54485244,
    Event = 0x45564E54,
};

struct Object {
    explicit Object(Kind object_kind, int initial_references)
        : kind(object_kind), references(initial_references) {}
    Kind kind;
    std::atomic<int> references;
};

struct ThreadObject : Object {
    ThreadObject() : Object(Kind::Thread, 2) {}  // the handle's and the thread's own

    // Set before the thread starts, constant afterwards.
    LPTHREAD_START_ROUTINE routine = nullptr;
    LPVOID argument = nullptr;
    DWORD id = 0;

    // Guarded by the kernel lock.
    DWORD suspend_count = 0;
    bool end_requested = false;
    DWORD requested_code = 0;
    bool ended = false;
    DWORD exit_code = STILL_ACTIVE;
};

struct EventObject : Object {
    EventObject() : Object(Kind::Event, 1) {}

    bool manual_reset = false;  // constant
    bool signalled = false;     // guarded by the kernel lock
};

struct Kernel {
    std::mutex lock;
    std::condition_variable changed;
};

// Never destroyed: threads may still wait on it while statics are torn down
// at exit.
Kernel& TheKernel() {
    alignas(Kernel) static unsigned char storage[sizeof(Kernel)];
    static Kernel* const kernel = new (storage) Kernel;
    return *kernel;
}

// Thrown inside a library thread to end it; only the trampoline catches it.
struct ThreadExit {
    DWORD code;
};

constinit thread_local ThreadObject* current_thread = nullptr;
constinit std::atomic<DWORD> next_thread_id{1};

Object* AsObject(HANDLE handle) {
    auto* object = static_cast<Object*>(handle);
    if (object == nullptr || (object->kind != Kind::Thread && object->kind != Kind::Event)) return nullptr;
    return object;
}

ThreadObject* AsThread(HANDLE handle) {
    Object* object = AsObject(handle);
    return object != nullptr && object->kind == Kind::Thread ? static_cast<ThreadObject*>(object) : nullptr;
}

EventObject* AsEvent(HANDLE handle) {
    Object* object = AsObject(handle);
    return object != nullptr && object->kind == Kind::Event ? static_cast<EventObject*>(object) : nullptr;
}

void AddReference(Object* object) { object->references.fetch_add(1, std::memory_order_relaxed); }

void DropReference(Object* object) {
    if (object->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    const Kind kind = object->kind;
    object->kind = Kind::Dead;
    if (kind == Kind::Thread) {
        delete static_cast<ThreadObject*>(object);
    } else {
        delete static_cast<EventObject*>(object);
    }
}

// Holds a reference for the length of a wait, so that another thread closing
// the handle meanwhile cannot free the object under the waiter.
class Reference {
public:
    explicit Reference(Object* object) : object_(object) { AddReference(object_); }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;
    ~Reference() { DropReference(object_); }

private:
    Object* object_;
};

DWORD NewThreadId() {
    for (;;) {
        const DWORD id = next_thread_id.fetch_add(1, std::memory_order_relaxed);
        if (id != 0) return id;
    }
}

// Waits under the kernel lock until `ready()` holds or `milliseconds` pass.
// On a library thread ended by force it leaves by throwing ThreadExit.
template <typename Ready>
bool WaitLocked(std::unique_lock<std::mutex>& lock, DWORD milliseconds, Ready ready) {
    ThreadObject* const self = current_thread;
    auto ending = [self] { return self != nullptr && self->end_requested; };
    auto done = [&] { return ending() || ready(); };
    Kernel& kernel = TheKernel();
    if (milliseconds == INFINITE) {
        kernel.changed.wait(lock, done);
    } else {
        kernel.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), done);
    }
    // A destructor that waits while the thread is already being unwound must
    // neither throw again (that would terminate the process) nor block.
    if (ending() && std::uncaught_exceptions() == 0) throw ThreadExit{self->requested_code};
    return ready();
}

void RunThread(ThreadObject* self) {
    current_thread = self;
    Kernel& kernel = TheKernel();
    bool run;
    DWORD code;
    {
        std::unique_lock lock(kernel.lock);
        kernel.changed.wait(lock, [self] { return self->suspend_count == 0 || self->end_requested; });
        run = !self->end_requested;
        code = self->requested_code;
    }
    if (run) {
        try {
            code = self->routine(self->argument);
        } catch (const ThreadExit& exit) {
            code = exit.code;
        }
    }
    {
        std::lock_guard lock(kernel.lock);
        self->ended = true;
        self->exit_code = code;
        self->suspend_count = 0;
        kernel.changed.notify_all();
    }
    current_thread = nullptr;
    DropReference(self);
}

}  // namespace

HANDLE CreateThread(void* /*security*/, SIZE_T /*stack_size*/, LPTHREAD_START_ROUTINE routine,
                    LPVOID argument, DWORD flags, LPDWORD thread_id) {
    if (routine == nullptr || seams::CreateThreadFails()) return nullptr;
    auto* thread = new (std::nothrow) ThreadObject;
    if (thread == nullptr) return nullptr;
    thread->routine = routine;
    thread->argument = argument;
    thread->id = NewThreadId();
    thread->suspend_count = (flags & CREATE_SUSPENDED) != 0 ? 1 : 0;
    try {
        std::thread(RunThread, thread).detach();
    } catch (...) {
        delete thread;
        return nullptr;
    }
    if (thread_id != nullptr) *thread_id = thread->id;
    return thread;
}

DWORD ResumeThread(HANDLE handle) {
    ThreadObject* thread = AsThread(handle);
    if (thread == nullptr || seams::ResumeThreadFails()) return 0xFFFFFFFF;
    Kernel& kernel = TheKernel();
    std::lock_guard lock(kernel.lock);
    const DWORD before = thread->suspend_count;
    if (before > 0 && --thread->suspend_count == 0) kernel.changed.notify_all();
    return before;
}

BOOL TerminateThread(HANDLE handle, DWORD exit_code) {
    ThreadObject* thread = AsThread(handle);
    if (thread == nullptr) return FALSE;
    Kernel& kernel = TheKernel();
    std::lock_guard lock(kernel.lock);
    if (thread->ended) return FALSE;
    if (!thread->end_requested) {
        thread->end_requested = true;
        thread->requested_code = exit_code;
        kernel.changed.notify_all();
    }
    return TRUE;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exit_code) {
    ThreadObject* thread = AsThread(handle);
    if (thread == nullptr || exit_code == nullptr) return FALSE;
    std::lock_guard lock(TheKernel().lock);
    *exit_code = thread->ended ? thread->exit_code : STILL_ACTIVE;
    return TRUE;
}

void ExitThread(DWORD exit_code) {
    if (current_thread != nullptr) throw ThreadExit{exit_code};
    // A thread this library did not make has no trampoline to unwind to.
    pthread_exit(nullptr);
}

BOOL CloseHandle(HANDLE handle) {
    Object* object = AsObject(handle);
    if (object == nullptr) return FALSE;
    DropReference(object);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    Object* object = AsObject(handle);
    if (object == nullptr) return WAIT_FAILED;
    Reference hold(object);
    std::unique_lock lock(TheKernel().lock);
    if (object->kind == Kind::Thread) {
        auto* thread = static_cast<ThreadObject*>(object);
        return WaitLocked(lock, milliseconds, [thread] { return thread->ended; }) ? WAIT_OBJECT_0
                                                                                   : WAIT_TIMEOUT;
    }
    auto* event = static_cast<EventObject*>(object);
    if (!WaitLocked(lock, milliseconds, [event] { return event->signalled; })) return WAIT_TIMEOUT;
    if (!event->manual_reset) event->signalled = false;
    return WAIT_OBJECT_0;
}

void Sleep(DWORD milliseconds) {
    if (current_thread == nullptr) {
        if (milliseconds == INFINITE) {
            for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    std::unique_lock lock(TheKernel().lock);
    WaitLocked(lock, milliseconds, [] { return false; });
    if (milliseconds == 0) {
        lock.unlock();
        std::this_thread::yield();
    }
}

HANDLE CreateEventA(void* /*security*/, BOOL manual_reset, BOOL initial_state, LPCSTR name) {
    if (name != nullptr) return nullptr;  // named events are not provided
    auto* event = new (std::nothrow) EventObject;
    if (event == nullptr) return nullptr;
    event->manual_reset = manual_reset != FALSE;
    event->signalled = initial_state != FALSE;
    return event;
}

BOOL SetEvent(HANDLE handle) {
    EventObject* event = AsEvent(handle);
    if (event == nullptr) return FALSE;
    Kernel& kernel = TheKernel();
    std::lock_guard lock(kernel.lock);
    event->signalled = true;
    kernel.changed.notify_all();
    return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
    EventObject* event = AsEvent(handle);
    if (event == nullptr) return FALSE;
    std::lock_guard lock(TheKernel().lock);
    event->signalled = false;
    return TRUE;
}

namespace {

static_assert(sizeof(std::recursive_mutex) <= sizeof(CRITICAL_SECTION::storage));
static_assert(alignof(std::recursive_mutex) <= alignof(CRITICAL_SECTION));

std::recursive_mutex& MutexOf(LPCRITICAL_SECTION section) {
    return *std::launder(reinterpret_cast<std::recursive_mutex*>(section->storage));
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) { new (section->storage) std::recursive_mutex; }
void EnterCriticalSection(LPCRITICAL_SECTION section) { MutexOf(section).lock(); }
void LeaveCriticalSection(LPCRITICAL_SECTION section) { MutexOf(section).unlock(); }
void DeleteCriticalSection(LPCRITICAL_SECTION section) { MutexOf(section).~recursive_mutex(); }
