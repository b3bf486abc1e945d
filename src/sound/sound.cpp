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

std::uint32_t MillisecondTicks() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

DWORD TailSize(const WAVEFORMATEX& format) {
    return static_cast<DWORD>(format.nAvgBytesPerSec * 500u) / 1000u;
}

bool Sound::EndPlayback(DWORD bound_ms, HANDLE* leaving) {
    if (ticket != nullptr && IsRunning() && ticket->Dismiss()) {
        // It slept with nothing under way: it leaves as it wakes, without a
        // look at the sound, and its end step is done here.
        RequestStop(0);
        last_error = DSND_OK;
        buffer->Stop();
        Detach(leaving);
        holders.fetch_sub(1, std::memory_order_acq_rel);  // its hold, given up for it
        return true;
    }
    Stop(0);
    if (handle == nullptr) return true;
    // A busy thread sees the stop as it next looks, normally at once.
    return WaitForSingleObject(handle, bound_ms) != WAIT_TIMEOUT;
}

void Sound::Discard(Sound* sound) {
    if (sound == nullptr) return;
    HANDLE leaving = nullptr;
    const bool ended = sound->EndPlayback(1000, &leaving);
    // A dismissed thread touches nothing of the sound; it is waited for all
    // the same (it is only on its way out), so that a closed sound leaves no
    // thread of its own behind.
    if (leaving != nullptr) {
        WaitForSingleObject(leaving, 1000);
        CloseHandle(leaving);
    }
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
    if (!EndPlayback(1000)) WaitForSingleObject(handle, INFINITE);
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
