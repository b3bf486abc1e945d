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

void Sound::FreeFormat() {
    // Taken as raw bytes: the record is longer than a WAVEFORMATEX.
    ::operator delete(format);
    format = nullptr;
}

void Sound::Unload() {
    // Only a sound destroyed without Discard (or one whose thread has let go
    // of it) comes here with a thread still busy.
    HANDLE dismissed = nullptr;
    if (!EndPlayback(kCloseWaitMs, &dismissed)) WaitForSingleObject(handle, INFINITE);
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
