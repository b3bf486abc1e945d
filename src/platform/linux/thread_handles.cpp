// Thread handles and waits on Linux, on the C++ thread library; the
// operating-system threads under them come from the worker pool.
//
// Resuming, ending and querying a thread pass through that thread's lock,
// which also orders what the two sides wrote before.
//
// A forced end cannot stop a thread where it stands. It is a request the
// thread honours at its next Sleep or wait (or at once when it is in one):
// those throw ThreadExit, which unwinds the routine to RunThread. Waits made
// while that unwinding runs return at once. A thread still suspended ends
// without running its routine. So that a wait never misses the request, a
// waiting thread names the object it waits on under its own lock, and the
// forced end, having set the request, wakes that object's waiters under the
// object's lock.
#include <pthread.h>

#include <chrono>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include "platform/linux/seams.h"
#include "platform/linux/thread_objects.h"
#include "platform/linux/worker_pool.h"
#include "platform/threads.h"

namespace zarndsnd::platform::linux_threads {

namespace {

// Thrown inside a library thread to end it; only RunThread catches it.
struct ThreadExit {
    DWORD code;
};

// Initial-exec: a slot in the static TLS block, read without
// __tls_get_addr. Dynamic TLS in a library loaded among thousands of
// short-lived threads is also what the thread sanitizer's runtime misreads.
constinit thread_local ThreadObject* current_thread [[gnu::tls_model("initial-exec")]] = nullptr;
constinit std::atomic<DWORD> next_thread_id{1};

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

// Names (or, given null, forgets) what `self` waits on, under its own lock.
void WaitingOn(ThreadObject* self, Object* object) {
    std::lock_guard lock(self->lock);
    self->waiting_on = object;
}

// Waits on `object`'s changes until `ready()` holds or `milliseconds` pass,
// then, still under the object's lock, runs `take()` if it holds. The caller
// holds a reference on `object`. On a library thread ended by force it
// leaves by throwing ThreadExit.
template <typename Ready, typename Take>
bool WaitOn(Object& object, DWORD milliseconds, Ready ready, Take take) {
    ThreadObject* const self = current_thread;
    // Its own object needs no naming: a forced end announces itself there.
    const bool elsewhere = self != nullptr && self != &object;
    if (elsewhere) WaitingOn(self, &object);
    auto ending = [self] { return self != nullptr && self->end_requested.load(); };
    bool result;
    {
        std::unique_lock lock(object.lock);
        bool woken = false;  // the first look is not a wake-up
        auto done = [&] {
            if (woken) seams::CountWakeup();
            woken = true;
            return ending() || ready();
        };
        if (milliseconds == INFINITE) {
            object.changed.wait(lock, done);
        } else {
            object.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), done);
        }
        result = ready();
        if (result) take();
    }
    if (elsewhere) WaitingOn(self, nullptr);
    // A destructor that waits while the thread is already being unwound must
    // neither throw again (that would terminate the process) nor block.
    if (ending() && std::uncaught_exceptions() == 0) throw ThreadExit{self->requested_code.load()};
    return result;
}

}  // namespace

void RunThread(ThreadObject* self) {
    current_thread = self;
    bool run;
    DWORD code;
    {
        std::unique_lock lock(self->lock);
        self->changed.wait(lock, [self] { return self->suspend_count == 0 || self->end_requested.load(); });
        run = !self->end_requested.load();
        code = self->requested_code.load();
    }
    if (run) {
        try {
            code = self->routine(self->argument);
        } catch (const ThreadExit& exit) {
            code = exit.code;
        }
    }
    {
        std::lock_guard lock(self->lock);
        // Counted before the handle is signalled, so that whoever has seen
        // the thread end also sees it counted.
        seams::CountThreadEnded();
        self->ended = true;
        self->exit_code = code;
        self->suspend_count = 0;
        self->changed.notify_all();
    }
    current_thread = nullptr;
}

}  // namespace zarndsnd::platform::linux_threads

using namespace zarndsnd::platform::linux_threads;
namespace seams = zarndsnd::platform::seams;

