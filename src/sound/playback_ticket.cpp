#include "sound/playback_ticket.h"

#include <new>

#include "platform/threads.h"

namespace zarndsnd {

PlaybackTicket* PlaybackTicket::Create(Sound& sound) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (event == nullptr) return nullptr;
    auto* ticket = new (std::nothrow) PlaybackTicket(sound, event);
    if (ticket == nullptr) CloseHandle(event);
    return ticket;
}

PlaybackTicket::~PlaybackTicket() { CloseHandle(wake); }

bool PlaybackTicket::Renew() {
    if (holds_.load(std::memory_order_acquire) != 1) return false;
    // Only the sound holds it: nothing else can look at it now.
    holds_.store(2, std::memory_order_relaxed);
    state_.store(kBusy, std::memory_order_relaxed);
    // A stop or a look asked of the last playback must not wake this one.
    ResetEvent(wake);
    return true;
}

void PlaybackTicket::Release() {
    if (holds_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool PlaybackTicket::Sleep(DWORD milliseconds) {
    std::int32_t busy = kBusy;
    if (!state_.compare_exchange_strong(busy, kAsleep, std::memory_order_acq_rel)) return false;
    WaitForSingleObject(wake, milliseconds);
    std::int32_t asleep = kAsleep;
    // The acquire pairs with the caller's dismissal: what it did to the
    // buffer before happens before anything this thread does after.
    return state_.compare_exchange_strong(asleep, kBusy, std::memory_order_acq_rel);
}

bool PlaybackTicket::Dismiss() {
    std::int32_t asleep = kAsleep;
    if (!state_.compare_exchange_strong(asleep, kDismissed, std::memory_order_acq_rel)) return false;
    SetEvent(wake);
    return true;
}

}  // namespace zarndsnd
