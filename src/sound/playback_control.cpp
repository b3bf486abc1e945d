#include <cstdio>
#include <utility>

#include "log/failure_log.h"
#include "platform/threads.h"
#include "sound/playback_ticket.h"
#include "sound/sound.h"
#include "zarndsnd.h"

namespace zarndsnd {

namespace {
constexpr DWORD kResumeFailed = 0xFFFFFFFF;
constexpr std::int32_t kLongestFade = 0xFFFF;
// A playback thread makes no deep calls: a small stack is plenty, and it
// keeps a thousand of them from reserving (and later unmapping) gigabytes.
constexpr SIZE_T kPlaybackStackBytes = 256 * 1024;

// A control asked of a sound without a buffer: 0, with the failure log told.
int NoBuffer() {
    log::Why("the sound has no buffer");
    return 0;
}

// Out of the callers' way: its buffer would cost every control a larger
// frame.
[[gnu::noinline]] void NoteRefused(HRESULT status, const char* call, long long value) {
    char text[48];
    std::snprintf(text, sizeof text, "%s(%lld)", call, value);
    log::WhyCall(text, status);
}

// Whether a buffer call failed; the failure log hears it as `call`, with the
// value it was given.
bool Refused(HRESULT status, const char* call, long long value) {
    if (status == DS_OK) return false;
    if (log::On()) NoteRefused(status, call, value);
    return true;
}

bool Refused(HRESULT status, const char* call) {
    if (status == DS_OK) return false;
    log::WhyCall(call, status);
    return true;
}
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
    // 2000 ms may yet do so: nothing is changed under it, and the play fails.
    HANDLE ending = nullptr;
    if (!EndPlayback(2000, &ending)) {
        last_error = DSND_ERR_FAILED;
        log::Why("the earlier playback thread is still inside a buffer call after 2000 ms");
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
    if (ticket != nullptr && stop_event != ticket->wake) {
        // The buffer is stopped here, as DirectSound wants it for this.
        stop_notice = platform::NotifyStop(buffer, ticket->wake) == DS_OK ? 1 : 0;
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
        WaitForSingleObject(handle, 2000);
        holders.fetch_sub(1, std::memory_order_relaxed);
        ticket->Release();
        last_error = DSND_ERR_FAILED;
        log::Why("the playback thread could not be resumed");
        return 0;
    }
    return 1;
}

void Sound::RequestStop(std::int32_t fade_ms) {
    fade_total = fade_ms;
    fade_left = fade_ms;
}

std::int32_t Sound::Stop(std::int32_t fade_ms) {
    const std::int32_t taken = fade_ms < 0 || fade_ms > kLongestFade ? 0 : fade_ms;
    if (taken != fade_ms) log::Why("a fade of %d ms lies outside 0 to %d: stopped at once", fade_ms, kLongestFade);
    RequestStop(taken);
    if (ticket == nullptr) return taken;
    // An immediate stop of a playback asleep with nothing under way is done
    // here, as its thread would do it, rather than by waking the thread: a
    // wake-up costs the caller more than the stop itself. The thread leaves
    // at its own time, or when the next play or the close wakes it.
    if (taken == 0 && leaving == nullptr && IsRunning() && ticket->Dismiss()) {
        leaving_id = thread_id;
        EndDismissed(&leaving);
        // One that sleeps until woken (a loop whose buffer tells it of a
        // stop) would otherwise stay until the next play or the close.
        const auto until = static_cast<std::int32_t>(next_look.load(std::memory_order_relaxed) - MillisecondTicks());
        if (until > static_cast<std::int32_t>(kLongestLookMs)) SetEvent(ticket->wake);
        return taken;
    }
    // The thread may be asleep with nothing due; a fade starts its steps
    // from now.
    SetEvent(ticket->wake);
    return taken;
}

int Sound::IsPlaying() {
    if (!IsRunning()) return 0;
    const std::uint32_t now = MillisecondTicks();
    const auto since = static_cast<std::int32_t>(now - last_look.load(std::memory_order_relaxed));
    const auto until = static_cast<std::int32_t>(next_look.load(std::memory_order_relaxed) - now);
    // A one-shot whose buffer tells it of a stop needs no look asked for:
    // its end and a loss wake it, and it looks near its end in any case.
    const bool told = stop_notice != 0 && looping == 0;
    if (ticket != nullptr && !told && since >= static_cast<std::int32_t>(kLookGapMs) &&
        until > static_cast<std::int32_t>(kLookGapMs)) {
        last_look.store(now, std::memory_order_relaxed);
        SetEvent(ticket->wake);
    }
    return 1;
}

int Sound::SetVolume(LONG value) {
    if (buffer == nullptr) return NoBuffer();
    if (Refused(buffer->SetVolume(value), "SetVolume", value)) return 0;
    volume = value;
    return 1;
}

int Sound::SetPan(LONG pan) {
    if (buffer == nullptr) return NoBuffer();
    return Refused(buffer->SetPan(pan), "SetPan", pan) ? 0 : 1;
}

int Sound::SetFrequency(DWORD frequency) {
    if (buffer == nullptr) return NoBuffer();
    if (Refused(buffer->SetFrequency(frequency), "SetFrequency", frequency)) return 0;
    // A one-shot's end moves with its frequency: its thread aims again.
    if (ticket != nullptr) SetEvent(ticket->wake);
    return 1;
}

LONG Sound::GetVolume() {
    LONG value = 0;
    if (buffer == nullptr) return NoBuffer();
    return Refused(buffer->GetVolume(&value), "GetVolume") ? 0 : value;
}

LONG Sound::GetPan() {
    LONG value = 0;
    if (buffer == nullptr) return NoBuffer();
    return Refused(buffer->GetPan(&value), "GetPan") ? 0 : value;
}

DWORD Sound::GetFrequency() {
    DWORD value = 0;
    if (buffer == nullptr) return NoBuffer();
    return Refused(buffer->GetFrequency(&value), "GetFrequency") ? 0 : value;
}

}  // namespace zarndsnd
