// The 14 exported functions. Each runs on the caller's thread, checks its
// handle against the registry before touching it, and never lets an
// exception out.
#include "zarndsnd.h"

#include <cstdint>
#include <utility>

#include "api/device_registry.h"
#include "log/failure_log.h"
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

constexpr const char* kNotDevice = "not an open device";
constexpr const char* kNotSound = "not a sound of any open device";

// Runs `operation` on the sound a handle names, or gives 0 when no device
// holds it: an unknown handle is compared, never dereferenced. The failure
// log's line for the call names `function` and the handle.
template <typename Operation>
auto OnSound(const char* function, DSNDSOUND sound, Operation operation)
    -> decltype(operation(std::declval<Sound&>())) {
    zarndsnd::log::Call call(function);
    call.Handle(sound);
    if (!Registry().IsSound(sound)) {
        call.Fail(kNotSound);
        return 0;
    }
    return operation(*reinterpret_cast<Sound*>(sound));
}

}  // namespace

extern "C" {

DSND_EXPORT DSNDDEVICE DSNDAPI DSoundInitialize(void* window, const void* device_id) noexcept {
    zarndsnd::log::Call call("DSoundInitialize");
    return reinterpret_cast<DSNDDEVICE>(
        Registry().Initialize(static_cast<HWND>(window), static_cast<LPCGUID>(device_id)));
}

DSND_EXPORT void DSNDAPI DSoundTerminate(DSNDDEVICE device) noexcept {
    zarndsnd::log::Call call("DSoundTerminate");
    call.Handle(device);
    // A null handle is nothing to end, as free(NULL) is; any other that no
    // table holds is a mistake worth a line.
    if (device != nullptr && !Registry().IsDevice(device)) call.Fail(kNotDevice);
    Registry().Terminate(device);
}

DSND_EXPORT DSNDSOUND DSNDAPI DSoundOpen(DSNDDEVICE device, const char* path) noexcept {
    zarndsnd::log::Call call("DSoundOpen");
    if (!Registry().IsDevice(device)) {
        call.Handle(device);
        call.Fail(kNotDevice);
        return nullptr;
    }
    call.Path(path);
    return reinterpret_cast<DSNDSOUND>(reinterpret_cast<SoundDevice*>(device)->OpenSound(path));
}

DSND_EXPORT DSNDSOUND DSNDAPI DSoundOpenMem(DSNDDEVICE device, const void* image, int size) noexcept {
    zarndsnd::log::Call call("DSoundOpenMem");
    if (!Registry().IsDevice(device)) {
        call.Handle(device);
        call.Fail(kNotDevice);
        return nullptr;
    }
    call.Image(image, size);
    return reinterpret_cast<DSNDSOUND>(reinterpret_cast<SoundDevice*>(device)->OpenSoundMemory(image, size));
}

DSND_EXPORT void DSNDAPI DSoundClose(DSNDSOUND sound) noexcept {
    zarndsnd::log::Call call("DSoundClose");
    call.Handle(sound);
    if (SoundDevice* owner = Registry().OwnerOf(sound))
        owner->sounds.Remove(sound);
    else if (sound != nullptr)
        call.Fail(kNotSound);
}

DSND_EXPORT int DSNDAPI DSoundPlay(DSNDSOUND sound, int loop) noexcept {
    return OnSound("DSoundPlay", sound, [&](Sound& s) { return s.Play(loop); });
}

DSND_EXPORT int DSNDAPI DSoundStop(DSNDSOUND sound, int fade_ms) noexcept {
    return OnSound("DSoundStop", sound, [&](Sound& s) { return s.Stop(fade_ms); });
}

DSND_EXPORT int DSNDAPI DSoundIsPlaying(DSNDSOUND sound) noexcept {
    return OnSound("DSoundIsPlaying", sound, [&](Sound& s) { return s.IsRunning(); });
}

DSND_EXPORT int DSNDAPI DSoundSetVolume(DSNDSOUND sound, int volume) noexcept {
    return OnSound("DSoundSetVolume", sound, [&](Sound& s) { return s.SetVolume(volume); });
}

DSND_EXPORT int DSNDAPI DSoundSetPan(DSNDSOUND sound, int pan) noexcept {
    return OnSound("DSoundSetPan", sound, [&](Sound& s) { return s.SetPan(pan); });
}

DSND_EXPORT int DSNDAPI DSoundSetFrequency(DSNDSOUND sound, unsigned int frequency) noexcept {
    return OnSound("DSoundSetFrequency", sound, [&](Sound& s) { return s.SetFrequency(frequency); });
}

DSND_EXPORT int DSNDAPI DSoundGetVolume(DSNDSOUND sound) noexcept {
    return OnSound("DSoundGetVolume", sound, [&](Sound& s) { return s.GetVolume(); });
}

DSND_EXPORT int DSNDAPI DSoundGetPan(DSNDSOUND sound) noexcept {
    return OnSound("DSoundGetPan", sound, [&](Sound& s) { return s.GetPan(); });
}

DSND_EXPORT unsigned int DSNDAPI DSoundGetFrequency(DSNDSOUND sound) noexcept {
    return OnSound("DSoundGetFrequency", sound, [&](Sound& s) { return s.GetFrequency(); });
}

}  // extern "C"
