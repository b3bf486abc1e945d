// The 14 exported functions. Each runs on the caller's thread, checks its
// handle against the registry before touching it, and never lets an
// exception out.
#include "zarndsnd.h"

#include <cstdint>

#include "api/device_registry.h"
#include "platform/types.h"

// The export list itself is pinned by the linker (a version script, or the
// module-definition file on Windows); this only lifts the hidden default.
#if defined(_WIN32)
#define DSND_EXPORT
#else
#define DSND_EXPORT __attribute__((visibility("default")))
#endif

static_assert(sizeof(int) == 4 && sizeof(unsigned int) == 4, "the interface's integers are 32-bit");

namespace {

using zarndsnd::DeviceRegistry;
using zarndsnd::Sound;
using zarndsnd::SoundDevice;

DeviceRegistry& Registry() { return DeviceRegistry::Instance(); }

// The sound a handle names, or null when no device holds it: an unknown
// handle is compared, never dereferenced.
Sound* AsSound(DSNDSOUND sound) {
    return Registry().IsSound(sound) ? reinterpret_cast<Sound*>(sound) : nullptr;
}

}  // namespace

extern "C" {

DSND_EXPORT DSNDDEVICE DSNDAPI DSoundInitialize(void* window, const void* device_id) noexcept {
    return reinterpret_cast<DSNDDEVICE>(
        Registry().Initialize(static_cast<HWND>(window), static_cast<LPCGUID>(device_id)));
}

DSND_EXPORT void DSNDAPI DSoundTerminate(DSNDDEVICE device) noexcept { Registry().Terminate(device); }

DSND_EXPORT DSNDSOUND DSNDAPI DSoundOpen(DSNDDEVICE device, const char* path) noexcept {
    if (!Registry().IsDevice(device)) return nullptr;
    return reinterpret_cast<DSNDSOUND>(reinterpret_cast<SoundDevice*>(device)->OpenSound(path));
}

DSND_EXPORT DSNDSOUND DSNDAPI DSoundOpenMem(DSNDDEVICE device, const void* image, int size) noexcept {
    if (!Registry().IsDevice(device)) return nullptr;
    return reinterpret_cast<DSNDSOUND>(reinterpret_cast<SoundDevice*>(device)->OpenSoundMemory(image, size));
}

DSND_EXPORT void DSNDAPI DSoundClose(DSNDSOUND sound) noexcept {
    if (SoundDevice* owner = Registry().OwnerOf(sound)) owner->sounds.Remove(sound);
}

DSND_EXPORT int DSNDAPI DSoundPlay(DSNDSOUND sound, int loop) noexcept {
    Sound* valid = AsSound(sound);
    return valid != nullptr ? valid->Play(loop) : 0;
}

DSND_EXPORT int DSNDAPI DSoundStop(DSNDSOUND sound, int fade_ms) noexcept {
    Sound* valid = AsSound(sound);
    return valid != nullptr ? valid->Stop(fade_ms) : 0;
}

DSND_EXPORT int DSNDAPI DSoundIsPlaying(DSNDSOUND sound) noexcept {
    Sound* valid = AsSound(sound);
    return valid != nullptr ? valid->IsRunning() : 0;
}

DSND_EXPORT int DSNDAPI DSoundSetVolume(DSNDSOUND sound, int volume) noexcept {
    Sound* valid = AsSound(sound);
    return valid != nullptr ? valid->SetVolume(volume) : 0;
}

DSND_EXPORT int DSNDAPI DSoundSetPan(DSNDSOUND sound, int pan) noexcept {
    Sound* valid = AsSound(sound);
    return valid != nullptr ? valid->SetPan(pan) : 0;
}

DSND_EXPORT int DSNDAPI DSoundSetFrequency(DSNDSOUND sound, unsigned int frequency) noexcept {
    Sound* valid = AsSound(sound);
    return valid != nullptr ? valid->SetFrequency(frequency) : 0;
}

DSND_EXPORT int DSNDAPI DSoundGetVolume(DSNDSOUND sound) noexcept {
    Sound* valid = AsSound(sound);
    return valid != nullptr ? valid->GetVolume() : 0;
}

DSND_EXPORT int DSNDAPI DSoundGetPan(DSNDSOUND sound) noexcept {
    Sound* valid = AsSound(sound);
    return valid != nullptr ? valid->GetPan() : 0;
}

DSND_EXPORT unsigned int DSNDAPI DSoundGetFrequency(DSNDSOUND sound) noexcept {
    Sound* valid = AsSound(sound);
    return valid != nullptr ? valid->GetFrequency() : 0;
}

}  // extern "C"
