// Threads, events and critical sections on Linux, on POSIX threads and the
// C++ thread library.
//
// Handles are small reference-counted objects with a kind tag, standing in
// for kernel objects: the handle holds one reference and a running thread
// another, so a thread may outlive its closed handle as on Windows.
//
// Each object guards its own state with a lock of its own and announces its
// changes on a condition variable of its own: with a thousand playback
// threads, no wait, signal or thread end takes a lock that the others' waits
// take. Resuming, ending and querying a thread pass through that thread's
// lock, which also orders what the two sides wrote before.
//
// A forced end cannot stop a thread where it stands. It is a request the
// thread honours at its next Sleep or wait (or at once when it is in one):
// those throw ThreadExit, which unwinds the routine to the trampoline. Waits
// made while that unwinding runs return at once. A thread still suspended
// ends without running its routine. So that a wait never misses the request,
// a waiting thread names the object it waits on under its own lock, and the
// forced end, having set the request, wakes that object's waiters under the
// object's lock.
//
// Each thread the caller creates runs on a worker: an operating-system thread
// that, once its routine has returned, parks for a while to run the next
// one. A playback a second then costs neither a stack mapping nor a clone,
// and a start hands over to a thread that already exists: one wake-up, given
// at ResumeThread. A worker runs one thread object at a time, so every
// handle still names a thread of its own with its own end and exit code.
#include "platform/threads.h"

#include <limits.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <time.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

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
    std::mutex lock;                  // guards the object's state
    std::condition_variable changed;  // announces this object's changes
};

struct Worker;

struct ThreadObject : Object {
    ThreadObject() : Object(Kind::Thread, 2) {}  // the handle's and the thread's own

    // Set before the thread starts, constant afterwards.
    LPTHREAD_START_ROUTINE routine = nullptr;
    LPVOID argument = nullptr;
    DWORD id = 0;
    Worker* worker = nullptr;  // the operating-system thread that runs it

    // Guarded by `lock`.
    DWORD suspend_count = 0;
    bool ended = false;
    DWORD exit_code = STILL_ACTIVE;
    // What the thread waits on now (another object), so that a forced end
    // can wake it.
    Object* waiting_on = nullptr;

    // Set under `lock`, the code first; read by the thread itself under the
    // lock of whatever it waits on.
    std::atomic<DWORD> requested_code{0};
    std::atomic<bool> end_requested{false};
};

struct EventObject : Object {
    EventObject() : Object(Kind::Event, 1) {}

    bool manual_reset = false;  // constant
    bool signalled = false;     // guarded by `lock`
};

// Thrown inside a library thread to end it; only the trampoline catches it.
struct ThreadExit {
    DWORD code;
};

// Initial-exec: a slot in the static TLS block, read without
// __tls_get_addr. Dynamic TLS in a library loaded among thousands of
// short-lived threads is also what the thread sanitizer's runtime misreads.
constinit thread_local ThreadObject* current_thread [[gnu::tls_model("initial-exec")]] = nullptr;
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

// The sanitizers' runtimes need several times the stack a plain build does.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr SIZE_T kStackScale = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr SIZE_T kStackScale = 4;
#else
constexpr SIZE_T kStackScale = 1;
#endif
#else
constexpr SIZE_T kStackScale = 1;
#endif

// An operating-system thread that runs thread objects one after another.
// Its fields are guarded by the pool's lock.
struct Worker {
    SIZE_T stack_bytes = 0;  // as CreateThread was asked, before any scaling
    ThreadObject* running = nullptr;  // the job under way
    ThreadObject* job = nullptr;      // the next one, handed over by CreateThread
    Worker* next = nullptr;           // in the parked list
    pthread_t id{};                   // joinable until it leaves on its own
    Worker* all_next = nullptr;       // in the list of every worker
    // Set (and the worker woken) once its job may run: resumed, or ended
    // while suspended; also when the pool closes. Waited on as a futex, with
    // no lock, so that a woken worker never queues for the pool's lock
    // behind the thread that woke it. Written under the pool's lock, which
    // also keeps the worker from leaving while it is woken.
    std::atomic<std::uint32_t> go{0};
};

