// The 14 exported functions. Each runs on the caller's thread, checks its
// handle against the registry before touching it, and never lets an
// exception out.
#include "zarndsnd.h"

#include <cstdint>
#include <utility>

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

// Runs `operation` on the sound a handle names, or gives 0 when no device
// holds it: an unknown handle is compared, never dereferenced.
template <typename Operation>
auto OnSound(DSNDSOUND sound, Operation operation) -> decltype(operation(std::declval<Sound&>())) {
    if (!Registry().IsSound(sound)) return 0;
    return operation(*reinterpret_cast<Sound*>(sound));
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
    return OnSound(sound, [&](Sound& s) { return s.Play(loop); });
}

DSND_EXPORT int DSNDAPI DSoundStop(DSNDSOUND sound, int fade_ms) noexcept {
    return OnSound(sound, [&](Sound& s) { return s.Stop(fade_ms); });
}

DSND_EXPORT int DSNDAPI DSoundIsPlaying(DSNDSOUND sound) noexcept {
    return OnSound(sound, [&](Sound& s) { return s.IsPlaying(); });
}

DSND_EXPORT int DSNDAPI DSoundSetVolume(DSNDSOUND sound, int volume) noexcept {
    return OnSound(sound, [&](Sound& s) { return s.SetVolume(volume); });
}

DSND_EXPORT int DSNDAPI DSoundSetPan(DSNDSOUND sound, int pan) noexcept {
    return OnSound(sound, [&](Sound& s) { return s.SetPan(pan); });
}

DSND_EXPORT int DSNDAPI DSoundSetFrequency(DSNDSOUND sound, unsigned int frequency) noexcept {
    return OnSound(sound, [&](Sound& s) { return s.SetFrequency(frequency); });
}

DSND_EXPORT int DSNDAPI DSoundGetVolume(DSNDSOUND sound) noexcept {
    return OnSound(sound, [&](Sound& s) { return s.GetVolume(); });
}

DSND_EXPORT int DSNDAPI DSoundGetPan(DSNDSOUND sound) noexcept {
    return OnSound(sound, [&](Sound& s) { return s.GetPan(); });
}

DSND_EXPORT unsigned int DSNDAPI DSoundGetFrequency(DSNDSOUND sound) noexcept {
    return OnSound(sound, [&](Sound& s) { return s.GetFrequency(); });
}

}  // extern "C"
