#include "device/sound_device.h"

#include <new>

#include "log/failure_log.h"
#include "zarndsnd.h"

namespace zarndsnd {

SoundDevice::~SoundDevice() {
    sounds.Clear();
    Release();
}

namespace {
// Inherited devices a forked child has let go of: never freed, since what
// they own belongs to the parent's threads, and kept here so that they do
// not count as lost. The caller's thread only, as every table.
SoundDevice* left_behind = nullptr;
}  // namespace

void SoundDevice::Discard(SoundDevice* device) {
    if (device == nullptr) return;
    if (!device->Inherited()) {
        delete device;
        return;
    }
    device->next_left_behind = left_behind;
    left_behind = device;
}

void SoundDevice::CloseSound(const void* sound) {
    if (!Inherited()) sounds.Remove(sound);
}

int SoundDevice::Initialise(HWND window_handle, LPCGUID identifier) {
    if (window_handle == nullptr) {
        last_error = DSND_ERR_NOWINDOW;
        log::Why("no window was given");
        Release();
        return 0;
    }
    if (HRESULT status = DirectSoundCreate(identifier, &direct_sound, nullptr); status != DS_OK) {
        log::WhyCall("DirectSoundCreate", status);
        Release();
        return 0;
    }
    if (HRESULT status = direct_sound->SetCooperativeLevel(window_handle, DSSCL_NORMAL); status != DS_OK) {
        log::WhyCall("SetCooperativeLevel", status);
        Release();
        return 0;
    }
    DSBUFFERDESC description{};
    description.dwSize = platform::kBufferDescriptionSize;
    description.dwFlags = DSBCAPS_PRIMARYBUFFER;
    // DirectSound accepts a primary buffer only with a size of zero and a null format.
    description.dwBufferBytes = 0;
    description.dwReserved = 0;
    description.lpwfxFormat = nullptr;
    if (HRESULT status = direct_sound->CreateSoundBuffer(&description, &primary, nullptr); status != DS_OK) {
        log::WhyCall("CreateSoundBuffer (primary)", status);
        Release();
        return 0;
    }
    if (HRESULT status = primary->Play(0, 0, DSBPLAY_LOOPING); status != DS_OK) {
        log::WhyCall("Play (primary)", status);
        Release();
        return 0;
    }
    window = window_handle;
    return 1;
}

template <typename Load>
static Sound* OpenWith(SoundDevice& device, Load load) {
    if (device.Inherited()) {
        log::Why("the device was opened before this process was forked");
        device.last_error = DSND_ERR_FAILED;
        return nullptr;
    }
    bool made = true;
    Sound* sound = device.sounds.Add([&made] {
        Sound* created = new (std::nothrow) Sound;
        made = created != nullptr;
        return created;
    });
    if (sound == nullptr) {
        if (made)
            log::Why("%d sounds are open on the device", static_cast<int>(HandleTable<Sound>::kCapacity));
        else
            log::Why("no memory for a sound");
        device.last_error = DSND_ERR_NOSLOT;
        return nullptr;
    }
    if (!load(*sound)) {
        device.last_error = DSND_ERR_FAILED;
        device.sounds.Remove(sound);
        return nullptr;
    }
    device.last_error = DSND_OK;
    return sound;
}

Sound* SoundDevice::OpenSound(const char* path) {
    return OpenWith(*this, [&](Sound& sound) { return sound.LoadFile(direct_sound, path); });
}

Sound* SoundDevice::OpenSoundMemory(const void* image, std::int32_t size) {
    return OpenWith(*this, [&](Sound& sound) { return sound.LoadMemory(direct_sound, image, size); });
}

void SoundDevice::Release() {
    if (primary != nullptr) primary->Release();
    if (direct_sound != nullptr) direct_sound->Release();
    // Cleared because a failed Initialise and the destructor both come here; a pointer left set
    // would be released twice.
    primary = nullptr;
    direct_sound = nullptr;
    window = nullptr;
}

}  // namespace zarndsnd
