// The rules of a playback's life (see playback_life.h). All of it runs on
// the caller's thread but LetGo, which the playback thread calls as it
// leaves.
//
// A play waits for the earlier playback up to kPlayWaitMs, a close up to
// kCloseWaitMs.
#include <utility>

#include "log/failure_log.h"
#include "platform/threads.h"
#include "sound/playback_life.h"
#include "sound/playback_ticket.h"
#include "sound/sound.h"
#include "zarndsnd.h"

namespace zarndsnd {

namespace {
constexpr DWORD kResumeFailed = 0xFFFFFFFF;
// A playback thread makes no deep calls: a small stack is plenty, and it
// keeps a thousand of them from reserving (and later unmapping) gigabytes.
constexpr SIZE_T kPlaybackStackBytes = 256 * 1024;
}  // namespace

PlaybackLife::~PlaybackLife() {
    if (state.ticket != nullptr) state.ticket->Release();
    state.ticket = nullptr;
}

int PlaybackLife::Play(Sound& sound, std::int32_t loop) {
    if (sound.buffer == nullptr) {
        sound.last_error = DSND_ERR_STATE;
        log::Why("the sound has no buffer");
        return 0;
    }
    if (RestartInPlace(sound, loop)) return 1;
    // The earlier playback ends first; the buffer is touched again only once
    // its thread can no longer touch it. One still inside a buffer call after
    // kPlayWaitMs may yet do so: nothing is changed under it, and the play
    // fails.
    HANDLE ending = nullptr;
    if (!EndPlayback(sound, kPlayWaitMs, &ending)) {
        sound.last_error = DSND_ERR_FAILED;
        log::Why("the earlier playback thread is still inside a buffer call after %u ms",
                 static_cast<unsigned>(kPlayWaitMs));
        return 0;
    }
    const int started = Launch(sound, loop);
    if (ending != nullptr) Departing(ending);
    return started;
}

bool PlaybackLife::RestartInPlace(Sound& sound, std::int32_t loop) {
    PlaybackTicket* const ticket = state.ticket;
    // A new mode takes a new buffer, and a new thread writes it.
    if (ticket == nullptr || loop != sound.looping) return false;
    const bool stopped = state.leaving != nullptr;
    if (!stopped && sound.handle == nullptr) return false;
    if (!ticket->Claim()) return false;
    if (stopped) {
        // Dismissed by a stop and still asleep: it is this sound's thread
        // again, with its hold on the sound.
        sound.handle = state.leaving;
        sound.thread_id = state.leaving_id;
        state.leaving = nullptr;
        state.holders.fetch_add(1, std::memory_order_relaxed);
    }
    // The thread sleeps on towards the look it planned for the playback it
    // had; it is woken only when the new one needs a look sooner.
    const std::uint32_t planned = state.next_look.load(std::memory_order_relaxed);
    const std::int32_t started = sound.StartBuffer();
    sound.fade_total = -1;
    sound.fade_left = -1;
    const std::uint32_t now = MillisecondTicks();
    state.last_look.store(now, std::memory_order_relaxed);
    const bool wake = started != DSND_OK ||
                      static_cast<std::int32_t>(planned - now) > static_cast<std::int32_t>(sound.FirstLookMs());
    // A start that failed ends the playback on its thread, as a failed
    // start there would.
    ticket->Restarted(started != DSND_OK);
    if (wake) SetEvent(ticket->wake);
    return true;
}

int PlaybackLife::Launch(Sound& sound, std::int32_t loop) {
    if (loop != sound.looping) {
        sound.tail_size = TailSize(*sound.format);
        LPDIRECTSOUNDBUFFER remade = sound.CreateBuffer(sound.direct_sound, sound.format,
                                                        loop != 0 ? sound.data_size : sound.data_size + sound.tail_size);
        if (remade == nullptr) {
            sound.last_error = DSND_ERR_FAILED;
            return 0;
        }
        sound.buffer->Release();
        sound.buffer = remade;
        sound.filled = 0;
        sound.stop_event = nullptr;
        sound.stop_notice = 0;
        sound.stop_notice_refused = false;
        // A fresh buffer is at full volume; a caller reading the volume right
        // after this call sees the sound's own, as the thread sets it again
        // before the buffer plays.
        sound.buffer->SetVolume(sound.volume);
    }

    // The last playback's ticket is taken up again once its thread has let
    // go of it; a thread that was dismissed may still be on its way out.
    // The buffer is told of the new ticket's event before the old ticket
    // (whose event it may still set) is let go of.
    PlaybackTicket*& ticket = state.ticket;
    PlaybackTicket* outgoing = nullptr;
    if (ticket != nullptr && !ticket->Renew()) outgoing = std::exchange(ticket, nullptr);
    if (ticket == nullptr) ticket = PlaybackTicket::Create(sound);
    if (ticket != nullptr && sound.stop_event != ticket->wake && !sound.stop_notice_refused) {
        // The buffer is stopped here, as DirectSound wants it for this.
        sound.stop_notice = platform::NotifyStop(sound.buffer, ticket->wake) == DS_OK ? 1 : 0;
        sound.stop_notice_refused = sound.stop_notice == 0;
        sound.stop_event = sound.stop_notice != 0 ? ticket->wake : nullptr;
    } else if (ticket == nullptr && sound.stop_event != nullptr) {
        platform::NotifyStop(sound.buffer, nullptr);
        sound.stop_event = nullptr;
        sound.stop_notice = 0;
    }
    if (outgoing != nullptr) outgoing->Release();
    if (ticket == nullptr || !sound.Start(PlaybackThread, ticket, kPlaybackStackBytes)) {
        if (ticket != nullptr) ticket->Release();  // the hold meant for the thread
        log::Why("the playback thread could not start");
        // Then only closing the sound is of use: the next play finds no buffer.
        sound.buffer->Release();
        sound.buffer = nullptr;
        return 0;
    }
    sound.looping = loop;
    // Marked as running before the thread can run, so that a stop asked for
    // right after this call is not overwritten by the thread.
    sound.fade_total = -1;
    sound.fade_left = -1;
    state.last_look = MillisecondTicks();
    state.next_look = state.last_look.load();
    state.holders.fetch_add(1, std::memory_order_relaxed);  // the thread's

    DWORD previous;
    do {
        previous = sound.Resume();
    } while (previous > 1 && previous != kResumeFailed);
    if (previous == kResumeFailed) {
        // The thread never ran, so its holds are given up here.
        sound.Terminate();
        WaitForSingleObject(sound.handle, kPlayWaitMs);
        state.holders.fetch_sub(1, std::memory_order_relaxed);
        ticket->Release();
        sound.last_error = DSND_ERR_FAILED;
        log::Why("the playback thread could not be resumed");
        return 0;
    }
    return 1;
}

bool PlaybackLife::DismissAsleep(Sound& sound) {
    if (state.leaving != nullptr || !sound.IsRunning() || !state.ticket->Dismiss()) return false;
    state.leaving_id = sound.thread_id;
    EndDismissed(sound, &state.leaving);
    // One that sleeps until woken (a loop whose buffer tells it of a stop)
    // would otherwise stay until the next play or the close.
    const auto until = static_cast<std::int32_t>(state.next_look.load(std::memory_order_relaxed) - MillisecondTicks());
    if (until > static_cast<std::int32_t>(Sound::kLongestLookMs)) SetEvent(state.ticket->wake);
    return true;
}

void PlaybackLife::EndDismissed(Sound& sound, HANDLE* out) {
    sound.RequestStop(0);
    sound.last_error = DSND_OK;
    sound.buffer->Stop();
    sound.Detach(out);
    state.holders.fetch_sub(1, std::memory_order_acq_rel);  // its hold, given up for it
}

void PlaybackLife::Departing(HANDLE thread) {
    if (state.departing != nullptr) {
        WaitForSingleObject(state.departing, kCloseWaitMs);
        CloseHandle(state.departing);
    }
    state.departing = thread;
}

bool PlaybackLife::EndPlayback(Sound& sound, DWORD bound_ms, HANDLE* out) {
    PlaybackTicket* const ticket = state.ticket;
    if (state.leaving != nullptr) {
        // Stopped earlier and still asleep (no thread has been started since):
        // it leaves now.
        SetEvent(ticket->wake);
        *out = state.leaving;
        state.leaving = nullptr;
        return true;
    }
    if (sound.handle == nullptr) return true;
    // One that ended by itself (a one-shot played out) needs nothing more.
    if (!sound.IsRunning()) return true;
    if (ticket != nullptr && ticket->Dismiss()) {
        // It slept with nothing under way: it leaves as it wakes, without a
        // look at the sound, and its end step is done here.
        SetEvent(ticket->wake);
        EndDismissed(sound, out);
        return true;
    }
    // A busy thread sees the stop as it next looks, normally at once.
    sound.RequestStop(0);
    if (ticket != nullptr) SetEvent(ticket->wake);
    return WaitForSingleObject(sound.handle, bound_ms) != WAIT_TIMEOUT;
}

void PlaybackLife::EndForUnload(Sound& sound) {
    HANDLE dismissed = nullptr;
    if (!EndPlayback(sound, kCloseWaitMs, &dismissed)) WaitForSingleObject(sound.handle, INFINITE);
    if (dismissed != nullptr) Departing(dismissed);
    Departing(nullptr);
}

void PlaybackLife::DropKeptDirectSound() {
    if (state.kept_direct_sound != nullptr) state.kept_direct_sound->Release();
    state.kept_direct_sound = nullptr;
}

void PlaybackLife::Discard(Sound* sound) {
    if (sound == nullptr) return;
    PlaybackLife& life = sound->life;
    HANDLE ending = nullptr;
    const bool ended = life.EndPlayback(*sound, kCloseWaitMs, &ending);
    // A dismissed thread touches nothing of the sound; it is waited for all
    // the same (it is only on its way out), so that a closed sound leaves no
    // thread of its own behind.
    if (ending != nullptr) life.Departing(ending);
    life.Departing(nullptr);
    if (!ended) {
        // Still inside a buffer call: it may yet touch the buffer, the
        // samples and the format, so they stay, and so does the DirectSound
        // object that made the buffer. The thread frees them as it leaves.
        if (sound->direct_sound != nullptr) {
            sound->direct_sound->AddRef();
            life.state.kept_direct_sound = sound->direct_sound;
        }
        sound->Detach();
        if (life.state.holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        // It left just now.
    }
    delete sound;
}

void PlaybackLife::LetGo(Sound& sound) {
    // The last hold frees the sound, and this object with it.
    if (state.holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete &sound;
}

}  // namespace zarndsnd
