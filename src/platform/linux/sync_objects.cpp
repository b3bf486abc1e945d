// Events and critical sections on Linux. Events are handles (their objects
// in thread_objects.h), waited on through WaitForSingleObject; critical
// sections are recursive mutexes held in the caller's storage.
#include <mutex>
#include <new>

#include "platform/linux/thread_objects.h"
#include "platform/threads.h"

using namespace zarndsnd::platform::linux_threads;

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
