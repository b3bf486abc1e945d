// A playback's life, from its start to the moment no thread of it can touch
// the sound: a play (a new thread, or a restart in place of one asleep), an
// immediate stop of a thread asleep (dismissed, its end step done here), the
// end that a play or a close waits for, and the hand-over of a sound whose
// thread outlives its table. All of it runs on the caller's thread; the
// playback thread's side is PlaybackThread and its ticket.
//
// A play waits for the earlier playback up to kPlayWaitMs, a close up to
// kCloseWaitMs.
#include <utility>

#include "log/failure_log.h"
#include "platform/threads.h"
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

int Sound::Play(std::int32_t loop) {
    if (buffer == nullptr) {
        last_error = DSND_ERR_STATE;
        log::Why("the sound has no buffer");
        return 0;
    }
    if (RestartInPlace(loop)) return 1;
    // The earlier playback ends first; the buffer is touched again only once
    // its thread can no longer touch it. One still inside a buffer call after
    // kPlayWaitMs may yet do so: nothing is changed under it, and the play
    // fails.
    HANDLE ending = nullptr;
    if (!EndPlayback(kPlayWaitMs, &ending)) {
        last_error = DSND_ERR_FAILED;
        log::Why("the earlier playback thread is still inside a buffer call after %u ms",
                 static_cast<unsigned>(kPlayWaitMs));
        return 0;
    }
    const int started = Launch(loop);
    if (ending != nullptr) Departing(ending);
    return started;
}

bool Sound::RestartInPlace(std::int32_t loop) {
    // A new mode takes a new buffer, and a new thread writes it.
    if (ticket == nullptr || loop != looping) return false;
    const bool stopped = leaving != nullptr;
    if (!stopped && handle == nullptr) return false;
    if (!ticket->Claim()) return false;
    if (stopped) {
        // Dismissed by a stop and still asleep: it is this sound's thread
        // again, with its hold on the sound.
        handle = leaving;
        thread_id = leaving_id;
        leaving = nullptr;
        holders.fetch_add(1, std::memory_order_relaxed);
    }
    // The thread sleeps on towards the look it planned for the playback it
    // had; it is woken only when the new one needs a look sooner.
    const std::uint32_t planned = next_look.load(std::memory_order_relaxed);
    const std::int32_t started = StartBuffer();
    fade_total = -1;
    fade_left = -1;
    const std::uint32_t now = MillisecondTicks();
    last_look.store(now, std::memory_order_relaxed);
    const bool wake = started != DSND_OK ||
                      static_cast<std::int32_t>(planned - now) > static_cast<std::int32_t>(FirstLookMs());
    // A start that failed ends the playback on its thread, as a failed
    // start there would.
    ticket->Restarted(started != DSND_OK);
    if (wake) SetEvent(ticket->wake);
    return true;
}

int Sound::Launch(std::int32_t loop) {
    if (loop != looping) {
        tail_size = TailSize(*format);
        LPDIRECTSOUNDBUFFER remade = CreateBuffer(direct_sound, format, loop != 0 ? data_size : data_size + tail_size);
        if (remade == nullptr) {
            last_error = DSND_ERR_FAILED;
            return 0;
        }
        buffer->Release();
        buffer = remade;
        filled = 0;
        stop_event = nullptr;
        stop_notice = 0;
        stop_notice_refused = false;
        // A fresh buffer is at full volume; a caller reading the volume right
        // after this call sees the sound's own, as the thread sets it again
        // before the buffer plays.
        buffer->SetVolume(volume);
    }

    // The last playback's ticket is taken up again once its thread has let
    // go of it; a thread that was dismissed may still be on its way out.
    // The buffer is told of the new ticket's event before the old ticket
    // (whose event it may still set) is let go of.
    PlaybackTicket* outgoing = nullptr;
    if (ticket != nullptr && !ticket->Renew()) outgoing = std::exchange(ticket, nullptr);
    if (ticket == nullptr) ticket = PlaybackTicket::Create(*this);
    if (ticket != nullptr && stop_event != ticket->wake && !stop_notice_refused) {
        // The buffer is stopped here, as DirectSound wants it for this.
        stop_notice = platform::NotifyStop(buffer, ticket->wake) == DS_OK ? 1 : 0;
        stop_notice_refused = stop_notice == 0;
        stop_event = stop_notice != 0 ? ticket->wake : nullptr;
    } else if (ticket == nullptr && stop_event != nullptr) {
        platform::NotifyStop(buffer, nullptr);
        stop_event = nullptr;
        stop_notice = 0;
    }
    if (outgoing != nullptr) outgoing->Release();
    if (ticket == nullptr || !Start(PlaybackThread, ticket, kPlaybackStackBytes)) {
        if (ticket != nullptr) ticket->Release();  // the hold meant for the thread
        log::Why("the playback thread could not start");
        // Then only closing the sound is of use: the next play finds no buffer.
        buffer->Release();
        buffer = nullptr;
        return 0;
    }
    looping = loop;
    // Marked as running before the thread can run, so that a stop asked for
    // right after this call is not overwritten by the thread.
    fade_total = -1;
    fade_left = -1;
    last_look = MillisecondTicks();
    next_look = last_look.load();
    holders.fetch_add(1, std::memory_order_relaxed);  // the thread's

    DWORD previous;
    do {
        previous = Resume();
    } while (previous > 1 && previous != kResumeFailed);
    if (previous == kResumeFailed) {
        // The thread never ran, so its holds are given up here.
        Terminate();
        WaitForSingleObject(handle, kPlayWaitMs);
        holders.fetch_sub(1, std::memory_order_relaxed);
        ticket->Release();
        last_error = DSND_ERR_FAILED;
        log::Why("the playback thread could not be resumed");
        return 0;
    }
    return 1;
}

