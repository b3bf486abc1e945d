// A secondary buffer: the samples of one sound, with its position, volume,
// pan and frequency. Its methods run on any caller thread; the mixer reads
// the same state on the mixing thread (buffer_state.h says how).
#pragma once

#include <atomic>
#include <memory>

#include "platform/audio.h"
#include "platform/linux/engine/buffer_state.h"

namespace zarndsnd::engine {

class DirectSoundDevice;

class SecondaryBuffer final : public IDirectSoundBuffer {
public:
    // Makes a buffer of `layout` on `device`, silent and stopped at 0.
    static HRESULT Create(DirectSoundDevice& device, const SecondaryLayout& layout, LPDIRECTSOUNDBUFFER* result);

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
    HRESULT SetStopEvent(HANDLE event) override;

    // Test seam: the buffer stops and its memory counts as lost until Restore.
    void MarkLost();

private:
    SecondaryBuffer(DirectSoundDevice& device, std::shared_ptr<BufferState> state);
    ~SecondaryBuffer();

    DirectSoundDevice& device_;
    const std::shared_ptr<BufferState> state_;
    std::atomic<ULONG> references_{1};
};

}  // namespace zarndsnd::engine
