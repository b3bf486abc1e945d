#include "platform/linux/engine/direct_sound.h"

#include <cstdlib>
#include <new>

#include "platform/linux/engine/primary_buffer.h"
#include "platform/linux/engine/seams.h"

namespace zarndsnd::engine {

using seams::Call;

DirectSoundDevice::DirectSoundDevice(OutputChoice output) : output_(std::move(output)) {
    seams::CountDeviceCreated();
}

DirectSoundDevice::~DirectSoundDevice() { seams::CountDeviceReleased(); }

ULONG DirectSoundDevice::Release() {
    const ULONG left = references_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
}

HRESULT DirectSoundDevice::SetCooperativeLevel(HWND window, DWORD level) {
    if (HRESULT injected = seams::Injected(Call::SetCooperativeLevel)) return injected;
    if (window == nullptr || level == 0) return DSERR_INVALIDPARAM;
    return DS_OK;
}

HRESULT DirectSoundDevice::CreateSoundBuffer(LPCDSBUFFERDESC description, LPDIRECTSOUNDBUFFER* buffer,
                                             LPUNKNOWN outer) {
    if (HRESULT injected = seams::Injected(Call::CreateSoundBuffer)) return injected;
    if (buffer == nullptr || description == nullptr) return DSERR_INVALIDPARAM;
    if (outer != nullptr) return DSERR_NOAGGREGATION;
    if (description->dwSize != platform::kBufferDescriptionSize) return DSERR_INVALIDPARAM;
    if (description->dwFlags & DSBCAPS_PRIMARYBUFFER) {
        if (description->dwFlags != DSBCAPS_PRIMARYBUFFER || description->dwBufferBytes != 0 ||
            description->lpwfxFormat != nullptr)
            return DSERR_INVALIDPARAM;
        PrimaryBuffer* primary = new (std::nothrow) PrimaryBuffer;
        if (primary == nullptr) return DSERR_OUTOFMEMORY;
        *buffer = primary;
        return DS_OK;
    }
    // Secondary buffers come with the mixer.
    return DSERR_INVALIDCALL;
}

}  // namespace zarndsnd::engine

HRESULT DirectSoundCreate(LPCGUID device, LPDIRECTSOUND* result, LPUNKNOWN outer) {
    using namespace zarndsnd::engine;
    if (HRESULT injected = seams::Injected(Call::DirectSoundCreate)) return injected;
    if (result == nullptr) return DSERR_INVALIDPARAM;
    *result = nullptr;
    if (outer != nullptr) return DSERR_NOAGGREGATION;
    // Named devices come with the outputs; only the default one exists yet.
    if (device != nullptr) return DSERR_NODRIVER;
    std::optional<OutputChoice> output = ParseOutputChoice(std::getenv("ZARNDSND_OUTPUT"));
    if (!output) return DSERR_NODRIVER;
    DirectSoundDevice* created = new (std::nothrow) DirectSoundDevice(std::move(*output));
    if (created == nullptr) return DSERR_OUTOFMEMORY;
    *result = created;
    return DS_OK;
}
