// A playback's life, from its start to the moment no thread of it can touch
// the sound: a play (a new thread, or a restart in place of one asleep), an
// immediate stop of a thread asleep (dismissed, its end step done here), the
// end that a play, a close or an unload waits for, and the hand-over of a
// sound whose thread outlives its table.
//
// Threads: every member runs on the caller's thread, except LetGo, the
// playback thread's last touch of the sound. The playback thread's side is
// PlaybackThread and its ticket; of `state` it touches only the look stamps,
// and its hold through LetGo.
//
// Each sound holds one, for as long as the sound lives; `sound`, wherever a
// member takes it, is the sound that holds this one.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/audio.h"
#include "platform/types.h"

namespace zarndsnd {

class PlaybackTicket;
class Sound;

class PlaybackLife {
public:
    PlaybackLife() = default;
    PlaybackLife(const PlaybackLife&) = delete;
    PlaybackLife& operator=(const PlaybackLife&) = delete;
    // Gives up the sound's hold on its last ticket. The sound's unload has
    // seen the thread end or let it go by then, so nothing uses the ticket
    // through the sound any more.
    ~PlaybackLife();

    // How long a play waits for the earlier playback's thread to leave the
    // buffer, and a close for its sound's.
    static constexpr DWORD kPlayWaitMs = 2000;
    static constexpr DWORD kCloseWaitMs = 1000;

    // A new playback: a restart in place of a thread asleep in the same
    // mode, or, once the earlier playback has ended, the buffer made anew
    // for a new mode and a new thread started. 1, or 0 with last_error set.
    int Play(Sound& sound, std::int32_t loop);
    // An immediate stop of a playback asleep with nothing under way, done
    // here as its thread would do it, rather than by waking the thread: a
    // wake-up costs the caller more than the stop itself. The thread leaves
    // at its own time, or when the next play or the close wakes it. False
    // when there is no such playback.
    bool DismissAsleep(Sound& sound);
    // The end of the playback under way before an unload: as a close's, but
    // a thread still busy past the close's bound is waited for until it
    // ends. Only a sound destroyed without Discard (or one whose thread has
    // let go of it) meets a thread still busy here.
    void EndForUnload(Sound& sound);
    // Gives up the reference on the device's DirectSound object that a
    // hand-over took; the sound's unload calls it once its buffer is gone.
    void DropKeptDirectSound();

    // How a table lets go of a sound (caller's thread): it is stopped and
    // destroyed, or, when its thread has not ended within kCloseWaitMs (inside a
    // buffer call that does not return), handed over to that thread, which
    // destroys it as it leaves. The sound then keeps its DirectSound object
    // alive too, so that its buffer outlives the device.
    static void Discard(Sound* sound);
    // The thread's last touch of the sound: it gives up its hold, and frees
    // the sound when the table gave it up before.
    void LetGo(Sound& sound);

    // What only the life of a playback uses.
    struct State {
        // The current (or last) playback's link to its thread; null before
        // the first play.
        PlaybackTicket* ticket = nullptr;
        // The table's hold, and the playback thread's while it may touch the
        // sound.
        std::atomic<std::int32_t> holders{1};
        // When the buffer was last looked at (by the thread, or asked for by
        // the caller) and when the thread will look next, in
        // MillisecondTicks.
        std::atomic<std::uint32_t> last_look{0};
        std::atomic<std::uint32_t> next_look{0};
        // The handle of a thread dismissed by an immediate stop and left to
        // wake at its own time (its ticket is still `ticket`); woken and
        // waited for by the next play or the close.
        HANDLE leaving = nullptr;
        DWORD leaving_id = 0;
        // The handle of a dismissed thread woken to leave, kept until it is
        // known to have left, so that a close leaves no thread of the sound
        // behind.
        HANDLE departing = nullptr;
        // A reference on the device's DirectSound object, taken when the
        // sound is handed over to its thread: buffers go before the object
        // that made them.
        LPDIRECTSOUND kept_direct_sound = nullptr;
    };
    State state;

private:
    // Ends the playback under way, if any, as a stop would: a sleeping thread
    // is dismissed, woken to leave, and its end step done here; a busy one is
    // asked to stop and waited for up to `bound_ms`. True once no playback
    // thread can touch the sound; false if one is still busy past the bound.
    // The handle of a dismissed thread, still on its way out, is handed to
    // the caller in `out` (who closes it).
    bool EndPlayback(Sound& sound, DWORD bound_ms, HANDLE* out);
    // Keeps `thread`, a dismissed thread woken to leave, as `departing`; the
    // one kept before has left by now (it is waited for if not).
    void Departing(HANDLE thread);
    // A sleeping playback's end step, done on the caller's thread once its
    // thread has been dismissed; the thread's handle goes to `out`.
    void EndDismissed(Sound& sound, HANDLE* out);
    // A new playback of the same mode started by the caller while the
    // current (or a stopped) playback's thread sleeps, which then goes on as
    // the new playback's thread. False, with nothing changed, when the thread
    // is busy or gone, or the mode changes.
    bool RestartInPlace(Sound& sound, std::int32_t loop);
    // Play once the earlier playback has ended: the buffer made anew for a
    // new mode, and the thread started.
    int Launch(Sound& sound, std::int32_t loop);
};

}  // namespace zarndsnd
