// One DirectSound device object bound to one window of the program, with its
// primary buffer kept playing and the table of sounds loaded on it. Touched
// only from the caller's thread; playback threads use their own sound's
// buffer, never this record.
#pragma once

#include <cstdint>

#include "api/handle_table.h"
#include "platform/audio.h"
#include "platform/fork.h"
#include "sound/sound.h"

namespace zarndsnd {

class SoundDevice {
public:
    SoundDevice() = default;
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;
    // Sounds go first, in slot order, so that their buffers are released
    // before the DirectSound object that made them.
    ~SoundDevice();
    // How a table lets go of a device: destroyed, unless it is inherited,
    // which is left as it stands (its mixing thread and its sounds' threads
    // are the parent's, and tearing it down would wait for them), on a list
    // that keeps it reachable.
    static void Discard(SoundDevice* device);

    // Made before this process was forked from its parent: it can play
    // nothing here, and is neither torn down nor found for its window.
    bool Inherited() const { return generation != platform::ForkGeneration(); }
    // DSoundClose of one of its sounds: destroyed; on an inherited device
    // left as it stands, refused as before.
    void CloseSound(const void* sound);

    // Runs once, on a device just constructed. 1 on success; on failure the
    // device is released and the registry destroys it.
    int Initialise(HWND window, LPCGUID identifier);
    // Releases what exists; a second call does nothing.
    void Release();
    bool Contains(const void* sound) const { return sounds.Contains(sound); }
    // Load a new sound into the lowest free slot; null on failure, with the
    // reason in last_error (DSND_ERR_NOSLOT or DSND_ERR_FAILED).
    Sound* OpenSound(const char* path);
    Sound* OpenSoundMemory(const void* image, std::int32_t size);

    HandleTable<Sound> sounds;
    // The outcome of the last sound opening, or DSND_ERR_NOWINDOW.
    std::int32_t last_error = 0;
    HWND window = nullptr;
    LPDIRECTSOUND direct_sound = nullptr;
    LPDIRECTSOUNDBUFFER primary = nullptr;
    const std::uint32_t generation = platform::ForkGeneration();
    SoundDevice* next_left_behind = nullptr;  // inherited and let go of
};

}  // namespace zarndsnd
