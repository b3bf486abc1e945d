#include "sound/sound.h"

#include <chrono>

#include "platform/memory.h"
#include "platform/threads.h"
#include "sound/playback_ticket.h"
#include "zarndsnd.h"

namespace zarndsnd {

Sound::Sound() = default;

Sound::~Sound() {
    Unload();
    // Unload has seen the thread end or let it go, so nothing uses the
    // ticket through the sound any more.
    if (ticket != nullptr) ticket->Release();
    ticket = nullptr;
}

std::uint32_t MillisecondTicks(std::chrono::steady_clock::time_point when) {
    const auto since = when.time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::uint32_t MillisecondTicks() { return MillisecondTicks(std::chrono::steady_clock::now()); }

DWORD TailSize(const WAVEFORMATEX& format) {
    return static_cast<DWORD>(format.nAvgBytesPerSec * 500u) / 1000u;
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
        WaitForSingleObject(departing, 1000);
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
    const bool ended = sound->EndPlayback(1000, &ending);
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

void Sound::FreeFormat() {
    // Taken as raw bytes: the record is longer than a WAVEFORMATEX.
    ::operator delete(format);
    format = nullptr;
}

void Sound::Unload() {
    // Only a sound destroyed without Discard (or one whose thread has let go
    // of it) comes here with a thread still busy.
    HANDLE dismissed = nullptr;
    if (!EndPlayback(1000, &dismissed)) WaitForSingleObject(handle, INFINITE);
    if (dismissed != nullptr) Departing(dismissed);
    Departing(nullptr);
    if (buffer != nullptr) {
        buffer->Release();
        buffer = nullptr;
    }
    FreeFormat();
    if (data != nullptr) {
        GlobalFree(data);
        data = nullptr;
    }
    direct_sound = nullptr;
    if (kept_direct_sound != nullptr) kept_direct_sound->Release();
    kept_direct_sound = nullptr;
}

}  // namespace zarndsnd