HANDLE CreateThread(void* security, SIZE_T stack_size, LPTHREAD_START_ROUTINE routine, LPVOID argument,
                    DWORD flags, LPDWORD thread_id) {
    return CreateThreadAfter(nullptr, security, stack_size, routine, argument, flags, thread_id);
}

HANDLE ShareThreadHandle(HANDLE handle) {
    ThreadObject* thread = AsThread(handle);
    if (thread == nullptr) return nullptr;
    AddReference(thread);
    return thread;
}

HANDLE CreateThreadAfter(HANDLE earlier, void* /*security*/, SIZE_T stack_size, LPTHREAD_START_ROUTINE routine,
                         LPVOID argument, DWORD flags, LPDWORD thread_id) {
    if (routine == nullptr || seams::CreateThreadFails()) return nullptr;
    auto* thread = new (std::nothrow) ThreadObject;
    if (thread == nullptr) return nullptr;
    thread->routine = routine;
    thread->argument = argument;
    thread->id = NewThreadId();
    const bool suspended = (flags & CREATE_SUSPENDED) != 0;
    thread->suspend_count = suspended ? 1 : 0;
    seams::CountThreadCreated();
    if (!Assign(thread, stack_size, !suspended, AsThread(earlier))) {
        seams::CountThreadEnded();
        delete thread;
        return nullptr;
    }
    if (thread_id != nullptr) *thread_id = thread->id;
    return thread;
}

DWORD ResumeThread(HANDLE handle) {
    ThreadObject* thread = AsThread(handle);
    if (thread == nullptr || seams::ResumeThreadFails()) return 0xFFFFFFFF;
    std::lock_guard lock(thread->lock);
    const DWORD before = thread->suspend_count;
    if (before > 0 && --thread->suspend_count == 0) {
        thread->changed.notify_all();
        LetRun(thread);
    }
    return before;
}

BOOL TerminateThread(HANDLE handle, DWORD exit_code) {
    ThreadObject* thread = AsThread(handle);
    if (thread == nullptr) return FALSE;
    Object* waited = nullptr;
    {
        std::lock_guard lock(thread->lock);
        if (thread->ended) return FALSE;
        if (thread->end_requested.load()) return TRUE;
        thread->requested_code.store(exit_code);
        thread->end_requested.store(true);
        thread->changed.notify_all();
        // A suspended thread's worker has not been told to run it yet; it
        // ends it without running the routine.
        if (thread->suspend_count > 0) LetRun(thread);
        // Held for the notice below: the waiter lets go of its own reference
        // only after it has forgotten the object, under this lock.
        waited = thread->waiting_on;
        if (waited != nullptr) AddReference(waited);
    }
    if (waited != nullptr) {
        {
            // The waiter has either not looked at the request yet, and will
            // see it, or sleeps on the object and is woken by this.
            std::lock_guard lock(waited->lock);
            waited->changed.notify_all();
        }
        DropReference(waited);
    }
    return TRUE;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exit_code) {
    ThreadObject* thread = AsThread(handle);
    if (thread == nullptr || exit_code == nullptr) return FALSE;
    std::lock_guard lock(thread->lock);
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
    if (object->kind == Kind::Thread) {
        auto* thread = static_cast<ThreadObject*>(object);
        return WaitOn(*thread, milliseconds, [thread] { return thread->ended; }, [] {}) ? WAIT_OBJECT_0
                                                                                        : WAIT_TIMEOUT;
    }
    auto* event = static_cast<EventObject*>(object);
    const bool signalled = WaitOn(
        *event, milliseconds, [event] { return event->signalled; },
        [event] {
            if (!event->manual_reset) event->signalled = false;
        });
    return signalled ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

void Sleep(DWORD milliseconds) {
    if (current_thread == nullptr) {
        if (milliseconds == INFINITE) {
            for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    WaitOn(*current_thread, milliseconds, [] { return false; }, [] {});
    if (milliseconds == 0) std::this_thread::yield();
}

void ReleaseParkedThreads() { ClosePool(); }
