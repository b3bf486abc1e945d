// The workers and their lifetimes (worker_pool.h). A worker is created with
// its first thread, parks after each one, and ends in exactly one of three
// ways: it idles past the retirement time, the pool is full when it would
// park, or the pool closes at unload. Only the worker itself frees its
// record, and only once it is in no list and no thread object names it.
#include "platform/linux/worker_pool.h"

#include <limits.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/linux/seams.h"

namespace zarndsnd::platform::linux_threads {

namespace {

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

}  // namespace

// An operating-system thread that runs thread objects one after another.
// Its fields are guarded by the pool's lock.
struct Worker {
    SIZE_T stack_bytes = 0;       // as CreateThread was asked, before any scaling
    ThreadObject* job = nullptr;      // handed over, not yet taken up
    ThreadObject* running = nullptr;  // taken up, not yet finished with
    Worker* next = nullptr;       // in the parked list
    pthread_t id{};               // joinable until it leaves on its own
    Worker* all_next = nullptr;   // in the list of every worker
    // Set (and the worker woken) once its job may run; also when the pool
    // closes. Waited on as a futex, with no lock, so that a woken worker
    // never queues for the pool's lock behind the thread that woke it.
    // Written under the pool's lock, which also keeps the worker from
    // leaving while it is woken.
    std::atomic<std::uint32_t> go{0};
};

namespace {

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
    // In a forked child, the parent's workers (linked as in `all`): records
    // of threads that do not exist here, kept only so that they stay
    // reachable.
    Worker* inherited = nullptr;
};
constinit Pool pool;

// Enough for every sound of a full house of devices to be started again
// without a new thread.
constexpr int kMostParked = 256;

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
// the thread before (its job queued behind that one) looks at `go` before it
// waits: it needs no wake-up.
void Go(Worker* worker) {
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

// Under the pool's lock, as `self` leaves (in no list from here on): unless
// the unload joins it, no one will, so it lets go of itself.
void Leave(Worker* self) {
    Unpark(self);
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

// Under the pool's lock: `thread` goes to `worker`, which has no job.
void HandOver(Worker* worker, ThreadObject* thread) {
    worker->job = thread;
    thread->worker = worker;
}

timespec Retirement() {
    const std::uint32_t ms = seams::ParkedMilliseconds();
    return timespec{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
}

// Waits until the worker's job may run, or, parked with none, until it is to
// leave. The job, taken up, or null: the worker is out of every list, no
// thread object names it, and it must end.
ThreadObject* AwaitJob(Worker* self) {
    bool timed_out = false;
    for (;;) {
        bool has_job;
        {
            PoolLock lock;
            has_job = self->job != nullptr;
            if (self->go.load(std::memory_order_acquire) != 0) {
                self->go.store(0, std::memory_order_relaxed);
                if (has_job) {
                    ThreadObject* job = self->job;
                    self->job = nullptr;
                    self->running = job;
                    return job;
                }
                // Woken with no job: the pool closes.
            }
            // Out of the list under the lock, so no job can come now.
            if (!has_job && (pool.closing || timed_out)) {
                Leave(self);
                return nullptr;
            }
        }
        const timespec idle = Retirement();
        timed_out = !FutexWait(&self->go, has_job ? nullptr : &idle);
    }
}

void* WorkerMain(void* argument) {
    auto* self = static_cast<Worker*>(argument);
    while (ThreadObject* job = AwaitJob(self)) {
        RunThread(job);
        bool leave = false;
        {
            PoolLock lock;
            // From here on no handle reaches this worker through `job`.
            job->worker = nullptr;
            self->running = nullptr;
            if (self->job != nullptr) {
                // One was queued behind the last: it runs next.
            } else if (pool.closing || pool.parked_count >= kMostParked) {
                Leave(self);
                leave = true;
            } else {
                self->next = pool.parked;
                pool.parked = self;
                ++pool.parked_count;
            }
        }
        DropReference(job);  // the thread's own, now that nothing of it is used
        if (leave) break;
    }
    delete self;
    return nullptr;
}

// A new operating-system thread for `thread`, or false.
bool StartWorker(ThreadObject* thread, SIZE_T stack_bytes, bool may_run) {
    auto* worker = new (std::nothrow) Worker;
    if (worker == nullptr) return false;
    worker->stack_bytes = stack_bytes;
    pthread_attr_t attributes;
    bool ready = pthread_attr_init(&attributes) == 0;
    if (ready) {
        if (stack_bytes != 0) {
            const SIZE_T bytes = std::max<SIZE_T>(stack_bytes * kStackScale, PTHREAD_STACK_MIN);
            ready = pthread_attr_setstacksize(&attributes, bytes) == 0;
        }
        // Under the pool's lock, so that the worker is in the list, with its
        // job, before it first looks.
        PoolLock lock;
        if (ready) {
            HandOver(worker, thread);
            if (may_run) worker->go.store(1, std::memory_order_relaxed);
            ready = pthread_create(&worker->id, &attributes, WorkerMain, worker) == 0;
            if (ready) {
                worker->all_next = pool.all;
                pool.all = worker;
            } else {
                thread->worker = nullptr;
            }
        }
        pthread_attr_destroy(&attributes);
    }
    if (!ready) delete worker;
    return ready;
}

}  // namespace

bool Assign(ThreadObject* thread, SIZE_T stack_bytes, bool may_run, ThreadObject* behind) {
    {
        PoolLock lock;
        // Behind `behind` on its worker, if that worker still runs it and has
        // nothing queued: no thread to wake but that one, which its owner has
        // woken already.
        Worker* following = behind != nullptr ? behind->worker : nullptr;
        if (following != nullptr && following->running == behind && following->job == nullptr &&
            following->stack_bytes == stack_bytes) {
            HandOver(following, thread);
            if (may_run) Go(following);
            return true;
        }
        if (Worker* worker = TakeParked(stack_bytes)) {
            HandOver(worker, thread);
            // A suspended thread's worker is told at ResumeThread: one
            // wake-up for the whole start.
            if (may_run) Go(worker);
            return true;
        }
    }
    return StartWorker(thread, stack_bytes, may_run);
}

void LetRun(ThreadObject* thread) {
    PoolLock lock;
    if (thread->worker != nullptr && thread->worker->job == thread) Go(thread->worker);
}

void ClosePool() {
    std::vector<pthread_t> workers;
    {
        PoolLock lock;
        pool.closing = true;
        for (Worker* worker = pool.all; worker != nullptr; worker = worker->all_next) workers.push_back(worker->id);
        pool.all = nullptr;
        for (Worker* worker = pool.parked; worker != nullptr; worker = worker->next) Go(worker);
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

void LockPoolForFork() { pthread_mutex_lock(&pool.lock); }
void UnlockPoolAfterFork() { pthread_mutex_unlock(&pool.lock); }

void ForgetWorkersInChild() {
    // The records stay as they are: their threads do not exist here, so
    // nothing may join, wake or free them. Thread objects handed to them
    // stay unfinished, as they would if their threads had stopped.
    pool.lock = PTHREAD_MUTEX_INITIALIZER;
    if (pool.all != nullptr) {
        Worker* last = pool.all;
        while (last->all_next != nullptr) last = last->all_next;
        last->all_next = pool.inherited;
        pool.inherited = pool.all;
    }
    pool.parked = nullptr;
    pool.parked_count = 0;
    pool.all = nullptr;
}

}  // namespace zarndsnd::platform::linux_threads