// Workers waiting for a job, most recently parked first (its stack is the
// warmest). Trivially destructible and constant-initialised, so that it is
// usable at any point of the library's life, its teardown included.
struct Pool {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    Worker* parked = nullptr;
    int parked_count = 0;
    bool closing = false;  // set at unload: workers leave instead of parking
    // Every worker that no one has let go of yet: joined at unload, so that
    // none is still inside the library's code when it is unmapped.
    Worker* all = nullptr;
};
constinit Pool pool;

// Enough for every sound of a full house of devices to be started again
// without a new thread; a worker idle for longer than this ends.
constexpr int kMostParked = 256;
constexpr int kParkedSeconds = 5;

class PoolLock {
public:
    PoolLock() { pthread_mutex_lock(&pool.lock); }
    PoolLock(const PoolLock&) = delete;
    PoolLock& operator=(const PoolLock&) = delete;
    ~PoolLock() { pthread_mutex_unlock(&pool.lock); }
};

void FutexWake(std::atomic<std::uint32_t>* word) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// Sleeps while `*word` is 0, at most `relative` (null: no limit); false once
// that time has passed.
bool FutexWait(std::atomic<std::uint32_t>* word, const timespec* relative) {
    const long result = syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT_PRIVATE, 0,
                                relative, nullptr, 0);
    return !(result == -1 && errno == ETIMEDOUT);
}

// Under the pool's lock: lets `worker` run its job. A worker still running
// the job before (a thread queued behind it) looks at `go` before it waits:
// it needs no wake-up.
void LetRun(Worker* worker) {
    worker->go.store(1, std::memory_order_release);
    if (worker->running == nullptr) FutexWake(&worker->go);
}

// Under the pool's lock: takes `worker` out of the parked list.
void Unpark(Worker* worker) {
    for (Worker** link = &pool.parked; *link != nullptr; link = &(*link)->next) {
        if (*link == worker) {
            *link = worker->next;
            worker->next = nullptr;
            --pool.parked_count;
            return;
        }
    }
}

// Under the pool's lock: takes `worker` out of the list of every worker.
void Forget(Worker* worker) {
    for (Worker** link = &pool.all; *link != nullptr; link = &(*link)->all_next) {
        if (*link == worker) {
            *link = worker->all_next;
            return;
        }
    }
}

// Under the pool's lock, as `self` leaves: unless the unload joins it, no one
// will, so it lets go of itself.
void Leave(Worker* self) {
    if (!pool.closing) {
        Forget(self);
        pthread_detach(pthread_self());
    }
}

// Under the pool's lock: a parked worker whose stack was asked for as
// `stack_bytes`, out of the list, or null.
Worker* TakeParked(SIZE_T stack_bytes) {
    for (Worker* worker = pool.parked; worker != nullptr; worker = worker->next) {
        if (worker->stack_bytes == stack_bytes) {
            Unpark(worker);
            return worker;
        }
    }
    return nullptr;
}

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
    DropReference(self);
}

// A worker's life: run the job it was made for, then park and run the next
// one it is handed, until it has idled for kParkedSeconds or the pool closes.
void* WorkerMain(void* argument) {
    auto* self = static_cast<Worker*>(argument);
    const timespec parked_for{kParkedSeconds, 0};
    for (;;) {
        // Wait for the job to be let run; parked with no job, for so long.
        bool leave = false;
        bool timed_out = false;
        while (self->go.load(std::memory_order_acquire) == 0) {
            bool has_job;
            {
                PoolLock lock;
                has_job = self->job != nullptr;
                if (!has_job && self->go.load(std::memory_order_relaxed) == 0 && (pool.closing || timed_out)) {
                    // Out of the list under the lock, so no job can come now.
                    Unpark(self);
                    Leave(self);
                    leave = true;
                }
            }
            if (leave) break;
            timed_out = !FutexWait(&self->go, has_job ? nullptr : &parked_for);
        }
        if (leave) break;
        ThreadObject* job;
        {
            PoolLock lock;
            if (self->job == nullptr) {  // woken by the pool closing
                self->go.store(0, std::memory_order_relaxed);
                continue;
            }
            job = self->job;
            self->job = nullptr;
            self->go.store(0, std::memory_order_relaxed);
            self->running = job;
        }
        RunThread(job);
        PoolLock lock;
        self->running = nullptr;
        if (self->job != nullptr) continue;  // one was queued behind the last
        if (pool.closing || pool.parked_count >= kMostParked) {
            Leave(self);
            leave = true;
        } else {
            self->next = pool.parked;
            pool.parked = self;
            ++pool.parked_count;
        }
        if (leave) break;
    }
    delete self;
    return nullptr;
}

