// What one playback shares with its caller beyond the sound: the event its
// thread sleeps on, and whether the thread sleeps, so that the caller can
// end a sleeping playback at once instead of waking the thread and waiting
// for it to leave.
//
// Held by the sound while the playback is its current one, and by the
// playback thread until it leaves; whoever lets go last frees it. A
// dismissed thread still wakes on its own event and leaves through it, which
// is why each playback has one of its own.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/types.h"

namespace zarndsnd {

class Sound;

class PlaybackTicket {
public:
    // A ticket held twice (the sound's hold and the thread's), or null when
    // there is no memory or no event for it.
    static PlaybackTicket* Create(Sound& sound);
    PlaybackTicket(const PlaybackTicket&) = delete;
    PlaybackTicket& operator=(const PlaybackTicket&) = delete;

    // Caller's thread: takes the ticket up again for a new playback, when its
    // last thread has let go of it; false while that thread still holds it.
    bool Renew();
    // Either side lets go of its hold.
    void Release();

    enum class Woken {
        kGoOn,       // the same playback: look at the buffer
        kRestarted,  // the caller started a new playback in place meanwhile
        kLeave,      // dismissed: leave at once, touching nothing of the sound
    };
    // Playback thread: sleeps up to `milliseconds` (INFINITE: until woken),
    // or less when the caller sets `wake`. A thread that wakes while the
    // caller holds it (Claim) waits until it lets go: for the few buffer
    // calls of a start.
    Woken Sleep(DWORD milliseconds);
    // Playback thread, after kRestarted: the caller's start of the buffer
    // failed, and the playback is to end as a failed one.
    bool RestartFailed() const { return restart_failed_.load(std::memory_order_relaxed) != 0; }

    // Caller's thread: true when the thread was asleep and is now dismissed;
    // false when it is busy (starting, or inside a buffer call). A dismissed
    // thread leaves when it next wakes: at its own time, or at once once the
    // caller sets `wake`.
    bool Dismiss();

    // Caller's thread: takes hold of a thread asleep, or dismissed but not
    // yet on its way out, so that a new playback can be started in place
    // while it sleeps on. False when the thread is busy or leaving. Until
    // Restarted, the thread touches nothing of the sound.
    bool Claim();
    // Caller's thread, after Claim: the new playback stands (or failed to
    // start); the thread goes on with it as it next wakes.
    void Restarted(bool failed);

    Sound& sound;
    // Auto-reset: set for everything the thread must see at once (a stop, a
    // new frequency, a close, a look asked for).
    HANDLE const wake;

private:
    PlaybackTicket(Sound& owner, HANDLE event) : sound(owner), wake(event) {}
    ~PlaybackTicket();

    enum State : std::int32_t { kBusy, kAsleep, kDismissed, kClaimed, kGone };
    std::atomic<std::int32_t> holds_{2};
    std::atomic<std::int32_t> state_{kBusy};
    // Bumped by each restart in place; `seen_` is the thread's own count.
    std::atomic<std::uint32_t> restarts_{0};
    std::uint32_t seen_ = 0;
    std::atomic<std::int32_t> restart_failed_{0};
};

}  // namespace zarndsnd