bool Sound::DismissAsleep() {
    if (leaving != nullptr || !IsRunning() || !ticket->Dismiss()) return false;
    leaving_id = thread_id;
    EndDismissed(&leaving);
    // One that sleeps until woken (a loop whose buffer tells it of a stop)
    // would otherwise stay until the next play or the close.
    const auto until = static_cast<std::int32_t>(next_look.load(std::memory_order_relaxed) - MillisecondTicks());
    if (until > static_cast<std::int32_t>(kLongestLookMs)) SetEvent(ticket->wake);
    return true;
}

void Sound::EndDismissed(HANDLE* out) {
    RequestStop(0);
    last_error = DSND_OK;
    buffer->Stop();
    Detach(out);
    holders.fetch_sub(1, std::memory_order_acq_rel);  // its hold, given up for it
}

void Sound::Departing(HANDLE thread) {
    if (departing != nullptr) {
        WaitForSingleObject(departing, kCloseWaitMs);
        CloseHandle(departing);
    }
    departing = thread;
}

bool Sound::EndPlayback(DWORD bound_ms, HANDLE* out) {
    if (leaving != nullptr) {
        // Stopped earlier and still asleep (no thread has been started since):
        // it leaves now.
        SetEvent(ticket->wake);
        *out = leaving;
        leaving = nullptr;
        return true;
    }
    if (handle == nullptr) return true;
    // One that ended by itself (a one-shot played out) needs nothing more.
    if (!IsRunning()) return true;
    if (ticket != nullptr && ticket->Dismiss()) {
        // It slept with nothing under way: it leaves as it wakes, without a
        // look at the sound, and its end step is done here.
        SetEvent(ticket->wake);
        EndDismissed(out);
        return true;
    }
    // A busy thread sees the stop as it next looks, normally at once.
    RequestStop(0);
    if (ticket != nullptr) SetEvent(ticket->wake);
    return WaitForSingleObject(handle, bound_ms) != WAIT_TIMEOUT;
}

void Sound::Discard(Sound* sound) {
    if (sound == nullptr) return;
    HANDLE ending = nullptr;
    const bool ended = sound->EndPlayback(kCloseWaitMs, &ending);
    // A dismissed thread touches nothing of the sound; it is waited for all
    // the same (it is only on its way out), so that a closed sound leaves no
    // thread of its own behind.
    if (ending != nullptr) sound->Departing(ending);
    sound->Departing(nullptr);
    if (!ended) {
        // Still inside a buffer call: it may yet touch the buffer, the
        // samples and the format, so they stay, and so does the DirectSound
        // object that made the buffer. The thread frees them as it leaves.
        if (sound->direct_sound != nullptr) {
            sound->direct_sound->AddRef();
            sound->kept_direct_sound = sound->direct_sound;
        }
        sound->Detach();
        if (sound->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        // It left just now.
    }
    delete sound;
}

void Sound::LetGo() {
    if (holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

}  // namespace zarndsnd
