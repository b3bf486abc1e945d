#include "sound/playback_ticket.h"

#include <new>
#include <thread>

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
    seen_ = restarts_.load(std::memory_order_relaxed);
    restart_failed_.store(0, std::memory_order_relaxed);
    // A stop or a look asked of the last playback must not wake this one.
    ResetEvent(wake);
    return true;
}

void PlaybackTicket::Release() {
    if (holds_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

PlaybackTicket::Woken PlaybackTicket::Sleep(DWORD milliseconds) {
    std::int32_t busy = kBusy;
    if (!state_.compare_exchange_strong(busy, kAsleep, std::memory_order_acq_rel)) return Woken::kLeave;
    WaitForSingleObject(wake, milliseconds);
    // The acquires pair with the caller's dismissal or restart: what it did
    // to the buffer before happens before anything this thread does after.
    for (;;) {
        std::int32_t state = state_.load(std::memory_order_acquire);
        if (state == kClaimed) {
            // The caller is inside a start's few buffer calls.
            std::this_thread::yield();
            continue;
        }
        const std::int32_t next = state == kDismissed ? kGone : kBusy;
        if (!state_.compare_exchange_weak(state, next, std::memory_order_acq_rel)) continue;
        if (next == kGone) return Woken::kLeave;
        const std::uint32_t restarts = restarts_.load(std::memory_order_relaxed);
        if (restarts == seen_) return Woken::kGoOn;
        seen_ = restarts;
        return Woken::kRestarted;
    }
}

bool PlaybackTicket::Dismiss() {
    std::int32_t asleep = kAsleep;
    return state_.compare_exchange_strong(asleep, kDismissed, std::memory_order_acq_rel);
}

bool PlaybackTicket::Claim() {
    std::int32_t state = state_.load(std::memory_order_relaxed);
    while (state == kAsleep || state == kDismissed) {
        if (state_.compare_exchange_weak(state, kClaimed, std::memory_order_acq_rel)) return true;
    }
    return false;
}

void PlaybackTicket::Restarted(bool failed) {
    restart_failed_.store(failed ? 1 : 0, std::memory_order_relaxed);
    restarts_.fetch_add(1, std::memory_order_relaxed);
    state_.store(kAsleep, std::memory_order_release);
}

}  // namespace zarndsnd
