#include "device/sound_device.h"

#include <new>

#include "zarndsnd.h"

namespace zarndsnd {

SoundDevice::~SoundDevice() {
    sounds.Clear();
    Release();
}

int SoundDevice::Initialise(HWND window_handle, LPCGUID identifier) {
    if (window_handle == nullptr) {
        last_error = DSND_ERR_NOWINDOW;
        Release();
        return 0;
    }
    if (DirectSoundCreate(identifier, &direct_sound, nullptr) != DS_OK) {
        Release();
        return 0;
    }
    if (direct_sound->SetCooperativeLevel(window_handle, DSSCL_NORMAL) != DS_OK) {
        Release();
        return 0;
    }
    DSBUFFERDESC description{};
    description.dwSize = platform::kBufferDescriptionSize;
    description.dwFlags = DSBCAPS_PRIMARYBUFFER;
    description.dwBufferBytes = 0;
    description.dwReserved = 0;
    description.lpwfxFormat = nullptr;
    if (direct_sound->CreateSoundBuffer(&description, &primary, nullptr) != DS_OK) {
        Release();
        return 0;
    }
    if (primary->Play(0, 0, DSBPLAY_LOOPING) != DS_OK) {
        Release();
        return 0;
    }
    window = window_handle;
    return 1;
}

template <typename Load>
static Sound* OpenWith(SoundDevice& device, Load load) {
    Sound* sound = device.sounds.Add([] { return new (std::nothrow) Sound; });
    if (sound == nullptr) {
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
    primary = nullptr;
    direct_sound = nullptr;
    window = nullptr;
}

}  // namespace zarndsnd
