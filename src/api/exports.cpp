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

DeviceRegistry& Registry() { return DeviceRegistry::Instance(); }

}  // namespace

extern "C" {

DSND_EXPORT DSNDDEVICE DSNDAPI DSoundInitialize(void* window, const void* device_id) noexcept {
    return reinterpret_cast<DSNDDEVICE>(
        Registry().Initialize(static_cast<HWND>(window), static_cast<LPCGUID>(device_id)));
}

DSND_EXPORT void DSNDAPI DSoundTerminate(DSNDDEVICE device) noexcept { Registry().Terminate(device); }

DSND_EXPORT DSNDSOUND DSNDAPI DSoundOpen(DSNDDEVICE device, const char* path) noexcept {
    if (!Registry().IsDevice(device)) return nullptr;
    (void)path;
    return nullptr;
}

DSND_EXPORT DSNDSOUND DSNDAPI DSoundOpenMem(DSNDDEVICE device, const void* image, int size) noexcept {
    if (!Registry().IsDevice(device)) return nullptr;
    (void)image;
    (void)size;
    return nullptr;
}

DSND_EXPORT void DSNDAPI DSoundClose(DSNDSOUND sound) noexcept {
    if (zarndsnd::SoundDevice* owner = Registry().OwnerOf(sound)) owner->sounds.Remove(sound);
}

DSND_EXPORT int DSNDAPI DSoundPlay(DSNDSOUND sound, int loop) noexcept {
    if (!Registry().IsSound(sound)) return 0;
    (void)loop;
    return 0;
}

DSND_EXPORT int DSNDAPI DSoundStop(DSNDSOUND sound, int fade_ms) noexcept {
    if (!Registry().IsSound(sound)) return 0;
    (void)fade_ms;
    return 0;
}

DSND_EXPORT int DSNDAPI DSoundIsPlaying(DSNDSOUND sound) noexcept {
    if (!Registry().IsSound(sound)) return 0;
    return 0;
}

DSND_EXPORT int DSNDAPI DSoundSetVolume(DSNDSOUND sound, int volume) noexcept {
    if (!Registry().IsSound(sound)) return 0;
    (void)volume;
    return 0;
}

DSND_EXPORT int DSNDAPI DSoundSetPan(DSNDSOUND sound, int pan) noexcept {
    if (!Registry().IsSound(sound)) return 0;
    (void)pan;
    return 0;
}

DSND_EXPORT int DSNDAPI DSoundSetFrequency(DSNDSOUND sound, unsigned int frequency) noexcept {
    if (!Registry().IsSound(sound)) return 0;
    (void)frequency;
    return 0;
}

DSND_EXPORT int DSNDAPI DSoundGetVolume(DSNDSOUND sound) noexcept {
    if (!Registry().IsSound(sound)) return 0;
    return 0;
}

DSND_EXPORT int DSNDAPI DSoundGetPan(DSNDSOUND sound) noexcept {
    if (!Registry().IsSound(sound)) return 0;
    return 0;
}

DSND_EXPORT unsigned int DSNDAPI DSoundGetFrequency(DSNDSOUND sound) noexcept {
    if (!Registry().IsSound(sound)) return 0;
    return 0;
}

}  // extern "C"
