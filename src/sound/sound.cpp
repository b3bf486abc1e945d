#include "sound/sound.h"

#include "platform/memory.h"
#include "platform/threads.h"

namespace zarndsnd {

Sound::Sound() { wake = CreateEventA(nullptr, FALSE, FALSE, nullptr); }

Sound::~Sound() {
    Unload();
    // Unload has seen the thread end, so nothing uses the event any more; the
    // WorkerThread part then only closes the thread's handle.
    if (wake != nullptr) CloseHandle(wake);
    wake = nullptr;
}

DWORD TailSize(const WAVEFORMATEX& format) {
    return static_cast<DWORD>(format.nAvgBytesPerSec * 500u) / 1000u;
}

void Sound::WaitForThreadEnd(DWORD expected_ms) {
    if (handle == nullptr) return;
    // The thread leaves its sleep as soon as it is asked to stop, so this
    // normally returns at once. A thread still alive past the bound may still
    // be using the buffer and the samples, so it is waited for, not cut off.
    if (WaitForSingleObject(handle, expected_ms) == WAIT_TIMEOUT) WaitForSingleObject(handle, INFINITE);
}

void Sound::FreeFormat() {
    // Taken as raw bytes: the record is longer than a WAVEFORMATEX.
    ::operator delete(format);
    format = nullptr;
}

void Sound::Unload() {
    Stop(0);
    WaitForThreadEnd(1000);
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
}

}  // namespace zarndsnd
