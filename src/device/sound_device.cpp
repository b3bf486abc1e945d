#include "device/sound_device.h"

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

void SoundDevice::Release() {
    if (primary != nullptr) primary->Release();
    if (direct_sound != nullptr) direct_sound->Release();
    primary = nullptr;
    direct_sound = nullptr;
    window = nullptr;
}

}  // namespace zarndsnd
