#include "api/device_registry.h"

#include <new>

#include "log/failure_log.h"
#include "platform/threads.h"
#include "zarndsnd.h"

namespace zarndsnd {

namespace {
#if !defined(_WIN32)
// Defined before the registry, so destroyed after it: by then every sound's
// thread has been asked to end, and the threads parked for reuse may go.
struct ParkedThreads {
    ~ParkedThreads() { ReleaseParkedThreads(); }
} parked_threads;
#endif
// Built by the loader before any exported function can run; its destructor
// is registered for unload.
DeviceRegistry registry;
}  // namespace

DeviceRegistry& DeviceRegistry::Instance() { return registry; }

SoundDevice* DeviceRegistry::OwnerOf(const void* sound) const {
    const void* holder = handles.HolderOf(sound);
    // A device's own address is held by the registry: not a sound.
    if (holder == nullptr || holder == this) return nullptr;
    return static_cast<SoundDevice*>(const_cast<void*>(holder));
}

SoundDevice* DeviceRegistry::FindDevice(HWND window) {
    for (SoundDevice* device = devices.First(); device != nullptr; device = devices.Next()) {
        // A parent's device plays nothing in a forked child: its window gets
        // a device of the child's own.
        if (device->window == window && !device->Inherited()) return device;
    }
    return nullptr;
}

SoundDevice* DeviceRegistry::CreateDevice(HWND window, LPCGUID identifier) {
    bool made = true;
    SoundDevice* device = devices.Add([this, &made] {
        SoundDevice* created = new (std::nothrow) SoundDevice;
        made = created != nullptr;
        if (created != nullptr) created->sounds.KeepIndex(&handles, created);
        return created;
    });
    if (device == nullptr) {
        if (made)
            log::Why("%d devices are open", static_cast<int>(HandleTable<SoundDevice>::kCapacity));
        else
            log::Why("no memory for a device");
        last_error = DSND_ERR_NOSLOT;
        return nullptr;
    }
    if (!device->Initialise(window, identifier)) {
        devices.Remove(device);
        return nullptr;
    }
    last_error = DSND_OK;
    return device;
}

SoundDevice* DeviceRegistry::Initialize(HWND window, LPCGUID identifier) {
    // Only initialised devices carry a window, so a null window finds none
    // and reaches CreateDevice, which rejects it.
    if (SoundDevice* device = FindDevice(window)) return device;
    return CreateDevice(window, identifier);
}

}  // namespace zarndsnd
