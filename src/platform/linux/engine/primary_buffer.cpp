/*
 * Handles the calls made on the device's output, of which playing, stopping and status act on a
 * shared atomic flag. Play sets the flag after the device has started mixing, Stop clears it, and
 * GetStatus reports it. Each of the three first asks the seams for an injected result and returns
 * any nonzero one before checking arguments or changing state.
 */
#include "platform/linux/engine/primary_buffer.h"

#include "platform/linux/engine/direct_sound.h"
#include "platform/linux/engine/seams.h"

namespace zarndsnd::engine {

using seams::Call;

PrimaryBuffer::PrimaryBuffer(DirectSoundDevice& device) : device_(device) {
    device_.AddRef();
    seams::CountBufferCreated();
}

// Private, so outside code ends the object through Release; the count here pairs with the
// constructor's.
PrimaryBuffer::~PrimaryBuffer() { seams::CountBufferReleased(); }

ULONG PrimaryBuffer::Release() {
    // fetch_sub yields the count before the decrement, so going from 1 to 0 gives left == 0 in
    // exactly one caller, which alone deletes.
    const ULONG left = references_.fetch_sub(1) - 1;
    if (left == 0) {
        // Copied out because device_ is gone after the delete; the device reference taken in the
        // constructor is dropped last, keeping the device alive through the destructor.
        DirectSoundDevice& device = device_;
        delete this;
        device.Release();
    }
    return left;
}

HRESULT PrimaryBuffer::Play(DWORD reserved, DWORD priority, DWORD flags) {
    if (HRESULT injected = seams::Injected(Call::Play)) return injected;
    // The primary buffer of a shared device can only loop, as in DirectSound.
    if (reserved != 0 || priority != 0 || (flags & DSBPLAY_LOOPING) == 0) return DSERR_INVALIDPARAM;
    // A failed start returns here with playing_ unchanged.
    if (HRESULT started = device_.StartMixing()) return started;
    playing_.store(true);
    return DS_OK;
}

// Secondary buffers go on being mixed, as in DirectSound at the normal level.
HRESULT PrimaryBuffer::Stop() {
    if (HRESULT injected = seams::Injected(Call::Stop)) return injected;
    playing_.store(false);
    return DS_OK;
}

HRESULT PrimaryBuffer::GetStatus(LPDWORD status) {
    if (HRESULT injected = seams::Injected(Call::GetStatus)) return injected;
    if (status == nullptr) return DSERR_INVALIDPARAM;
    *status = playing_.load() ? (DSBSTATUS_PLAYING | DSBSTATUS_LOOPING) : 0;
    return DS_OK;
}

// A normal-level device cannot write to or shape its primary buffer.
HRESULT PrimaryBuffer::GetCurrentPosition(LPDWORD, LPDWORD) { return DSERR_INVALIDCALL; }
HRESULT PrimaryBuffer::GetFrequency(LPDWORD) { return DSERR_CONTROLUNAVAIL; }
HRESULT PrimaryBuffer::GetPan(LPLONG) { return DSERR_CONTROLUNAVAIL; }
HRESULT PrimaryBuffer::GetVolume(LPLONG) { return DSERR_CONTROLUNAVAIL; }
HRESULT PrimaryBuffer::Lock(DWORD, DWORD, LPVOID*, LPDWORD, LPVOID*, LPDWORD, DWORD) {
    return DSERR_INVALIDCALL;
}
HRESULT PrimaryBuffer::SetCurrentPosition(DWORD) { return DSERR_INVALIDCALL; }
HRESULT PrimaryBuffer::SetFrequency(DWORD) { return DSERR_CONTROLUNAVAIL; }
HRESULT PrimaryBuffer::SetPan(LONG) { return DSERR_CONTROLUNAVAIL; }
HRESULT PrimaryBuffer::SetVolume(LONG) { return DSERR_CONTROLUNAVAIL; }
HRESULT PrimaryBuffer::Unlock(LPVOID, DWORD, LPVOID, DWORD) { return DSERR_INVALIDCALL; }
HRESULT PrimaryBuffer::Restore() { return DS_OK; }

}  // namespace zarndsnd::engine
