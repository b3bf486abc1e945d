// The objects behind the Linux layer's thread and event handles, shared by
// its three parts: handles and waits (thread_handles.cpp), the workers that
// run threads (worker_pool.cpp), and events and critical sections
// (sync_objects.cpp).
//
// Handles are small reference-counted objects with a kind tag, standing in
// for kernel objects: the handle holds one reference and a running thread
// another, so a thread may outlive its closed handle as on Windows.
//
// Each object guards its own state with a lock of its own and announces its
// changes on a condition variable of its own: with a thousand playback
// threads, no wait, signal or thread end takes a lock that the others' waits
// take.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/threads.h"

namespace zarndsnd::platform::linux_threads {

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

    // The worker that runs it: guarded by the pool's lock, and set only from
    // the hand-over until that worker has finished with it (before the
    // thread's own reference goes). The pool's own business
    // (worker_pool.cpp); nothing else reads it.
    Worker* worker = nullptr;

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

inline Object* AsObject(HANDLE handle) {
    auto* object = static_cast<Object*>(handle);
    if (object == nullptr || (object->kind != Kind::Thread && object->kind != Kind::Event)) return nullptr;
    return object;
}

inline ThreadObject* AsThread(HANDLE handle) {
    Object* object = AsObject(handle);
    return object != nullptr && object->kind == Kind::Thread ? static_cast<ThreadObject*>(object) : nullptr;
}

inline EventObject* AsEvent(HANDLE handle) {
    Object* object = AsObject(handle);
    return object != nullptr && object->kind == Kind::Event ? static_cast<EventObject*>(object) : nullptr;
}

inline void AddReference(Object* object) { object->references.fetch_add(1, std::memory_order_relaxed); }

inline void DropReference(Object* object) {
    if (object->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    const Kind kind = object->kind;
    object->kind = Kind::Dead;
    if (kind == Kind::Thread) {
        delete static_cast<ThreadObject*>(object);
    } else {
        delete static_cast<EventObject*>(object);
    }
}

// A thread's whole life on the worker the pool gave it: waits while it is
// suspended, runs its routine unless it was ended first, and signals its
// end. The thread's own reference is then the caller's to drop. Defined
// with the handles; called by the pool only.
void RunThread(ThreadObject* thread);

}  // namespace zarndsnd::platform::linux_threads
