#include "sound/sound.h"

#include <chrono>

#include "platform/memory.h"
#include "zarndsnd.h"

namespace zarndsnd {

Sound::Sound() = default;

// The sound's hold on its last ticket goes with `life`, after the unload.
Sound::~Sound() { Unload(); }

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
    life.EndForUnload(*this);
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
    life.DropKeptDirectSound();
}

}  // namespace zarndsnd