// A new operating-system thread for `thread`, or false.
bool StartWorker(ThreadObject* thread, SIZE_T stack_bytes) {
    auto* worker = new (std::nothrow) Worker;
    if (worker == nullptr) return false;
    worker->stack_bytes = stack_bytes;
    worker->job = thread;
    thread->worker = worker;
    pthread_attr_t attributes;
    bool ready = pthread_attr_init(&attributes) == 0;
    if (ready) {
        if (stack_bytes != 0) {
            const SIZE_T bytes = std::max<SIZE_T>(stack_bytes * kStackScale, PTHREAD_STACK_MIN);
            ready = pthread_attr_setstacksize(&attributes, bytes) == 0;
        }
        // Under the pool's lock, so that the worker is in the list before it
        // could leave it.
        PoolLock lock;
        ready = ready && pthread_create(&worker->id, &attributes, WorkerMain, worker) == 0;
        pthread_attr_destroy(&attributes);
        if (ready) {
            worker->all_next = pool.all;
            pool.all = worker;
        }
    }
    if (!ready) {
        delete worker;
        thread->worker = nullptr;
    }
    return ready;
}

// Under `thread`'s lock, once it may run (resumed, or ended while suspended):
// its worker is told.
void WakeWorker(ThreadObject* thread) {
    if (thread->worker == nullptr) return;
    PoolLock lock;
    LetRun(thread->worker);
}


}  // namespace

HANDLE CreateThread(void* security, SIZE_T stack_size, LPTHREAD_START_ROUTINE routine, LPVOID argument,
                    DWORD flags, LPDWORD thread_id) {
    return CreateThreadAfter(nullptr, security, stack_size, routine, argument, flags, thread_id);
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
    Worker* worker = nullptr;
    {
        PoolLock lock;
        // Behind `earlier` on its system thread, if that thread still runs
        // it and has nothing queued: no thread to wake but that one, which
        // its owner has woken already.
        ThreadObject* before = AsThread(earlier);
        Worker* behind = before != nullptr ? before->worker : nullptr;
        if (behind != nullptr && behind->running == before && behind->job == nullptr &&
            behind->stack_bytes == stack_size) {
            worker = behind;
        } else {
            worker = TakeParked(stack_size);
        }
        if (worker != nullptr) {
            worker->job = thread;
            thread->worker = worker;
            // A suspended thread's worker is told at ResumeThread: one
            // wake-up for the whole start.
            if (!suspended) LetRun(worker);
        }
    }
    if (worker == nullptr && !StartWorker(thread, stack_size)) {
        seams::CountThreadEnded();
        delete thread;
        return nullptr;
    }
    if (worker == nullptr && !suspended) {
        PoolLock lock;
        LetRun(thread->worker);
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
        WakeWorker(thread);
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
        if (thread->suspend_count > 0) WakeWorker(thread);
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

void ReleaseParkedThreads() {
    std::vector<pthread_t> workers;
    {
        PoolLock lock;
        pool.closing = true;
        for (Worker* worker = pool.all; worker != nullptr; worker = worker->all_next) workers.push_back(worker->id);
        pool.all = nullptr;
        for (Worker* worker = pool.parked; worker != nullptr; worker = worker->next) LetRun(worker);
    }
    // Parked workers only wait, and others have been asked to end: they leave
    // at once. The bound is for one stuck inside a call that does not return,
    // which is then let go of as it stands.
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 2;
    for (const pthread_t worker : workers) {
        if (pthread_timedjoin_np(worker, nullptr, &until) != 0) pthread_detach(worker);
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
    {
        std::lock_guard lock(event->lock);
        event->signalled = true;
    }
    // Outside the lock, so that the woken waiter does not queue for it; the
    // caller's handle keeps the event alive.
    event->changed.notify_all();
    return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
    EventObject* event = AsEvent(handle);
    if (event == nullptr) return FALSE;
    std::lock_guard lock(event->lock);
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
