// The device's primary buffer. It holds no samples the caller can reach: it
// stands for the output, and playing it starts the device's mixing thread.
#pragma once

#include <atomic>

#include "platform/audio.h"

namespace zarndsnd::engine {

class DirectSoundDevice;

class PrimaryBuffer final : public IDirectSoundBuffer {
public:
    explicit PrimaryBuffer(DirectSoundDevice& device);

    ULONG Release() override;
    HRESULT GetCurrentPosition(LPDWORD play_cursor, LPDWORD write_cursor) override;
    HRESULT GetFrequency(LPDWORD frequency) override;
    HRESULT GetPan(LPLONG pan) override;
    HRESULT GetStatus(LPDWORD status) override;
    HRESULT GetVolume(LPLONG volume) override;
    HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* ptr1, LPDWORD bytes1, LPVOID* ptr2,
                 LPDWORD bytes2, DWORD flags) override;
    HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override;
    HRESULT SetCurrentPosition(DWORD position) override;
    HRESULT SetFrequency(DWORD frequency) override;
    HRESULT SetPan(LONG pan) override;
    HRESULT SetVolume(LONG volume) override;
    HRESULT Stop() override;
    HRESULT Unlock(LPVOID ptr1, DWORD bytes1, LPVOID ptr2, DWORD bytes2) override;
    HRESULT Restore() override;

private:
    ~PrimaryBuffer();

    DirectSoundDevice& device_;
    std::atomic<ULONG> references_{1};
    std::atomic<bool> playing_{false};
};

}  // namespace zarndsnd::engine
