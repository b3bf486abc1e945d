#include "platform/linux/engine/direct_sound.h"

#include <new>

#include "log/failure_log.h"
#include "platform/linux/engine/device_ids.h"
#include "platform/linux/engine/primary_buffer.h"
#include "platform/linux/engine/seams.h"
#include "platform/linux/engine/secondary_buffer.h"

namespace zarndsnd::engine {

using seams::Call;

DirectSoundDevice::DirectSoundDevice(std::unique_ptr<Output> output)
    : output_(std::move(output)), mixer_(output_->rate()), on_demand_limiter_(output_->rate()) {
    seams::CountDeviceCreated();
}

DirectSoundDevice::~DirectSoundDevice() {
    // The thread was given references to the output and to this device, so it has to stop before
    // any member is destroyed.
    thread_.Stop();
    seams::CountDeviceReleased();
}

ULONG DirectSoundDevice::AddRef() { return references_.fetch_add(1) + 1; }

ULONG DirectSoundDevice::Release() {
    // fetch_sub returns the count from before, so exactly one caller sees 0 and deletes. The
    // result is a local because no member may be touched after that.
    const ULONG left = references_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
}

HRESULT DirectSoundDevice::SetCooperativeLevel(HWND window, DWORD level) {
    // A nonzero injected result is returned before the arguments are even checked.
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
        // A primary buffer takes no other flag, size or format, so any of them is refused rather
        // than ignored.
        if (description->dwFlags != DSBCAPS_PRIMARYBUFFER || description->dwBufferBytes != 0 ||
            description->lpwfxFormat != nullptr)
            return DSERR_INVALIDPARAM;
        PrimaryBuffer* primary = new (std::nothrow) PrimaryBuffer(*this);
        if (primary == nullptr) return DSERR_OUTOFMEMORY;
        *buffer = primary;
        return DS_OK;
    }
    SecondaryLayout layout;
    if (HRESULT refused = ReadSecondaryDescription(*description, &layout); refused != DS_OK) return refused;
    return SecondaryBuffer::Create(*this, layout, buffer);
}

HRESULT DirectSoundDevice::StartMixing() {
    return thread_.Start(*output_, *this, mixer_.period_frames()) ? DS_OK : DSERR_GENERIC;
}

bool DirectSoundDevice::RenderOnDemand(std::int16_t* frames, std::uint32_t count) {
    if (thread_.running()) return false;
    try {
        if (on_demand_.size() < 2 * std::size_t{count}) on_demand_.resize(2 * std::size_t{count});
    } catch (...) {
        return false;
    }
    if (!RenderOnDemandFloat(on_demand_.data(), count)) return false;
    EncodeLimited(on_demand_limiter_, on_demand_.data(), count, frames, on_demand_.data());
    return true;
}

bool DirectSoundDevice::RenderOnDemandFloat(float* frames, std::uint32_t count) {
    if (thread_.running()) return false;
    Render(frames, count);
    Taken(0);
    return true;
}

void DirectSoundDevice::Render(float* frames, std::uint32_t count) { mixer_.Render(frames, count); }

void DirectSoundDevice::Taken(std::uint32_t unheard) { mixer_.Taken(unheard); }

bool DirectSoundDevice::Idle() const { return mixer_.Idle(); }

HRESULT CreateDirectSound(const OutputChoice& choice, LPDIRECTSOUND* result) {
    *result = nullptr;
    std::unique_ptr<Output> output = OpenOutput(choice);
    // `*result` is already null here, so a failure never leaves a stale pointer behind.
    if (output == nullptr) return DSERR_NODRIVER;
    try {
        *result = new DirectSoundDevice(std::move(output));
    } catch (...) {
        return DSERR_OUTOFMEMORY;
    }
    return DS_OK;
}

}  // namespace zarndsnd::engine

HRESULT DirectSoundCreate(LPCGUID device, LPDIRECTSOUND* result, LPUNKNOWN outer) {
    using namespace zarndsnd::engine;
    if (HRESULT injected = seams::Injected(Call::DirectSoundCreate)) return injected;
    if (result == nullptr) return DSERR_INVALIDPARAM;
    *result = nullptr;
    if (outer != nullptr) return DSERR_NOAGGREGATION;
    try {
        std::optional<OutputChoice> output = OutputForDevice(device);
        if (!output) {
            zarndsnd::log::Why(device == nullptr ? "ZARNDSND_OUTPUT names no output (pulse, pulse:SINK, alsa, alsa:PCM, "
                                                   "null, wav:PATH or wav-float:PATH)"
                                                 : "the device identifier names no output");
            return DSERR_NODRIVER;
        }
        return CreateDirectSound(*output, result);
    } catch (...) {
        return DSERR_OUTOFMEMORY;  // the output's name could not be copied
    }
}
