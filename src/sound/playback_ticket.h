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

    // Playback thread: sleeps up to `milliseconds` (INFINITE: until woken),
    // or less when the caller sets `wake`. False when the caller dismissed
    // the thread meanwhile: it must then leave at once, touching nothing of
    // the sound.
    bool Sleep(DWORD milliseconds);

    // Caller's thread: true when the thread was asleep and is now dismissed;
    // false when it is busy (starting, or inside a buffer call).
    bool Dismiss();

    Sound& sound;
    // Auto-reset: set for everything the thread must see at once (a stop, a
    // new frequency, a close, a look asked for).
    HANDLE const wake;

private:
    PlaybackTicket(Sound& owner, HANDLE event) : sound(owner), wake(event) {}
    ~PlaybackTicket();

    enum State : std::int32_t { kBusy, kAsleep, kDismissed };
    std::atomic<std::int32_t> holds_{2};
    std::atomic<std::int32_t> state_{kBusy};
};

}  // namespace zarndsnd
