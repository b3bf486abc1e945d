// The process-wide root: every device lives in its table, and every handle
// the exported functions receive is checked against it. Touched only from the
// caller's thread; nothing here is locked.
#pragma once

#include <cstdint>

#include "api/handle_table.h"
#include "device/sound_device.h"
#include "platform/types.h"

namespace zarndsnd {

class DeviceRegistry {
public:
    // The single instance, constructed when the library is loaded and
    // destroyed (with every device left in it) when it is unloaded.
    static DeviceRegistry& Instance();

    DeviceRegistry() { devices.KeepIndex(&handles, this); }
    DeviceRegistry(const DeviceRegistry&) = delete;
    DeviceRegistry& operator=(const DeviceRegistry&) = delete;

    // Constant time, whatever the number of devices and sounds: the handle
    // index answers as the tables would.
    bool IsDevice(const void* device) const { return device != nullptr && handles.HolderOf(device) == this; }
    bool IsSound(const void* sound) const { return OwnerOf(sound) != nullptr; }
    SoundDevice* OwnerOf(const void* sound) const;
    SoundDevice* FindDevice(HWND window);
    SoundDevice* CreateDevice(HWND window, LPCGUID identifier);

    SoundDevice* Initialize(HWND window, LPCGUID identifier);
    void Terminate(const void* device) { devices.Remove(device); }

    // Before the table, so that it outlives the removals the table's
    // destruction makes.
    HandleIndex handles;
    HandleTable<SoundDevice> devices;
    // DSND_OK or DSND_ERR_NOSLOT: the outcome of the last creation that got
    // as far as a slot.
    std::int32_t last_error = 0;
};

}  // namespace zarndsnd
