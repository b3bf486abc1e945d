// A sound loaded on a device. Loading and playback come with the sound
// subsystem; until then a sound is only a record its device's table can hold.
#pragma once

namespace zarndsnd {

class Sound {
public:
    Sound() = default;
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;
};

}  // namespace zarndsnd
