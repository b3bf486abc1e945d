// The 14 exported functions. Each runs on the caller's thread, checks its
// handle against the registry before touching it, and never lets an
// exception out.
#include "zarndsnd.h"

#include <cstdint>
#include <utility>

#include "api/device_registry.h"
#include "log/failure_log.h"
#include "platform/fork.h"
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

using zarndsnd::log::Subject;

constexpr const char* kNotDevice = "not an open device";
constexpr const char* kNotSound = "not a sound of any open device";
constexpr const char* kInherited = "a sound opened before this process was forked";

// In a forked child, whether `sound` is one of the parent's, which can no
// longer play (its threads stay in the parent): the call then fails with
// DSND_ERR_FAILED. Costs nothing in a process that has not forked.
bool Inherited(const char* function, DSNDSOUND sound) {
    if (zarndsnd::platform::ForkGeneration() == 0) return false;
    SoundDevice* owner = Registry().OwnerOf(sound);
    if (owner == nullptr || !owner->Inherited()) return false;
    reinterpret_cast<Sound*>(sound)->last_error = DSND_ERR_FAILED;
    zarndsnd::log::Fail(function, Subject::Handle(sound), kInherited);
    return true;
}

// Runs `operation` on the sound a handle names, or gives 0 when no device
// holds it: an unknown handle is compared, never dereferenced. A 0 from the
// operation is written to the failure log if the operation said why (a
// getter's 0 volume says nothing and writes nothing).
template <typename Operation>
auto OnSound(const char* function, DSNDSOUND sound, Operation operation)
    -> decltype(operation(std::declval<Sound&>())) {
    zarndsnd::log::Begin();
    if (!Registry().IsSound(sound)) {
        zarndsnd::log::Fail(function, Subject::Handle(sound), kNotSound);
        return 0;
    }
    if (Inherited(function, sound)) return 0;
    const auto result = operation(*reinterpret_cast<Sound*>(sound));
    if (result == 0) zarndsnd::log::Fail(function, Subject::Handle(sound));
    return result;
}

}  // namespace

extern "C" {

DSND_EXPORT DSNDDEVICE DSNDAPI DSoundInitialize(void* window, const void* device_id) noexcept {
    zarndsnd::log::Begin();
    SoundDevice* device = Registry().Initialize(static_cast<HWND>(window), static_cast<LPCGUID>(device_id));
    if (device == nullptr) zarndsnd::log::Fail("DSoundInitialize", Subject{});
    return reinterpret_cast<DSNDDEVICE>(device);
}

DSND_EXPORT void DSNDAPI DSoundTerminate(DSNDDEVICE device) noexcept {
    zarndsnd::log::Begin();
    // A null handle is nothing to end, as free(NULL) is; any other that no
    // table holds is a mistake worth a line.
    if (device != nullptr && !Registry().IsDevice(device))
        zarndsnd::log::Fail("DSoundTerminate", Subject::Handle(device), kNotDevice);
    Registry().Terminate(device);
}

DSND_EXPORT DSNDSOUND DSNDAPI DSoundOpen(DSNDDEVICE device, const char* path) noexcept {
    zarndsnd::log::Begin();
    if (!Registry().IsDevice(device)) {
        zarndsnd::log::Fail("DSoundOpen", Subject::Handle(device), kNotDevice);
        return nullptr;
    }
    Sound* sound = reinterpret_cast<SoundDevice*>(device)->OpenSound(path);
    if (sound == nullptr) zarndsnd::log::Fail("DSoundOpen", Subject::Path(path));
    return reinterpret_cast<DSNDSOUND>(sound);
}

DSND_EXPORT DSNDSOUND DSNDAPI DSoundOpenMem(DSNDDEVICE device, const void* image, int size) noexcept {
    zarndsnd::log::Begin();
    if (!Registry().IsDevice(device)) {
        zarndsnd::log::Fail("DSoundOpenMem", Subject::Handle(device), kNotDevice);
        return nullptr;
    }
    Sound* sound = reinterpret_cast<SoundDevice*>(device)->OpenSoundMemory(image, size);
    if (sound == nullptr) zarndsnd::log::Fail("DSoundOpenMem", Subject::Image(image, size));
    return reinterpret_cast<DSNDSOUND>(sound);
}

DSND_EXPORT void DSNDAPI DSoundClose(DSNDSOUND sound) noexcept {
    zarndsnd::log::Begin();
    if (SoundDevice* owner = Registry().OwnerOf(sound))
        owner->CloseSound(sound);
    else if (sound != nullptr)
        zarndsnd::log::Fail("DSoundClose", Subject::Handle(sound), kNotSound);
}

DSND_EXPORT int DSNDAPI DSoundPlay(DSNDSOUND sound, int loop) noexcept {
    return OnSound("DSoundPlay", sound, [&](Sound& s) { return s.Play(loop); });
}

DSND_EXPORT int DSNDAPI DSoundStop(DSNDSOUND sound, int fade_ms) noexcept {
    return OnSound("DSoundStop", sound, [&](Sound& s) { return s.Stop(fade_ms); });
}

DSND_EXPORT int DSNDAPI DSoundIsPlaying(DSNDSOUND sound) noexcept {
    return OnSound("DSoundIsPlaying", sound, [&](Sound& s) { return s.IsPlaying(); });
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
